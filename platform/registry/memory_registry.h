// The registry in memory, for tests: the same answers as the system's, and
// failures that a test plants. Keys and values live with the object.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace quorvella::registry {

class MemoryRegistry final : public Registry {
 public:
  enum class Operation { Open, Create, Query, Set, Delete };

  ErrorCode open_key(std::string_view path, Access access, KeyHandle& key) override;
  ErrorCode create_key(std::string_view path, KeyHandle& key) override;
  QueryResult query_value(KeyHandle key, std::string_view name, std::span<std::byte> buffer) override;
  ErrorCode set_value(KeyHandle key, std::string_view name, ValueType type,
                      std::span<const std::byte> data) override;
  ErrorCode delete_value(KeyHandle key, std::string_view name) override;
  ErrorCode close_key(KeyHandle key) override;
  std::string error_text(ErrorCode code) const override { return standard_error_text(code); }

  // Plants a value, making its key.
  void put(std::string_view path, std::string_view name, Value value);
  std::optional<Value> get(std::string_view path, std::string_view name) const;
  bool has_key(std::string_view path) const;
  // The value names of a key, in the order they were first set.
  std::vector<std::string> names(std::string_view path) const;

  // From now on, `operation` on the value (or, for Open and Create, the key)
  // of that name answers `code`.
  void fail(Operation operation, std::string_view name, ErrorCode code);
  // Queries answered so far, with the size of the buffer each was given.
  const std::vector<std::size_t>& query_buffer_sizes() const { return query_buffer_sizes_; }
  std::size_t open_handles() const { return handles_.size(); }

 private:
  struct Key {
    std::vector<std::pair<std::string, Value>> values;
  };
  std::optional<ErrorCode> planted(Operation operation, std::string_view name) const;

  std::map<std::string, Key> keys_;  // by folded path
  KeyTable handles_;
  std::vector<std::tuple<Operation, std::string, ErrorCode>> failures_;
  std::vector<std::size_t> query_buffer_sizes_;
};

}  // namespace quorvella::registry
