#include "tests/support/process_windows.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/win32/text.h"

namespace quorvella {

int run_and_wait(const std::string& command_line, void* error, unsigned long flags) {
  std::wstring command = win32::wide_from_utf8(command_line).value();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  if (error != nullptr) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = error;
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, error != nullptr, flags, nullptr, nullptr, &startup,
                      &process)) {
    ADD_FAILURE() << "cannot start " << command_line << ": " << win32::last_error_text();
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

}  // namespace quorvella
