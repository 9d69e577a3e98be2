// The executable as a user runs it: exit codes and messages, and the settings
// dialog driven with the keyboard through xdotool.

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/registry/file_registry.h"
#include "platform/registry/reg_file.h"
#include "platform/text/utf.h"
#include "tests/support/executable.h"
#include "platform/window/test_display.h"

namespace quorvella {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each case runs the executable to its end and compares the exit code and every line of its error
// stream; the log-file case also checks the file's text.
TEST_F(Executable, ExitCodesAndMessages) {
  // Both the screensaver and a face file print this line when no display is set, even with another
  // video driver asked for.
  constexpr const char* kNoWindowSystem =
      "Error: EventLoop(\"Cannot start the window system: x11 not available\")";
  const std::string log_file = (folder_ / "run.log").string();
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    Environment env;
    int exit_code;
    // Compared after each line is cut after its first "] ", so a log line keeps only its message;
    // an empty list means nothing reached the error stream.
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
      // X11 alone: no other video driver shows the clock where nobody sees it.
      {"the screensaver without a display",
       {"/s"},
       env({{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}}),
       1,
       {kNoWindowSystem},
       ""},
      {"a face file without a display, another video driver asked for",
       {"face.svg"},
       env({{"DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", "offscreen"}}),
       1,
       {kNoWindowSystem},
       ""},
  };
  for (const Case& c : cases) {
    Program program = run(c.arguments, c.env);
    EXPECT_EQ(program.wait(), c.exit_code) << c.what;
    std::vector<std::string> lines;
    std::istringstream text(program.errors());
    for (std::string line; std::getline(text, line);) {
      // Lines without "] ", such as "Error: ...", are kept whole; "...] Preview mode requires
      // window handle" becomes just the message.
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

// With a display up, a file whose extension no reader knows ends with exit code 1 and one line
// naming the supported extensions.
TEST_F(Executable, AFaceFileOfNoKnownFormatEndsWithAnError) {
  window::testing::PrivateDisplay display;
  ASSERT_TRUE(display.ok());
  const std::string picture = (folder_ / "face.png").string();
  std::ofstream(picture) << "not a face";
  Program program = run({picture}, env());
  EXPECT_EQ(program.wait(), 1);
  EXPECT_EQ(program.errors(), "Error: Io(Other, \"Unsupported file format: " + picture +
                                  ". Supported: .svg, .swf, .json\")\n")
      << program.errors();
}

// xdotool, waiting at most 20 s; its standard output.
std::string xdotool(const std::string& arguments) {
  // timeout ends a hung xdotool after 20 s, and its error stream is dropped, so only what it
  // prints on success comes back.
  const std::string command = "timeout 20 xdotool " + arguments + " 2>/dev/null";
  std::string out;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    ::pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  // Trailing line feeds and blanks are removed, so a window id can be put straight into the next
  // command.
  return out;
}

// Drives the dialog with keys only: an invalid size raises a message box, a valid one saves, and
// the file holds the chosen values.
TEST_F(Executable, TheSettingsDialogDrivenByTheKeyboardSavesTheFile) {
  window::testing::PrivateDisplay display;
  ASSERT_TRUE(display.ok());
  Program program = run({"/c"}, env());

  // --sync blocks until a visible window of exactly that title exists; the result is its id, or
  // empty if none came within 20 s.
  const std::string dialog = xdotool("search --sync --onlyvisible --name '^Zemarot Settings$'");
  ASSERT_FALSE(dialog.empty()) << program.errors();
  // The dialog is shown at its first size and then fitted to its rows: keys
  // sent before that may go nowhere on a slow machine.
  bool fitted = false;
  // At most 200 looks, 50 ms apart (about 10 s), for the fitted size.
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
  // The message box is titled with the size field's label; the parentheses are escaped because
  // --name takes a regular expression.
  const std::string message = xdotool("search --sync --name '^Size, % \\(50 to 100\\):$'");
  ASSERT_FALSE(message.empty()) << program.errors();
  xdotool("windowfocus --sync " + message);
  xdotool("key Return");
  // Back in the size box.
  xdotool("windowfocus --sync " + dialog);
  // ctrl+a selects the rejected "abc" so that 75 replaces it; Enter then saves and closes the
  // dialog.
  xdotool("key --delay 50 ctrl+a");
  xdotool("type --delay 50 75");
  xdotool("key Return");

  EXPECT_EQ(program.wait(), 0);
  EXPECT_EQ(program.errors(), "");
  const std::string saved = read_file(folder_ / "config" / "quorvella" / "settings.reg");
  ASSERT_GE(saved.size(), 2u);
  // A UTF-16LE byte-order mark comes first; the rest is decoded and compared as text.
  EXPECT_EQ(saved.substr(0, 2), "\xff\xfe");
  const auto* bytes = reinterpret_cast<const std::byte*>(saved.data());
  // seconds is 0 because the space cleared it, timeformat keeps auto, and size 0x4b is the 75
  // typed.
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
