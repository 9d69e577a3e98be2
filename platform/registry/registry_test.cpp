// The registry contract, held by every form: the in-memory one and the
// system's own (the file on Linux, the Win32 registry on Windows).
#include "platform/registry/registry.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/registry/memory_registry.h"
#include "tests/support/bytes.h"

namespace quorvella::registry {

// The system's form for a test, fresh and empty, kept in `folder` where it
// keeps files (registry_linux_test.cpp, registry_windows_test.cpp).
extern const char* const kSystemFormName;
// Defined once per platform; SetUp passes a folder it has just removed, so a form that keeps files
// starts empty.
std::shared_ptr<Registry> fresh_system_registry(const std::filesystem::path& folder);

namespace {

// One registry implementation under test: its name goes into test names and failure output, and
// make builds a fresh instance for a scratch folder, which the memory form ignores.
struct Form {
  const char* name;
  std::function<std::shared_ptr<Registry>(const std::filesystem::path&)> make;
};

// gtest prints the parameter through this, showing the form's name instead of the struct's raw
// bytes.
void PrintTo(const Form& form, std::ostream* out) { *out << form.name; }

class Contract : public testing::TestWithParam<Form> {
 protected:
  void SetUp() override {
    // The process id and the form name keep forms and concurrent test processes from sharing
    // files; the folder is only removed, and a form that needs it creates it.
    folder_ = std::filesystem::temp_directory_path() /
              fmt::format("registry-contract-{}-{}", ::getpid(), GetParam().name);
    std::filesystem::remove_all(folder_);
    registry_ = GetParam().make(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // A failed create is recorded with EXPECT, not ASSERT, so the test goes on with the handle it
  // got.
  KeyHandle create(std::string_view path) {
    KeyHandle key = 0;
    EXPECT_EQ(registry_->create_key(path, key), ERROR_SUCCESS);
    return key;
  }

  // A handle that was open and is no more: an arbitrary number may be another
  // open handle of the process (under Wine key + 100 was one).
  KeyHandle closed_key() {
    // Creates the key "closed" under the root only to close it straight away.
    KeyHandle key = create("closed");
    EXPECT_EQ(registry_->close_key(key), ERROR_SUCCESS);
    return key;
  }

  std::filesystem::path folder_;
  std::shared_ptr<Registry> registry_;
};

TEST_P(Contract, KeysExistOnceMadeAndTheirParentsWithThem) {
  KeyHandle key = 0;
  // A failed open sets the handle to 0.
  EXPECT_EQ(registry_->open_key("Software\\Quorvella\\Zemarot", Access::Read, key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(key, 0u);
  KeyHandle made = create("Software\\Quorvella\\Zemarot");
  EXPECT_NE(made, 0u);
  // Each path must open: the key as made, the same path in other letter cases, the parent made
  // along with it, and the empty path for the root.
  for (const char* path : {"Software\\Quorvella\\Zemarot", "software\\QUORVELLA\\zemarot", "Software\\Quorvella", ""}) {
    EXPECT_EQ(registry_->open_key(path, Access::Read, key), ERROR_SUCCESS) << path;
    EXPECT_EQ(registry_->close_key(key), ERROR_SUCCESS);
  }
  // "Quorvell" is a prefix of an existing name; names match whole, never by prefix.
  EXPECT_EQ(registry_->open_key("Software\\Quorvell", Access::Read, key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(registry_->close_key(made), ERROR_SUCCESS);
  // A handle closes once: closing it again answers ERROR_INVALID_HANDLE.
  EXPECT_EQ(registry_->close_key(made), ERROR_INVALID_HANDLE);
}

TEST_P(Contract, ValuesKeepTheirTypeAndBytes) {
  KeyHandle key = create("Software\\Quorvella\\Zemarot");
  // Data is stored as given even when it does not fit its type's usual shape: unterminated or
  // odd-length strings, a two-byte DWORD, an unknown type number, and the empty value name.
  const std::pair<const char*, Value> values[] = {
      {"dword", {REG_DWORD, bytes({0x5a, 0, 0, 0})}},
      {"big", {REG_DWORD_BIG_ENDIAN, bytes({0, 0, 0, 0x4b})}},
      {"qword", {REG_QWORD, bytes({1, 2, 3, 4, 5, 6, 7, 8})}},
      {"text", {REG_SZ, bytes({'#', 0, 'e', 0, '6', 0, 0, 0})}},
      {"text with quote", {REG_SZ, bytes({'"', 0, '\\', 0, 0, 0})}},
      {"lines", {REG_SZ, bytes({'a', 0, '\n', 0, 'b', 0, 0, 0})}},
      {"unterminated", {REG_SZ, bytes({'a', 0})}},
      {"odd", {REG_SZ, bytes({'a', 0, 'b'})}},
      {"expand", {REG_EXPAND_SZ, bytes({'%', 0, 'x', 0, '%', 0, 0, 0})}},
      {"multi", {REG_MULTI_SZ, bytes({'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0})}},
      {"binary", {REG_BINARY, std::vector<std::byte>(100, std::byte{0xab})}},
      {"short dword", {REG_DWORD, bytes({1, 2})}},
      {"none", {REG_NONE, {}}},
      {"odd type", {0x1234, bytes({9})}},
      {"", {REG_SZ, bytes({'d', 0, 0, 0})}},
  };
  for (const auto& [name, value] : values) {
    EXPECT_EQ(registry_->set_value(key, name, value.type, value.data), ERROR_SUCCESS) << name;
  }
  for (const auto& [name, value] : values) {
    // Larger than any value here (the biggest is 100 bytes), so every query fits.
    std::vector<std::byte> buffer(2048);
    QueryResult result = registry_->query_value(key, name, buffer);
    EXPECT_EQ(result.code, ERROR_SUCCESS) << name;
    EXPECT_EQ(result.type, value.type) << name;
    // Cut to the reported size before comparing with what was written.
    buffer.resize(result.size);
    EXPECT_EQ(buffer, value.data) << name;
  }
}

TEST_P(Contract, QueriesTellTheSizeWhenTheBufferIsShort) {
  KeyHandle key = create("k");
  const auto data = bytes({1, 2, 3, 4, 5});
  ASSERT_EQ(registry_->set_value(key, "v", REG_BINARY, data), ERROR_SUCCESS);
  std::vector<std::byte> small(4);
  QueryResult result = registry_->query_value(key, "v", small);
  // A four-byte buffer for five bytes answers ERROR_MORE_DATA and still reports the size needed.
  EXPECT_EQ(result.code, ERROR_MORE_DATA);
  EXPECT_EQ(result.size, 5u);
  // An empty buffer asks for type and size only, and that answers ERROR_SUCCESS; "V" finds "v"
  // because value names ignore case.
  result = registry_->query_value(key, "V", {});
  EXPECT_EQ(result.code, ERROR_SUCCESS);
  EXPECT_EQ(result.type, REG_BINARY);
  EXPECT_EQ(result.size, 5u);
  EXPECT_EQ(registry_->query_value(key, "missing", small).code, ERROR_FILE_NOT_FOUND);
  // A handle that was closed answers ERROR_INVALID_HANDLE.
  EXPECT_EQ(registry_->query_value(closed_key(), "v", small).code, ERROR_INVALID_HANDLE);
}

TEST_P(Contract, SetReplacesAndDeleteRemoves) {
  KeyHandle key = create("k");
  ASSERT_EQ(registry_->set_value(key, "Size", REG_DWORD, bytes({1, 0, 0, 0})), ERROR_SUCCESS);
  // Differing only in case, "size" names the same value as "Size", so this replaces both its type
  // and its data.
  ASSERT_EQ(registry_->set_value(key, "size", REG_SZ, bytes({'x', 0, 0, 0})), ERROR_SUCCESS);
  std::vector<std::byte> buffer(16);
  QueryResult result = registry_->query_value(key, "SIZE", buffer);
  EXPECT_EQ(result.type, REG_SZ);
  EXPECT_EQ(result.size, 4u);
  EXPECT_EQ(registry_->delete_value(key, "size"), ERROR_SUCCESS);
  EXPECT_EQ(registry_->query_value(key, "size", buffer).code, ERROR_FILE_NOT_FOUND);
  // Deleting a value that is gone answers ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(registry_->delete_value(key, "size"), ERROR_FILE_NOT_FOUND);
}

TEST_P(Contract, AKeyOpenedForReadingRefusesChanges) {
  KeyHandle made = create("k");
  ASSERT_EQ(registry_->set_value(made, "v", REG_DWORD, bytes({1, 0, 0, 0})), ERROR_SUCCESS);
  KeyHandle key = 0;
  ASSERT_EQ(registry_->open_key("k", Access::Read, key), ERROR_SUCCESS);
  // The handle used to create the key could write, but a handle opened with Access::Read refuses
  // both set and delete with ERROR_ACCESS_DENIED.
  EXPECT_EQ(registry_->set_value(key, "v", REG_DWORD, bytes({2, 0, 0, 0})), ERROR_ACCESS_DENIED);
  EXPECT_EQ(registry_->delete_value(key, "v"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(registry_->set_value(closed_key(), "v", REG_DWORD, bytes({2, 0, 0, 0})), ERROR_INVALID_HANDLE);
}

// Runs every contract test once for the memory form and once for the system form, named by
// Form::name, so the test names end in memory and in "file" or "win32".
INSTANTIATE_TEST_SUITE_P(
    Forms, Contract,
    testing::Values(Form{"memory", [](const std::filesystem::path&) -> std::shared_ptr<Registry> {
                           return std::make_shared<MemoryRegistry>();
                         }},
                    Form{kSystemFormName, fresh_system_registry}),
    [](const testing::TestParamInfo<Form>& info) { return std::string(info.param.name); });

TEST(ErrorText, NamesTheCode) {
  EXPECT_EQ(standard_error_text(ERROR_ACCESS_DENIED), "Access is denied.");
  // Codes the system has no text for get "Unknown error" followed by the number.
  EXPECT_EQ(standard_error_text(4242), "Unknown error 4242.");
}

}  // namespace
}  // namespace quorvella::registry
