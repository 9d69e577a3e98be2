// The executable as a user runs it: exit codes and messages, and the settings
// dialog driven with the keyboard through xdotool.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/registry/file_registry.h"
#include "platform/registry/reg_file.h"
#include "platform/text/utf.h"
#include "platform/window/test_display.h"

extern char** environ;

namespace quorvella {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A child process with its standard error stream in a file.
class Program {
 public:
  Program(const std::vector<std::string>& arguments, const std::map<std::string, std::optional<std::string>>& env,
          fs::path stderr_file)
      : stderr_file_(std::move(stderr_file)) {
    std::map<std::string, std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      auto equals = entry.find('=');
      variables[entry.substr(0, equals)] = equals == std::string::npos ? "" : entry.substr(equals + 1);
    }
    for (const auto& [name, value] : env) {
      if (value) {
        variables[name] = *value;
      } else {
        variables.erase(name);
      }
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args{QUORVELLA_EXECUTABLE};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  // The exit code, or -1 when it did not end in time (it is then killed).
  int wait(std::chrono::seconds patience = 30s) {
    const auto give_up = std::chrono::steady_clock::now() + patience;
    int status = 0;
    while (pid_ > 0) {
      pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      if (std::chrono::steady_clock::now() > give_up) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return -1;
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1;
  }

  std::string errors() const { return read_file(stderr_file_); }
  ~Program() { (void)wait(); }

 private:
  fs::path stderr_file_;
  pid_t pid_ = -1;
};

class Executable : public testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / fmt::format("quorvella-main-{}", ::getpid());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::map<std::string, std::optional<std::string>> env(
      std::initializer_list<std::pair<const std::string, std::optional<std::string>>> more = {}) const {
    std::map<std::string, std::optional<std::string>> vars{{"XDG_CONFIG_HOME", (folder_ / "config").string()},
                                                           {"QUORVELLA_LOG", std::nullopt},
                                                           {"QUORVELLA_LOG_FILE", std::nullopt},
                                                           {"NO_AT_BRIDGE", "1"}};
    for (const auto& [name, value] : more) vars[name] = value;
    return vars;
  }

  fs::path folder_;
};

TEST_F(Executable, ExitCodesAndMessages) {
  const std::string log_file = (folder_ / "run.log").string();
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::map<std::string, std::optional<std::string>> env;
    int exit_code;
    std::vector<std::string> stderr_lines;  // the messages, without a log line's time and target
    std::string log_file_text;
  };
  const Case cases[] = {
      {"preview without a handle", {"/p"}, env(), 1, {"Preview mode requires window handle"}, ""},
      {"a log file in a missing folder",
       {"-P"},
       env({{"QUORVELLA_LOG_FILE", (folder_ / "missing" / "run.log").string()}}),
       1,
       {fmt::format("Cannot open log file {}: No such file or directory", (folder_ / "missing" / "run.log").string()),
        "Preview mode requires window handle"},
       ""},
      {"a log file", {"/p"}, env({{"QUORVELLA_LOG_FILE", log_file}}), 1, {}, "Preview mode requires window handle"},
      {"settings without a display",
       {"/c"},
       env({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}),
       0,
       {"Cannot show settings dialog: Cannot open the display"},
       ""},
  };
  for (const Case& c : cases) {
    Program program(c.arguments, c.env, folder_ / "stderr");
    EXPECT_EQ(program.wait(), c.exit_code) << c.what;
    std::vector<std::string> lines;
    std::istringstream text(program.errors());
    for (std::string line; std::getline(text, line);) {
      auto cut = line.find("] ");
      lines.push_back(cut == std::string::npos ? line : line.substr(cut + 2));
    }
    EXPECT_EQ(lines, c.stderr_lines) << c.what;
    if (!c.log_file_text.empty()) {
      const std::string logged = read_file(log_file);
      EXPECT_NE(logged.find("ERROR quorvella_windows] " + c.log_file_text), std::string::npos) << logged;
    }
  }
}

TEST_F(Executable, AFaceFileOfNoKnownFormatEndsWithAnError) {
  window::testing::PrivateDisplay display;
  ASSERT_TRUE(display.ok());
  const std::string picture = (folder_ / "face.png").string();
  std::ofstream(picture) << "not a face";
  Program program({picture}, env(), folder_ / "stderr");
  EXPECT_EQ(program.wait(), 1);
  EXPECT_EQ(program.errors(), "Error: Io(Other, \"Unsupported file format: " + picture +
                                  ". Supported: .svg, .swf, .json\")\n")
      << program.errors();
}

// xdotool, waiting at most 20 s; its standard output.
std::string xdotool(const std::string& arguments) {
  const std::string command = "timeout 20 xdotool " + arguments + " 2>/dev/null";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST_F(Executable, TheSettingsDialogDrivenByTheKeyboardSavesTheFile) {
  window::testing::PrivateDisplay display;
  ASSERT_TRUE(display.ok());
  Program program({"/c"}, env(), folder_ / "stderr");

  const std::string dialog = xdotool("search --sync --onlyvisible --name '^Zemarot Settings$'");
  ASSERT_FALSE(dialog.empty()) << program.errors();
  // The dialog is shown at its first size and then fitted to its rows: keys
  // sent before that may go nowhere on a slow machine.
  bool fitted = false;
  for (int i = 0; i < 200 && !fitted; ++i) {
    fitted = xdotool("getwindowgeometry " + dialog).find("Geometry: 380x322") != std::string::npos;
    if (!fitted) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(fitted) << xdotool("getwindowgeometry " + dialog);
  xdotool("windowfocus --sync " + dialog);
  // The focus starts on "Seconds": clear it, then Tab to the size box and type
  // what is no number: Enter shows the message box.
  xdotool("key --delay 50 space Tab Tab Tab Tab Tab");
  xdotool("type --delay 50 abc");
  xdotool("key Return");
  const std::string message = xdotool("search --sync --name '^Size, % \\(50 to 100\\):$'");
  ASSERT_FALSE(message.empty()) << program.errors();
  xdotool("windowfocus --sync " + message);
  xdotool("key Return");
  // Back in the size box.
  xdotool("windowfocus --sync " + dialog);
  xdotool("key --delay 50 ctrl+a");
  xdotool("type --delay 50 75");
  xdotool("key Return");

  EXPECT_EQ(program.wait(), 0);
  EXPECT_EQ(program.errors(), "");
  const std::string saved = read_file(folder_ / "config" / "quorvella" / "settings.reg");
  ASSERT_GE(saved.size(), 2u);
  EXPECT_EQ(saved.substr(0, 2), "\xff\xfe");
  const auto* bytes = reinterpret_cast<const std::byte*>(saved.data());
  EXPECT_EQ(text::utf16_to_utf8(registry::utf16le_units({bytes + 2, saved.size() - 2})),
            "Windows Registry Editor Version 5.00\r\n"
            "\r\n"
            "[HKEY_CURRENT_USER\\Software\\Quorvella\\Zemarot]\r\n"
            "\"seconds\"=dword:00000000\r\n"
            "\"timeformat\"=\"auto\"\r\n"
            "\"size\"=dword:0000004b\r\n"
            "\r\n");
}

}  // namespace
}  // namespace quorvella
