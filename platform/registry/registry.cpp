/*
 * Shared helpers for registry forms that hold values themselves. They answer a query from a held
 * value, track open handles, give the Win32 error texts, convert UTF-16 text to and from
 * little-endian bytes, and compare names without regard to ASCII case. Folding touches only A to
 * Z, so non-ASCII letters compare byte for byte.
 */
#include "platform/registry/registry.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace quorvella::registry {
namespace {

char fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

QueryResult copy_value_out(const Value& value, std::span<std::byte> buffer) {
  const auto size = static_cast<std::uint32_t>(value.data.size());
  // An empty buffer asks only for the size, so it succeeds even for a non-empty value. A 4-byte
  // value with a 2-byte buffer instead gives ERROR_MORE_DATA and size 4.
  if (buffer.empty()) return {ERROR_SUCCESS, value.type, size};
  if (buffer.size() < value.data.size()) return {ERROR_MORE_DATA, value.type, size};
  // The copy is skipped for empty data, whose data() may be null.
  if (!value.data.empty()) std::memcpy(buffer.data(), value.data.data(), value.data.size());
  return {ERROR_SUCCESS, value.type, size};
}

KeyHandle KeyTable::add(std::string_view path, Access access) {
  // The counter is never reset, so a closed handle's number is never given again and a stale
  // handle finds nothing.
  KeyHandle key = next_++;
  open_.emplace(key, Open{std::string(path), access});
  return key;
}

const KeyTable::Open* KeyTable::find(KeyHandle key) const {
  auto found = open_.find(key);
  return found == open_.end() ? nullptr : &found->second;
}

ErrorCode KeyTable::writable(KeyHandle key, const Open*& open) const {
  open = find(key);
  if (open == nullptr) return ERROR_INVALID_HANDLE;
  // Only keys opened with Access::All may be changed; a key opened to read gets
  // ERROR_ACCESS_DENIED.
  if (open->access != Access::All) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

// erase returns how many entries it removed: 1 for an open handle, 0 otherwise.
ErrorCode KeyTable::close(KeyHandle key) { return open_.erase(key) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE; }

std::string standard_error_text(ErrorCode code) {
  switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory resources are available to process this command.";
    case ERROR_INVALID_DRIVE: return "The system cannot find the drive specified.";
    case ERROR_WRITE_PROTECT: return "The media is write protected.";
    case ERROR_BAD_NETPATH: return "The network path was not found.";
    case ERROR_BAD_NET_NAME: return "The network name cannot be found.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_DISK_FULL: return "There is not enough space on the disk.";
    case ERROR_MORE_DATA: return "More data is available.";
    case ERROR_IO_DEVICE: return "The request could not be performed because of an I/O device error.";
  }
  // Codes not listed, such as 1234, become "Unknown error 1234.".
  return fmt::format("Unknown error {}.", code);
}

std::vector<std::byte> utf16le_bytes(std::u16string_view units) {
  std::vector<std::byte> bytes;
  bytes.reserve(units.size() * 2);
  for (char16_t u : units) {
    bytes.push_back(static_cast<std::byte>(u & 0xff));
    bytes.push_back(static_cast<std::byte>(u >> 8));
  }
  return bytes;
}

std::u16string utf16le_units(std::span<const std::byte> bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  // The test i + 1 < size stops before an odd last byte, so 3 bytes give one unit and the third
  // byte is ignored.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(std::to_integer<unsigned>(bytes[i]) |
                                          (std::to_integer<unsigned>(bytes[i + 1]) << 8)));
  }
  return units;
}

bool same_name(std::string_view a, std::string_view b) {
  // Sizes are compared first; folding maps each ASCII byte to one byte, so names that match always
  // have equal lengths.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return fold(x) == fold(y); });
}

std::string folded_name(std::string_view name) {
  std::string out(name);
  std::transform(out.begin(), out.end(), out.begin(), fold);
  return out;
}

}  // namespace quorvella::registry
