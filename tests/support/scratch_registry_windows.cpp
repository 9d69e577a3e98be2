/*
 * Gives this process's HKEY_CURRENT_USER a scratch key of its own for the registry tests, and
 * names reg.exe runs and temporary files per process. The constructor clears and creates the key
 * under the real HKEY_CURRENT_USER before overriding the predefined handle; the destructor lifts
 * the override before deleting the tree.
 */
#include "tests/support/scratch_registry_windows.h"

#include <windows.h>

#include <fmt/format.h>

#include "base/assert.h"

#include "platform/win32/text.h"
#include "tests/support/process_windows.h"

namespace quorvella {
namespace {

std::wstring scratch_path() { return L"Software\\Quorvella Tests\\" + std::to_wstring(GetCurrentProcessId()); }

}  // namespace

ScratchUserKey::ScratchUserKey()
    : root_("HKEY_CURRENT_USER\\" + win32::utf8_from_wide(scratch_path())) {
  // Anything left by an earlier process with the same id is removed, so the key starts empty.
  RegDeleteTreeW(HKEY_CURRENT_USER, scratch_path().c_str());
  HKEY key = nullptr;
  QV_ASSERT(RegCreateKeyExW(HKEY_CURRENT_USER, scratch_path().c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS,
            "the scratch key can be made");
  key_ = key;
  QV_ASSERT(RegOverridePredefKey(HKEY_CURRENT_USER, key) == ERROR_SUCCESS, "the user's key can be overridden");
}

ScratchUserKey::~ScratchUserKey() {
  // Lifting the override first makes the deletion reach the real HKEY_CURRENT_USER; while
  // overridden, the path would be looked up inside the scratch key itself.
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegCloseKey(static_cast<HKEY>(key_));
  RegDeleteTreeW(HKEY_CURRENT_USER, scratch_path().c_str());
}

// CREATE_NO_WINDOW keeps reg.exe from opening a console window.
int run_reg(const std::string& arguments) { return run_and_wait("reg.exe " + arguments, nullptr, CREATE_NO_WINDOW); }

std::filesystem::path temporary_file(const std::string& name) {
  return std::filesystem::temp_directory_path() / fmt::format("quorvella-{}-{}", GetCurrentProcessId(), name);
}

}  // namespace quorvella
