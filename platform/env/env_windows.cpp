// The environment's wide (UTF-16) form: the one that holds every text as it
// was set, whatever the code page.
#include <windows.h>

#include <vector>

#include "platform/env/env.h"
#include "platform/win32/text.h"

namespace quorvella::env {

std::optional<std::string> get(const char* name) {
  std::optional<std::wstring> wide_name = win32::wide_from_utf8(name);
  if (!wide_name) return std::nullopt;
  std::vector<wchar_t> buffer(256);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetEnvironmentVariableW(wide_name->c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      // An empty value also gives 0, without an error.
      if (GetLastError() != ERROR_SUCCESS) return std::nullopt;
      return std::string();
    }
    // Too small: the length asked for counts the final zero. Another thread
    // may change the value in between, so ask again.
    if (length >= buffer.size()) {
      buffer.resize(length);
      continue;
    }
    return win32::utf8_from_wide_strict(std::wstring_view(buffer.data(), length));
  }
}

namespace {

std::optional<std::filesystem::path> folder_from(const char* variable) {
  std::optional<std::string> value = get(variable);
  if (!value || value->empty()) return std::nullopt;
  std::optional<std::wstring> wide = win32::wide_from_utf8(*value);
  if (!wide) return std::nullopt;
  return std::filesystem::path(*wide);
}

}  // namespace

std::optional<std::filesystem::path> config_folder() { return folder_from("APPDATA"); }

std::optional<std::filesystem::path> cache_folder() { return folder_from("LOCALAPPDATA"); }

}  // namespace quorvella::env
