// The standard error stream as Win32 keeps it: a handle that is a console,
// a file or a pipe. Windows only (console_windows.cpp). Any thread.
#pragma once

#include <string_view>

namespace quorvella::win32 {

// The process's standard error handle as it is now (GetStdHandle); null when
// it has none that leads anywhere.
void* standard_error();

// Whether the handle is a console's screen buffer.
bool is_console(void* handle);

// Writes the UTF-8 text whole: to a console as UTF-16 (WriteConsoleW; bytes
// that are not UTF-8 as U+FFFD), elsewhere its bytes (WriteFile). False when
// the system refused.
bool write_text(void* handle, std::string_view text);

}  // namespace quorvella::win32
