#include "platform/console/console.h"

#include <windows.h>

#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/win32/text.h"
#include "tests/support/files.h"
#include "tests/support/process_windows.h"

namespace quorvella::console {
namespace {

namespace fs = std::filesystem;

fs::path child_program() {
  std::wstring path(MAX_PATH, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
  return fs::path(path).parent_path() / L"quorvella_console_child.exe";
}

// The text without its last line, when that is the child's log line.
std::string without_log_line(std::string text) {
  const std::size_t last = text.rfind('[', text.size() >= 2 ? text.size() - 2 : 0);
  if (last == std::string::npos || text.find(" ERROR quorvella_windows] ", last) == std::string::npos) {
    ADD_FAILURE() << "no log line at the end of: " << text;
    return text;
  }
  return text.substr(0, last);
}

// A file the child inherits as its standard error stream.
class InheritedFile {
 public:
  explicit InheritedFile(fs::path path) : path_(std::move(path)) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    handle_ = CreateFileW(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  ~InheritedFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  HANDLE handle() const { return handle_; }
  std::string text() {
    CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return read_file(path_);
  }

 private:
  fs::path path_;
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Runs the child with the arguments (the command line after its name) and
// waits; its exit code. With `error`, the child's standard error stream is
// that file; without, it is given no stream and no handle. Detached: Wine
// hands a GUI program its parent's console by itself, where Windows starts
// it without one.
int run_child(const std::string& arguments, HANDLE error = nullptr) {
  return run_and_wait(fmt::format("\"{}\" {}", win32::utf8_from_wide(child_program().wstring()), arguments), error,
                      DETACHED_PROCESS);
}

TEST(CommandLine, IsReadAsUtf8FromTheWin32CommandLine) {
  struct Case {
    const char* command_line;
    std::vector<std::string> arguments;
  };
  const Case cases[] = {
      {"/s", {"/s"}},
      {"/c:3344", {"/c:3344"}},
      {"/p \" 42 \"", {"/p", " 42 "}},
      {"\"C:\\clocks\\Z\u00fcrich \u2603.svg\" --size 75", {"C:\\clocks\\Z\u00fcrich \u2603.svg", "--size", "75"}},
      {"a\\\"b \"\" --color\t#e6f4ff", {"a\"b", "", "--color", "#e6f4ff"}},
      {"", {}},
  };
  for (const Case& c : cases) {
    InheritedFile error(fs::temp_directory_path() / fmt::format("console-{}.txt", GetCurrentProcessId()));
    EXPECT_EQ(run_child(c.command_line, error.handle()), static_cast<int>(c.arguments.size())) << c.command_line;
    std::string expected;
    for (const std::string& argument : c.arguments) expected += "[" + argument + "]\n";
    // A file gets the UTF-8 bytes.
    EXPECT_EQ(without_log_line(error.text()), expected) << c.command_line;
  }
}

// The child's own text and its log line both reach the console.
TEST(ParentConsole, TheStandardErrorStreamReachesItUnlessAStreamIsHandedOver) {
  const std::string written = "[Gr\u00fc\u00dfe \u2603]\n[2]\n";
  for (bool hand_over_file : {false, true}) {
    OwnConsole console;
    ASSERT_TRUE(console.ready()) << win32::last_error_text();
    InheritedFile error(fs::temp_directory_path() / fmt::format("console-{}.txt", GetCurrentProcessId()));
    const int code = hand_over_file ? run_child("\"Gr\u00fc\u00dfe \u2603\" 2", error.handle())
                                    : run_child("\"Gr\u00fc\u00dfe \u2603\" 2");
    EXPECT_EQ(code, 2);
    const std::vector<std::string> rows = console.rows(4);
    const std::string file = error.text();
    if (hand_over_file) {
      EXPECT_EQ(rows, std::vector<std::string>(4)) << "the console stays empty";
      EXPECT_EQ(without_log_line(file), written);
    } else {
      EXPECT_EQ(file, "");
      EXPECT_EQ(std::vector<std::string>(rows.begin(), rows.begin() + 2),
                (std::vector<std::string>{"[Gr\u00fc\u00dfe \u2603]", "[2]"}));
      EXPECT_TRUE(rows[2].starts_with("[") && rows[2].ends_with(" ERROR quorvella_windows] 2 arguments")) << rows[2];
      EXPECT_EQ(rows[3], "");
    }
  }
}

}  // namespace
}  // namespace quorvella::console
