// The current user's registry: keys below HKEY_CURRENT_USER holding typed
// values of raw bytes. Each operation maps onto one Win32 registry call and
// answers with the system's error code, so the Win32 form is a thin wrapper
// and the other forms (a per-user file on Linux, memory in tests) behave the
// same way. Key paths and value names are UTF-8 ("Software\\Quorvella\\Zemarot";
// the empty value name is the key's default value) and compared without
// regard to ASCII case.
//
// One registry object may be used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvella::registry {

// Win32 error codes (the numbers of winerror.h).
using ErrorCode = std::uint32_t;
inline constexpr ErrorCode ERROR_SUCCESS = 0;
inline constexpr ErrorCode ERROR_FILE_NOT_FOUND = 2;
inline constexpr ErrorCode ERROR_PATH_NOT_FOUND = 3;
inline constexpr ErrorCode ERROR_ACCESS_DENIED = 5;
inline constexpr ErrorCode ERROR_INVALID_HANDLE = 6;
inline constexpr ErrorCode ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr ErrorCode ERROR_INVALID_DRIVE = 15;
inline constexpr ErrorCode ERROR_WRITE_PROTECT = 19;
inline constexpr ErrorCode ERROR_BAD_NETPATH = 53;
inline constexpr ErrorCode ERROR_BAD_NET_NAME = 67;
inline constexpr ErrorCode ERROR_INVALID_PARAMETER = 87;
inline constexpr ErrorCode ERROR_DISK_FULL = 112;
inline constexpr ErrorCode ERROR_MORE_DATA = 234;
inline constexpr ErrorCode ERROR_IO_DEVICE = 1117;

// Value types (the REG_ numbers); any other number may occur and is kept.
using ValueType = std::uint32_t;
inline constexpr ValueType REG_NONE = 0;
inline constexpr ValueType REG_SZ = 1;
inline constexpr ValueType REG_EXPAND_SZ = 2;
inline constexpr ValueType REG_BINARY = 3;
inline constexpr ValueType REG_DWORD = 4;
inline constexpr ValueType REG_DWORD_BIG_ENDIAN = 5;
inline constexpr ValueType REG_LINK = 6;
inline constexpr ValueType REG_MULTI_SZ = 7;
inline constexpr ValueType REG_RESOURCE_LIST = 8;
inline constexpr ValueType REG_FULL_RESOURCE_DESCRIPTOR = 9;
inline constexpr ValueType REG_RESOURCE_REQUIREMENTS_LIST = 10;
inline constexpr ValueType REG_QWORD = 11;

// An open key (an HKEY in the Win32 form); 0 is no key.
using KeyHandle = std::uintptr_t;

enum class Access : std::uint8_t {
  Read,  // KEY_READ
  All,   // KEY_ALL_ACCESS
};

// What a query answers: the code, the value's type and its size in bytes.
// With ERROR_MORE_DATA the buffer was too small and `size` is the size needed.
struct QueryResult {
  ErrorCode code = ERROR_SUCCESS;
  ValueType type = REG_NONE;
  std::uint32_t size = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;

  // RegOpenKeyExW on HKEY_CURRENT_USER with options 0. ERROR_FILE_NOT_FOUND
  // when the key does not exist.
  virtual ErrorCode open_key(std::string_view path, Access access, KeyHandle& key) = 0;
  // RegCreateKeyExW on HKEY_CURRENT_USER, non-volatile, KEY_ALL_ACCESS: opens
  // the key, making it (and the keys above it) when missing.
  virtual ErrorCode create_key(std::string_view path, KeyHandle& key) = 0;
  // RegQueryValueExW: the type, and the data into `buffer` when it is large
  // enough (ERROR_MORE_DATA and the size needed when not; an empty buffer
  // asks for the size alone and succeeds).
  virtual QueryResult query_value(KeyHandle key, std::string_view name, std::span<std::byte> buffer) = 0;
  // RegSetValueExW: the value's type and bytes, replacing an older value.
  virtual ErrorCode set_value(KeyHandle key, std::string_view name, ValueType type,
                              std::span<const std::byte> data) = 0;
  // RegDeleteValueW: ERROR_FILE_NOT_FOUND when there is no such value.
  virtual ErrorCode delete_value(KeyHandle key, std::string_view name) = 0;
  // RegCloseKey.
  virtual ErrorCode close_key(KeyHandle key) = 0;

  // The system's text for an error code (FormatMessageW), without a line break.
  virtual std::string error_text(ErrorCode code) const = 0;
};

// The registry of the user running the process: the Win32 registry, or on
// Linux the file settings.reg in $XDG_CONFIG_HOME/quorvella/ (default
// ~/.config/quorvella/), in the registry editor's export format.
Registry& current_user();

// An open key that is closed when this goes: every path closes it.
class OpenKey {
 public:
  OpenKey() = default;
  OpenKey(Registry& registry, KeyHandle key) : registry_(&registry), key_(key) {}
  OpenKey(OpenKey&& other) noexcept
      : registry_(std::exchange(other.registry_, nullptr)), key_(std::exchange(other.key_, 0)) {}
  OpenKey& operator=(OpenKey&& other) noexcept {
    if (this != &other) {
      close();
      registry_ = std::exchange(other.registry_, nullptr);
      key_ = std::exchange(other.key_, 0);
    }
    return *this;
  }
  ~OpenKey() { close(); }

  KeyHandle get() const { return key_; }

 private:
  void close() {
    if (registry_ != nullptr && key_ != 0) (void)registry_->close_key(key_);
    registry_ = nullptr;
    key_ = 0;
  }
  Registry* registry_ = nullptr;
  KeyHandle key_ = 0;
};

// A value's type and bytes, as the in-memory and file forms hold them.
struct Value {
  ValueType type = REG_NONE;
  std::vector<std::byte> data;
  friend bool operator==(const Value&, const Value&) = default;
};

// RegQueryValueExW's answer for a value held in memory.
QueryResult copy_value_out(const Value& value, std::span<std::byte> buffer);

// The open keys of a registry held in memory or in a file: handles count up
// from 1 and are never given twice.
class KeyTable {
 public:
  struct Open {
    std::string path;
    Access access;
  };

  KeyHandle add(std::string_view path, Access access);
  // The open key, or none for a handle that is not open.
  const Open* find(KeyHandle key) const;
  // Whether the key may be changed: ERROR_INVALID_HANDLE for a handle that is
  // not open, ERROR_ACCESS_DENIED for one opened to read; `open` is set on success.
  ErrorCode writable(KeyHandle key, const Open*& open) const;
  // RegCloseKey: ERROR_INVALID_HANDLE for a handle that is not open.
  ErrorCode close(KeyHandle key);
  std::size_t size() const { return open_.size(); }

 private:
  std::map<KeyHandle, Open> open_;
  KeyHandle next_ = 1;
};

// The Win32 texts of the error codes above; "Unknown error {code}." for others.
std::string standard_error_text(ErrorCode code);

// Text data as the registry holds it: UTF-16 units in little-endian bytes;
// reading ignores an odd last byte.
std::vector<std::byte> utf16le_bytes(std::u16string_view units);
std::u16string utf16le_units(std::span<const std::byte> bytes);

// Registry names compare without regard to ASCII case.
bool same_name(std::string_view a, std::string_view b);
// The name with ASCII capitals made small: names that compare the same fold the same.
std::string folded_name(std::string_view name);

}  // namespace quorvella::registry
