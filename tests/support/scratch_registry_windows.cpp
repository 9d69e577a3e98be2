#include "tests/support/scratch_registry_windows.h"

#include <windows.h>

#include <fmt/format.h>

#include "base/assert.h"

#include "platform/win32/text.h"

namespace quorvella {
namespace {

std::wstring scratch_path() { return L"Software\\Quorvella Tests\\" + std::to_wstring(GetCurrentProcessId()); }

}  // namespace

ScratchUserKey::ScratchUserKey()
    : root_("HKEY_CURRENT_USER\\" + win32::utf8_from_wide(scratch_path())) {
  RegDeleteTreeW(HKEY_CURRENT_USER, scratch_path().c_str());
  HKEY key = nullptr;
  QV_ASSERT(RegCreateKeyExW(HKEY_CURRENT_USER, scratch_path().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS,
            "the scratch key can be made");
  key_ = key;
  QV_ASSERT(RegOverridePredefKey(HKEY_CURRENT_USER, key) == ERROR_SUCCESS, "the user's key can be overridden");
}

ScratchUserKey::~ScratchUserKey() {
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegCloseKey(static_cast<HKEY>(key_));
  RegDeleteTreeW(HKEY_CURRENT_USER, scratch_path().c_str());
}

int run_reg(const std::string& arguments) {
  std::wstring command = L"reg.exe " + *win32::wide_from_utf8(arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                      &process)) {
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}

std::filesystem::path temporary_file(const std::string& name) {
  return std::filesystem::temp_directory_path() / fmt::format("quorvella-{}-{}", GetCurrentProcessId(), name);
}

}  // namespace quorvella
