// The process's console, its standard error stream and its command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvella::console {

// Lets the standard error stream reach the console of the parent process,
// when it has one (a program started from a command prompt on Windows), and
// the parent handed over no stream of its own (a file, a pipe); nothing where
// it reaches it anyway. Main thread, before anything is written.
void attach_parent_console();

// Writes the UTF-8 text to the standard error stream as it is now, whole and
// at once. On Windows a console gets it as UTF-16, so that every character
// shows whatever the console's code page (bytes that are not UTF-8 as
// U+FFFD); a file or a pipe gets the bytes. Any thread.
void write_error(std::string_view text);

// The arguments after the program's own path, as UTF-8: on Windows those of
// the Win32 command line (an unpaired surrogate as U+FFFD), argc and argv
// unused; on Linux the bytes as they are.
std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace quorvella::console
