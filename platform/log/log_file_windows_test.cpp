/*
 * Checks the Windows log file against what other programs see. Each test gets a fresh file name in
 * the temporary folder. The first test logs through configure and then reads, writes and deletes
 * that file through separate handles while it is still open. The others call open_log_file
 * directly to check truncation and the error texts.
 */
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/log/log.h"
#include "platform/log/log_file.h"
#include "platform/win32/text.h"

namespace quorvella::log {
namespace {

// A file name of its own in the temporary folder, gone after the test.
class LogFileTest : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t folder[MAX_PATH];
    ASSERT_GT(GetTempPathW(MAX_PATH, folder), 0u);
    // The non-ASCII characters make the path depend on the UTF-8 to UTF-16 conversion; the process
    // id keeps parallel runs apart, and a leftover file is deleted first.
    path_ = std::wstring(folder) + L"quorvella-log-\u00e9\u20ac-" + std::to_wstring(GetCurrentProcessId()) + L".log";
    DeleteFileW(path_.c_str());
  }
  void TearDown() override {
    // Resetting the logger closes the log file, so DeleteFileW can remove it.
    configure(Settings{});
    DeleteFileW(path_.c_str());
  }

  std::string utf8_path() const {
    // Three bytes per UTF-16 unit is always enough, since a surrogate pair (two units) needs only
    // four UTF-8 bytes.
    std::string out(path_.size() * 3, '\0');
    int n = WideCharToMultiByte(CP_UTF8, 0, path_.data(), int(path_.size()), out.data(), int(out.size()), nullptr,
                                nullptr);
    out.resize(size_t(n));
    return out;
  }

  // What another program sees: the file opened as it would open it, or INVALID_HANDLE_VALUE.
  HANDLE open_other(DWORD access) const {
    return CreateFileW(path_.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  }

  static std::string read_all(HANDLE file) {
    // Reads at most 4096 bytes from the handle's current position, so a second call returns only
    // text written since the first.
    std::string text(4096, '\0');
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, text.data(), DWORD(text.size()), &read, nullptr));
    text.resize(read);
    return text;
  }

  std::wstring path_;
};

TEST_F(LogFileTest, OthersMayReadWriteAndDeleteWhileWeLog) {
  configure(Settings{.filter = "info", .file = utf8_path()});
  static const Target kLog{"quorvella_platform::log::test"};
  LOG_INFO(kLog, "first line");

  HANDLE reader = open_other(GENERIC_READ);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE) << GetLastError();
  std::string text = read_all(reader);
  EXPECT_TRUE(text.ends_with(" INFO  quorvella_platform::log::test] first line\n")) << text;
  LOG_INFO(kLog, "second line");
  // The same reader continues where it stopped, so this sees only the new line; it works because
  // FileSink flushes each line.
  EXPECT_TRUE(read_all(reader).ends_with("] second line\n"));
  CloseHandle(reader);

  HANDLE writer = open_other(GENERIC_WRITE);
  EXPECT_NE(writer, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(writer);

  // Deleting works while the file is open; logging goes on into the deleted file.
  EXPECT_TRUE(DeleteFileW(path_.c_str())) << GetLastError();
  LOG_INFO(kLog, "third line");
  // Closing the log file finishes the pending deletion, after which the name no longer exists.
  configure(Settings{});
  EXPECT_EQ(GetFileAttributesW(path_.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(LogFileTest, TruncatesAnOldFile) {
  // Share mode 0 opens the file exclusively, so it is surely closed before open_log_file runs.
  HANDLE old = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(old, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  // 12 is the byte length of "old content\n".
  ASSERT_TRUE(WriteFile(old, "old content\n", 12, &written, nullptr));
  CloseHandle(old);

  Result<UniqueFile> file = open_log_file(utf8_path());
  ASSERT_TRUE(file.ok()) << file.error().message;
  ASSERT_GE(std::fputs("new\n", file->get()), 0);
  std::fflush(file->get());
  HANDLE reader = open_other(GENERIC_READ);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(read_all(reader), "new\n");
  CloseHandle(reader);
}

TEST_F(LogFileTest, ErrorsCarryTheSystemText) {
  Result<UniqueFile> missing_folder = open_log_file("C:\\no-such-folder-quorvella\\clock.log");
  ASSERT_FALSE(missing_folder.ok());
  EXPECT_EQ(missing_folder.error().message, win32::error_text(ERROR_PATH_NOT_FOUND));

  Result<UniqueFile> bad_text = open_log_file("clock-\xff.log");
  ASSERT_FALSE(bad_text.ok());
  EXPECT_EQ(bad_text.error().message, "the path is not valid UTF-8");
}

}  // namespace
}  // namespace quorvella::log
