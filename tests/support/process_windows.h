// Child processes for the Windows tests. Windows only; no <windows.h> here.
#pragma once

#include <string>

namespace quorvella {

// Runs the command line (UTF-8) and waits for the program to end: its exit
// code, or -1 (and a test failure) when it cannot start. With `error` (a
// HANDLE) the child inherits it as its standard error stream; `flags` are
// CreateProcessW's creation flags.
int run_and_wait(const std::string& command_line, void* error = nullptr, unsigned long flags = 0);

}  // namespace quorvella
