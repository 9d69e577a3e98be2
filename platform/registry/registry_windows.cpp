// The Win32 registry: each operation is the one call it names, with UTF-8
// names made wide. A key path or value name that is not UTF-8 never reaches
// the system and answers ERROR_INVALID_PARAMETER.
//
// registry.h comes before windows.h: its constants bear the names of the
// system's macros, which then stand for the same numbers here.
#include "platform/registry/registry.h"

#include <windows.h>

#include <algorithm>
#include <limits>

#include "platform/win32/text.h"

namespace quorvella::registry {
namespace {

// A KeyHandle holds the HKEY pointer value itself, so the two must be the same size for the
// reinterpret_cast round trip.
static_assert(sizeof(KeyHandle) == sizeof(HKEY));

HKEY hkey(KeyHandle key) { return reinterpret_cast<HKEY>(key); }

class Win32Registry final : public Registry {
 public:
  // The handle is zeroed first so that a failed open leaves no stale handle; Access::Read maps to
  // KEY_READ and any other access to KEY_ALL_ACCESS, and every path is relative to
  // HKEY_CURRENT_USER.
  ErrorCode open_key(std::string_view path, Access access, KeyHandle& key) override {
    key = 0;
    auto wide_path = win32::wide_from_utf8(path);
    if (!wide_path) return ERROR_INVALID_PARAMETER;
    HKEY opened = nullptr;
    const LONG code = RegOpenKeyExW(HKEY_CURRENT_USER, wide_path->c_str(), 0,
                                    access == Access::Read ? KEY_READ : KEY_ALL_ACCESS, &opened);
    if (code == ERROR_SUCCESS) key = reinterpret_cast<KeyHandle>(opened);
    return static_cast<ErrorCode>(code);
  }

  // RegCreateKeyExW opens the key if it exists or creates it along with any missing parents,
  // always with full access.
  ErrorCode create_key(std::string_view path, KeyHandle& key) override {
    key = 0;
    auto wide_path = win32::wide_from_utf8(path);
    if (!wide_path) return ERROR_INVALID_PARAMETER;
    HKEY created = nullptr;
    const LONG code = RegCreateKeyExW(HKEY_CURRENT_USER, wide_path->c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      KEY_ALL_ACCESS, nullptr, &created, nullptr);
    if (code == ERROR_SUCCESS) key = reinterpret_cast<KeyHandle>(created);
    return static_cast<ErrorCode>(code);
  }

  QueryResult query_value(KeyHandle key, std::string_view name, std::span<std::byte> buffer) override {
    auto wide_name = win32::wide_from_utf8(name);
    if (!wide_name) return {ERROR_INVALID_PARAMETER, REG_NONE, 0};
    DWORD type = REG_NONE;
    // The buffer's size is clamped to what a DWORD holds; with an empty buffer a null data pointer
    // asks the system for the type and size only, and a short buffer answers ERROR_MORE_DATA with
    // the size needed.
    DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), std::numeric_limits<DWORD>::max()));
    const LONG code = RegQueryValueExW(hkey(key), wide_name->c_str(), nullptr, &type,
                                       buffer.empty() ? nullptr : reinterpret_cast<BYTE*>(buffer.data()), &size);
    return {static_cast<ErrorCode>(code), static_cast<ValueType>(type), static_cast<std::uint32_t>(size)};
  }

  ErrorCode set_value(KeyHandle key, std::string_view name, ValueType type,
                      std::span<const std::byte> data) override {
    auto wide_name = win32::wide_from_utf8(name);
    // RegSetValueExW takes the length as a DWORD, so longer data is refused rather than cut short.
    if (!wide_name || data.size() > std::numeric_limits<DWORD>::max()) return ERROR_INVALID_PARAMETER;
    return static_cast<ErrorCode>(RegSetValueExW(hkey(key), wide_name->c_str(), 0, type,
                                                 reinterpret_cast<const BYTE*>(data.data()),
                                                 static_cast<DWORD>(data.size())));
  }

  ErrorCode delete_value(KeyHandle key, std::string_view name) override {
    auto wide_name = win32::wide_from_utf8(name);
    if (!wide_name) return ERROR_INVALID_PARAMETER;
    return static_cast<ErrorCode>(RegDeleteValueW(hkey(key), wide_name->c_str()));
  }

  // The system's own code comes back, so closing a handle twice answers whatever RegCloseKey
  // answers.
  ErrorCode close_key(KeyHandle key) override { return static_cast<ErrorCode>(RegCloseKey(hkey(key))); }

  std::string error_text(ErrorCode code) const override { return win32::error_text(code); }
};

}  // namespace

// One Win32Registry for the process, made on first use; initializing the function-local static is
// thread-safe.
Registry& current_user() {
  static Win32Registry registry;
  return registry;
}

}  // namespace quorvella::registry
