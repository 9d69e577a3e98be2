/*
 * Keeps registry keys in a map from folded path to an ordered list of named values, and tracks
 * open handles in a KeyTable. Each operation first resolves its handle, then looks for a failure
 * that a test planted for that operation and name, and only after that touches the stored keys. A
 * key also exists implicitly when a stored key lies below it, so it can be opened even though it
 * holds no values of its own.
 */
#include "platform/registry/memory_registry.h"

#include <algorithm>
#include <tuple>

namespace quorvella::registry {

std::optional<ErrorCode> MemoryRegistry::planted(Operation operation, std::string_view name) const {
  // The first matching planted failure wins, so a later fail() for the same operation and name
  // never takes effect; names are compared with same_name, not byte for byte.
  for (const auto& [op, planted_name, code] : failures_) {
    if (op == operation && same_name(planted_name, name)) return code;
  }
  return std::nullopt;
}

bool MemoryRegistry::has_key(std::string_view path) const {
  if (path.empty()) return true;
  std::string key = folded_name(path);
  if (keys_.contains(key)) return true;
  // The map is sorted, so every stored path that starts with key plus a backslash comes at or
  // after this lower_bound, and checking the first one is enough; with only a\b\c stored, has_key
  // of a\b is true.
  auto below = keys_.lower_bound(key + "\\");
  return below != keys_.end() && below->first.starts_with(key + "\\");
}

ErrorCode MemoryRegistry::open_key(std::string_view path, Access access, KeyHandle& key) {
  // Cleared first so that every failing return leaves the caller a zero handle.
  key = 0;
  if (auto code = planted(Operation::Open, path)) return *code;
  if (!has_key(path)) return ERROR_FILE_NOT_FOUND;
  key = handles_.add(path, access);
  return ERROR_SUCCESS;
}

ErrorCode MemoryRegistry::create_key(std::string_view path, KeyHandle& key) {
  key = 0;
  if (auto code = planted(Operation::Create, path)) return *code;
  // try_emplace leaves an existing key's values alone, so creating a key that already exists
  // succeeds too.
  keys_.try_emplace(folded_name(path));
  key = handles_.add(path, Access::All);
  return ERROR_SUCCESS;
}

QueryResult MemoryRegistry::query_value(KeyHandle key, std::string_view name, std::span<std::byte> buffer) {
  // Recorded before the handle check, so queries that fail are counted as well.
  query_buffer_sizes_.push_back(buffer.size());
  const KeyTable::Open* open = handles_.find(key);
  if (open == nullptr) return {ERROR_INVALID_HANDLE, REG_NONE, 0};
  if (auto code = planted(Operation::Query, name)) return {*code, REG_NONE, 0};
  auto value = get(open->path, name);
  if (!value) return {ERROR_FILE_NOT_FOUND, REG_NONE, 0};
  return copy_value_out(*value, buffer);
}

ErrorCode MemoryRegistry::set_value(KeyHandle key, std::string_view name, ValueType type,
                                    std::span<const std::byte> data) {
  const KeyTable::Open* open = nullptr;
  if (ErrorCode code = handles_.writable(key, open); code != ERROR_SUCCESS) return code;
  if (auto code = planted(Operation::Set, name)) return *code;
  put(open->path, name, Value{type, {data.begin(), data.end()}});
  return ERROR_SUCCESS;
}

ErrorCode MemoryRegistry::delete_value(KeyHandle key, std::string_view name) {
  const KeyTable::Open* open = nullptr;
  if (ErrorCode code = handles_.writable(key, open); code != ERROR_SUCCESS) return code;
  if (auto code = planted(Operation::Delete, name)) return *code;
  // A key that exists only through keys below it has no entry here, so deleting a value from it
  // finds nothing.
  auto found = keys_.find(folded_name(open->path));
  if (found == keys_.end()) return ERROR_FILE_NOT_FOUND;
  auto& values = found->second.values;
  auto it = std::find_if(values.begin(), values.end(), [&](const auto& v) { return same_name(v.first, name); });
  if (it == values.end()) return ERROR_FILE_NOT_FOUND;
  values.erase(it);
  return ERROR_SUCCESS;
}

ErrorCode MemoryRegistry::close_key(KeyHandle key) {
  return handles_.close(key);
}

void MemoryRegistry::put(std::string_view path, std::string_view name, Value value) {
  auto& values = keys_[folded_name(path)].values;
  auto it = std::find_if(values.begin(), values.end(), [&](const auto& v) { return same_name(v.first, name); });
  // Replacing keeps the value's first spelling and position, which gives names() its first-set
  // order.
  if (it != values.end()) {
    it->second = std::move(value);
  } else {
    values.emplace_back(std::string(name), std::move(value));
  }
}

std::optional<Value> MemoryRegistry::get(std::string_view path, std::string_view name) const {
  auto found = keys_.find(folded_name(path));
  if (found == keys_.end()) return std::nullopt;
  for (const auto& [value_name, value] : found->second.values) {
    if (same_name(value_name, name)) return value;
  }
  return std::nullopt;
}

std::vector<std::string> MemoryRegistry::names(std::string_view path) const {
  std::vector<std::string> out;
  auto found = keys_.find(folded_name(path));
  if (found == keys_.end()) return out;
  for (const auto& entry : found->second.values) out.push_back(entry.first);
  return out;
}

void MemoryRegistry::fail(Operation operation, std::string_view name, ErrorCode code) {
  failures_.emplace_back(operation, std::string(name), code);
}

}  // namespace quorvella::registry
