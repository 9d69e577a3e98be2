// The process's console and command line.
#pragma once

#include <string>
#include <vector>

namespace quorvella::console {

// Lets the standard streams reach the console of the parent process, when
// it has one (a program started from a command prompt on Windows); nothing
// where they reach it anyway. Main thread, before anything is written.
void attach_parent_console();

// The arguments after the program's own path, as UTF-8 where the system
// gives Unicode (on Linux the bytes as they are).
std::vector<std::string> command_line_arguments(int argc, char** argv);

}  // namespace quorvella::console
