/*
 * Tests the file-backed registry on Linux against real files in a temporary folder. Each test
 * writes or leaves a settings file there, opens a registry over that folder with
 * open_file_registry, and checks the returned codes along with the exact bytes, permissions and
 * side files left on disk. The fixture creates the folder before each test and removes it after,
 * and read_dword opens the key for reading and decodes a four-byte REG_DWORD. The definitions at
 * the end give the shared contract tests their system form, here the file registry.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/registry/file_registry.h"
#include "platform/registry/reg_file.h"
#include "tests/support/captured_log.h"
#include "tests/support/environment_linux.h"
#include "tests/support/files.h"

namespace quorvella::registry {
namespace {

namespace fs = std::filesystem;

// Key path without the hive: the file's section headers carry it after "HKEY_CURRENT_USER\\".
const std::string kKey = "Software\\Quorvella\\Zemarot";

// Binary mode lets CR, LF and NUL bytes reach the file unchanged; the stream is a temporary, so it
// is flushed and closed at the end of the statement.
void write_file(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Low byte first, the order REG_DWORD data is stored in: dword(75) gives the bytes 4b 00 00 00.
std::vector<std::byte> dword(std::uint32_t value) {
  return {static_cast<std::byte>(value & 0xff), static_cast<std::byte>((value >> 8) & 0xff),
          static_cast<std::byte>((value >> 16) & 0xff), static_cast<std::byte>(value >> 24)};
}

class FileRegistryTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps concurrent test processes apart, and remove_all clears
    // whatever an earlier run with the same id left.
    folder_ = fs::temp_directory_path() / fmt::format("registry-file-{}", ::getpid());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // The listing test below expects this name to be settings.reg.
  fs::path file() const { return folder_ / kSettingsFileName; }

  // Gives nullopt when the key cannot be opened, or when the value is missing, is not REG_DWORD or
  // is not exactly four bytes; a longer value does not fit the four-byte buffer, so its
  // non-success code also ends here.
  std::optional<std::uint32_t> read_dword(Registry& registry, std::string_view name) {
    KeyHandle key = 0;
    if (registry.open_key(kKey, Access::Read, key) != ERROR_SUCCESS) return std::nullopt;
    OpenKey open(registry, key);
    std::vector<std::byte> buffer(4);
    QueryResult result = registry.query_value(key, name, buffer);
    if (result.code != ERROR_SUCCESS || result.type != REG_DWORD || result.size != 4) return std::nullopt;
    // Reassembles the little-endian bytes: 4b 00 00 00 gives 75.
    return std::to_integer<std::uint32_t>(buffer[0]) | std::to_integer<std::uint32_t>(buffer[1]) << 8 |
           std::to_integer<std::uint32_t>(buffer[2]) << 16 | std::to_integer<std::uint32_t>(buffer[3]) << 24;
  }

  fs::path folder_;
};

TEST_F(FileRegistryTest, ChangesKeepForeignKeysAndValuesByteForByte) {
  // A section the program does not own, with a REG_MULTI_SZ value, a comment line and a blank
  // line, all of which must survive a save unchanged.
  const std::string foreign =
      "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
      "\"keep\"=hex(7):61,00,00,00,00,00\r\n"
      "; a note\r\n"
      "\r\n";
  const std::string ours =
      "[HKEY_CURRENT_USER\\Software\\Quorvella\\Zemarot]\r\n"
      "\"mine\"=\"x\"\r\n"
      "\r\n";
  RegFile seed;
  // Reusing the serialized empty file as the prefix keeps the expectation independent of how the
  // header is spelled.
  std::string header = seed.serialize();  // byte-order mark, header line and a blank line
  // Turns ASCII into UTF-16LE by putting a zero high byte after each character, so 'a' becomes 61
  // 00; it only holds for ASCII input.
  auto widen = [](std::string_view ascii) {
    std::string out;
    for (char c : ascii) {
      out.push_back(c);
      out.push_back('\0');
    }
    return out;
  };
  write_file(file(), header + widen(foreign) + widen(ours));

  auto registry = open_file_registry(folder_);
  KeyHandle key = 0;
  ASSERT_EQ(registry->create_key(kKey, key), ERROR_SUCCESS);
  ASSERT_EQ(registry->set_value(key, "size", REG_DWORD, dword(75)), ERROR_SUCCESS);
  // Deleting "mine" after setting "size" leaves "size" as the only value in our section.
  ASSERT_EQ(registry->delete_value(key, "mine"), ERROR_SUCCESS);
  ASSERT_EQ(registry->close_key(key), ERROR_SUCCESS);

  // The header and the foreign section must come back byte for byte, and our section is rewritten
  // with only the new value: 75 is written as dword:0000004b.
  EXPECT_EQ(read_file(file()), header + widen(foreign) +
                                   widen("[HKEY_CURRENT_USER\\Software\\Quorvella\\Zemarot]\r\n"
                                         "\"size\"=dword:0000004b\r\n"
                                         "\r\n"));
  struct stat info {};
  ASSERT_EQ(::stat(file().c_str(), &info), 0);
  // The saved file is readable and writable by its owner only.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  std::vector<std::string> names;
  // Saving must leave only the file and its lock file, with no temporary file behind; the
  // directory order is unspecified, hence the sort.
  for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"settings.reg", "settings.reg.lock"}));
}

TEST_F(FileRegistryTest, AUtf8FileIsReadAndWrittenBackAsTheEditorWrites) {
  // A UTF-8 file without a byte-order mark and with LF line ends.
  write_file(file(), "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\" + kKey +
                         "]\n\"seconds\"=dword:00000000\n");
  auto registry = open_file_registry(folder_);
  EXPECT_EQ(read_dword(*registry, "seconds"), 0u);
  KeyHandle key = 0;
  ASSERT_EQ(registry->create_key(kKey, key), ERROR_SUCCESS);
  OpenKey open(*registry, key);
  ASSERT_EQ(registry->set_value(key, "size", REG_DWORD, dword(90)), ERROR_SUCCESS);
  const std::string written = read_file(file());
  ASSERT_GE(written.size(), 2u);
  // After a save, the file starts with the UTF-16LE byte-order mark, so a UTF-8 file is rewritten
  // in UTF-16LE.
  EXPECT_EQ(written.substr(0, 2), "\xff\xfe");
  // The value read from the UTF-8 file survives the rewrite.
  EXPECT_EQ(read_dword(*registry, "seconds"), 0u);
  EXPECT_EQ(read_dword(*registry, "size"), 90u);
}

TEST_F(FileRegistryTest, ADamagedFileIsReadAsFarAsItGoesAndKeptAsideOnSaving) {
  const std::string damaged = "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\" + kKey +
                              "]\n\"seconds\"=dword:00000001\nthis line is not a value\n";
  write_file(file(), damaged);
  auto registry = open_file_registry(folder_);
  EXPECT_EQ(read_dword(*registry, "seconds"), 1u);
  // Opening and reading leave the damaged file untouched, and only a save changes it.
  EXPECT_EQ(read_file(file()), damaged);  // reading changes nothing

  // Collects the warnings logged from here on, during the save.
  CapturedLog log("warn");
  KeyHandle key = 0;
  ASSERT_EQ(registry->create_key(kKey, key), ERROR_SUCCESS);
  OpenKey open(*registry, key);
  ASSERT_EQ(registry->set_value(key, "size", REG_DWORD, dword(80)), ERROR_SUCCESS);
  std::vector<std::string> messages = log.messages();

  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(folder_)) {
    // The save keeps a copy of the damaged file aside under a name beginning
    // settings.reg.damaged-.
    if (entry.path().filename().string().starts_with("settings.reg.damaged-")) kept.push_back(entry.path());
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_file(kept[0]), damaged);
  // Exactly one warning, and it names both the kept copy's path and the word "damaged".
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_NE(messages[0].find(kept[0].string()), std::string::npos) << messages[0];
  EXPECT_NE(messages[0].find("damaged"), std::string::npos) << messages[0];

  // The rewritten file parses without damage: the unreadable line is gone, while the value read
  // before it is kept.
  EXPECT_FALSE(RegFile::parse(read_file(file())).damaged());
  EXPECT_EQ(read_dword(*registry, "seconds"), 1u);
  EXPECT_EQ(read_dword(*registry, "size"), 80u);
}

// Four forked children write twenty distinct values each into the same folder, so all eighty must
// be present afterwards; one process's save must not overwrite values that another has saved.
TEST_F(FileRegistryTest, TwoProcessesSavingAtOnceLoseNothing) {
  constexpr int kProcesses = 4;
  constexpr int kValues = 20;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Test assertions cannot report from a child, so the child counts its own failures and hands
    // them back as its exit status.
    if (child == 0) {
      auto registry = open_file_registry(folder_);
      KeyHandle key = 0;
      int failures = registry->create_key(kKey, key) == ERROR_SUCCESS ? 0 : 1;
      for (int v = 0; v < kValues; ++v) {
        const std::string name = fmt::format("p{}v{}", p, v);
        if (registry->set_value(key, name, REG_DWORD, dword(static_cast<std::uint32_t>(v))) != ERROR_SUCCESS) {
          ++failures;
        }
      }
      // std::_Exit ends the child at once, running no atexit handlers, static destructors or test
      // teardown copied from the parent; the status is 0 only when every call succeeded.
      std::_Exit(failures);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child passes only by exiting normally with status 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // A fresh registry reads the file as all children left it.
  auto registry = open_file_registry(folder_);
  for (int p = 0; p < kProcesses; ++p) {
    for (int v = 0; v < kValues; ++v) {
      const std::string name = fmt::format("p{}v{}", p, v);
      EXPECT_EQ(read_dword(*registry, name), static_cast<std::uint32_t>(v)) << name;
    }
  }
}

TEST_F(FileRegistryTest, FailuresAnswerWithTheSystemsCodes) {
  auto registry = open_file_registry(folder_ / "missing");
  KeyHandle key = 0;
  // Over a folder that does not exist, opening a key answers ERROR_FILE_NOT_FOUND rather than a
  // folder error.
  EXPECT_EQ(registry->open_key(kKey, Access::Read, key), ERROR_FILE_NOT_FOUND);
  // A newline cannot appear in a key path, which would have to sit on one section-header line, so
  // it is refused with ERROR_INVALID_PARAMETER.
  EXPECT_EQ(registry->create_key("a\nb", key), ERROR_INVALID_PARAMETER);

  write_file(folder_ / "plain", "not a folder");
  auto blocked = open_file_registry(folder_ / "plain");
  // When the folder path is a plain file, creating a key answers ERROR_PATH_NOT_FOUND.
  EXPECT_EQ(blocked->create_key(kKey, key), ERROR_PATH_NOT_FOUND);

  auto made = open_file_registry(folder_ / "made" / "below");
  // Creating a key makes the missing folders on the way to the file.
  ASSERT_EQ(made->create_key(kKey, key), ERROR_SUCCESS);
  // A newline in a value name is refused in the same way, and the key still closes normally.
  EXPECT_EQ(made->set_value(key, "two\nlines", REG_DWORD, dword(1)), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(made->close_key(key), ERROR_SUCCESS);
  struct stat info {};
  ASSERT_EQ(::stat((folder_ / "made").c_str(), &info), 0);
  // Folders the registry creates are owner-only, 0700.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// XDG_CONFIG_HOME is followed only when it is an absolute path; a relative, empty or unset value
// falls back to $HOME/.config, and "quorvella" is appended either way.
TEST(SettingsFolder, FollowsTheConfigHomeWhenItIsAbsolute) {
  const ScopedVariable config("XDG_CONFIG_HOME");
  const ScopedVariable home("HOME");
  home.set("/home/tester");
  struct Case {
    const char* config;
    const char* folder;
  };
  const Case cases[] = {
      {"/srv/config", "/srv/config/quorvella"},
      {"relative/config", "/home/tester/.config/quorvella"},
      {"", "/home/tester/.config/quorvella"},
      {nullptr, "/home/tester/.config/quorvella"},
  };
  for (const Case& c : cases) {
    // A null value stands for the variable being unset, as the failure message shows.
    config.set(c.config);
    EXPECT_EQ(settings_folder(), fs::path(c.folder)) << (c.config ? c.config : "(unset)");
  }
}

}  // namespace
}  // namespace quorvella::registry

namespace quorvella::registry {

extern const char* const kSystemFormName;
// The name the contract tests give the system form on Linux.
const char* const kSystemFormName = "file";

// Contract tests call this with their fresh per-test folder, so the file form starts with no
// settings file.
std::shared_ptr<Registry> fresh_system_registry(const std::filesystem::path& folder) {
  return open_file_registry(folder);
}

}  // namespace quorvella::registry
