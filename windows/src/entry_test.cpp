/*
 * Drives run_main through a Fixture that pairs a FakeClock, which records each ClockRuntime call
 * as a line of text, with an in-memory registry, a scripted dialog toolkit and a system hour
 * format that counts how often it is asked. Table-driven cases build a fresh Fixture each, run one
 * argument list, then compare the recorded calls, captured log messages, exit code, error and
 * stored or assembled options. The mode test creates real temporary files and folders so face
 * detection by existence is exercised, and removes them at the end.
 */
#include "entry.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "builtin_face.h"
#include "platform/dialog/fake_toolkit.h"
#include "platform/registry/memory_registry.h"
#include "settings_store.h"
#include "tests/support/captured_log.h"

namespace quorvella {
namespace {

// Records what the modes ask of the clock, one line per call.
class FakeClock final : public ClockRuntime {
 public:
  std::vector<std::string> calls;
  // Each set message makes the matching call fail after it is recorded, so the failing step still
  // shows in calls.
  std::optional<std::string> loop_error;
  std::optional<std::string> path_error;
  std::optional<std::string> run_error;
  // client_size answers from this map; a missing handle fails with "BadWindow", which preview mode
  // logs as an invalid handle.
  std::map<window::NativeHandle, window::PhysicalSize> windows;
  OptionMap options;

  Status create_event_loop() override {
    calls.push_back("loop");
    if (loop_error) return fail(*loop_error);
    return {};
  }
  Status create_app_from_svg(std::string svg, std::uint32_t interval_ms) override {
    // Records only whether the SVG is the built-in one, keeping the expected lines short.
    calls.push_back(fmt::format("svg {} {}", svg == BUILTIN_FACE_SVG ? "builtin" : "other", interval_ms));
    return {};
  }
  Status create_app_from_path(const std::string& path, std::uint32_t interval_ms) override {
    calls.push_back(fmt::format("path {} {}", path, interval_ms));
    if (path_error) return fail(*path_error);
    return {};
  }
  void set_options(OptionMap map) override {
    calls.push_back("options");
    options = std::move(map);
  }
  void set_preview_target(window::NativeHandle parent, window::PhysicalSize client) override {
    calls.push_back(fmt::format("preview {} {}x{}", parent, client.width, client.height));
  }
  void set_full_screen(bool on) override { calls.push_back(fmt::format("full screen {}", on)); }
  void set_exit_on_input(bool on) override { calls.push_back(fmt::format("exit on input {}", on)); }
  void hide_cursor() override { calls.push_back("hide cursor"); }
  Result<window::PhysicalSize> client_size(window::NativeHandle handle) override {
    auto found = windows.find(handle);
    if (found == windows.end()) return fail("BadWindow");
    return found->second;
  }
  Status run() override {
    calls.push_back("run");
    if (run_error) return fail(*run_error);
    return {};
  }
};

struct Fixture {
  registry::MemoryRegistry registry;
  dialog::FakeToolkit toolkit;
  FakeClock clock;
  int system_asked = 0;
  // The lambda holds this and frontend refers to members, so a Fixture must stay where it is
  // built; each case makes a new one. Returning Hours12 is what an Auto hour format turns into.
  Frontend frontend{registry, toolkit, clock, [this] {
                      ++system_asked;
                      return TimeFormat::Hours12;
                    }};

  MainOutcome run(std::vector<std::string> arguments) { return run_main(arguments, frontend); }
};

// A preview records no cursor or flag calls; kPreviewWindow is that run when no target could be
// set.
const std::vector<std::string> kScreensaver = {
    "loop", "svg builtin 1000", "options", "hide cursor", "full screen true", "exit on input true", "run"};
const std::vector<std::string> kPreviewWindow = {"loop", "svg builtin 1000", "options", "run"};

TEST(CommandLine, ChoosesTheModeByTheFirstArgument) {
  // The process id keeps this folder apart from other runs of the test.
  const auto folder = std::filesystem::temp_directory_path() / fmt::format("entry-{}", ::getpid());
  std::filesystem::create_directories(folder);
  // A .png ending is no face suffix, so only its existence makes it a face file.
  const std::string picture = (folder / "face.png").string();
  std::ofstream(picture) << "png";
  // Arguments are UTF-8, whatever the system's own encoding of paths.
  const std::u8string unicode = (folder / u8"Z\u00fcrich \u2603").u8string();
  std::filesystem::create_directories(std::filesystem::path(unicode));
  // The u8string bytes are copied unchanged into the std::string that run_main receives.
  const std::string unicode_folder(unicode.begin(), unicode.end());
  auto face = [](const std::string& path) {
    return std::vector<std::string>{"loop", fmt::format("path {} 1000", path), "options", "hide cursor",
                                    "full screen true", "exit on input true", "run"};
  };
  auto preview = [](const char* target) {
    return std::vector<std::string>{"loop", "svg builtin 1000", "options", target, "run"};
  };
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> calls;
    std::vector<std::string> log;
    int exit_code = 0;
  };
  // Notable rows: "Face.SVG" misses the case-sensitive suffix and does not exist, so the built-in
  // face runs; ".svg" is exactly four bytes and counts; "-P:7" matches by mode word ignoring case
  // and takes "+42"; " 123 " trims to 123, which has no window, and the log shows the untrimmed
  // argument; "0" parses but names no window.
  const Case cases[] = {
      {{}, kScreensaver, {}},
      {{"/s"}, kScreensaver, {}},
      {{"/S"}, kScreensaver, {}},
      {{"-s"}, kScreensaver, {}},
      {{"/s:0"}, kScreensaver, {}},
      {{"/s:123"}, kScreensaver, {}},
      {{"/x"}, kScreensaver, {}},
      {{"/sx"}, kScreensaver, {}},
      {{"C:\\clocks\\Face.SVG"}, kScreensaver, {}},
      {{"face.sv"}, kScreensaver, {}},
      {{"x.svg"}, face("x.svg"), {}},
      {{".svg"}, face(".svg"), {}},
      {{"movie.swf", "--size", "60"}, face("movie.swf"), {}},
      {{folder.string()}, face(folder.string()), {}},
      {{picture}, face(picture), {}},
      {{unicode_folder}, face(unicode_folder), {}},
      {{"/p", "42"}, preview("preview 42 640x480"), {}},
      {{"-P:7", "+42"}, preview("preview 42 640x480"), {}},
      {{"/p", "\t42 "}, preview("preview 42 640x480"), {}},
      {{"/p", "9"}, preview("preview 9 1x1"), {}},
      {{"/p", "18446744073709551615"}, preview("preview 18446744073709551615 1x30"), {}},
      {{"/p", "0"}, kPreviewWindow, {"Invalid preview window handle: 0"}},
      {{"/p", "abc"}, kPreviewWindow, {"Invalid preview window handle: abc"}},
      {{"/p", " 123 "}, kPreviewWindow, {"Invalid preview window handle:  123 "}},
      {{"/p", "-42"}, kPreviewWindow, {"Invalid preview window handle: -42"}},
      {{"/p", "+"}, kPreviewWindow, {"Invalid preview window handle: +"}},
      {{"/p", "4 2"}, kPreviewWindow, {"Invalid preview window handle: 4 2"}},
      {{"/p", "18446744073709551616"}, kPreviewWindow, {"Invalid preview window handle: 18446744073709551616"}},
      {{"/p"}, {}, {"Preview mode requires window handle"}, 1},
      {{"-p:5"}, {}, {"Preview mode requires window handle"}, 1},
  };
  for (const Case& c : cases) {
    Fixture f;
    // Window 9 of size 0x0 and the largest handle of size 0x30 exercise raising each zero
    // dimension to 1.
    f.clock.windows = {{42, {640, 480}}, {9, {0, 0}}, {18446744073709551615u, {0, 30}}};
    CapturedLog log("warn");
    MainOutcome outcome = f.run(c.arguments);
    const std::string what = fmt::format("{}", fmt::join(c.arguments, " "));
    EXPECT_EQ(f.clock.calls, c.calls) << what;
    EXPECT_EQ(log.messages(), c.log) << what;
    EXPECT_EQ(outcome.exit_code, c.exit_code) << what;
    // Even the exit code 1 of a missing handle carries no MainError.
    EXPECT_FALSE(outcome.error) << what;
  }
  std::filesystem::remove_all(folder);
}

TEST(CommandLine, ErrorsOfTheClockEndWithCodeOne) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    std::function<void(FakeClock&)> plant;
    MainError::Kind kind;
    const char* message;
    std::string debug;
    std::vector<std::string> calls;
  };
  // The loop error stops before any App is made, the path error stops before options, and the run
  // error comes after the whole screensaver sequence. The debug text escapes quotes inside the
  // message.
  const Case cases[] = {
      {"no event loop", {"/s"}, [](FakeClock& c) { c.loop_error = "No display"; },
       MainError::Kind::EventLoop, "No display", "EventLoop(\"No display\")", {"loop"}},
      {"no event loop for a face", {"a.svg"}, [](FakeClock& c) { c.loop_error = "No display"; },
       MainError::Kind::EventLoop, "No display", "EventLoop(\"No display\")", {"loop"}},
      {"a face of no known format", {"a.svg"}, [](FakeClock& c) { c.path_error = "Unsupported \"png\""; },
       MainError::Kind::Io, "Unsupported \"png\"", "Io(Other, \"Unsupported \\\"png\\\"\")", {"loop", "path a.svg 1000"}},
      {"the loop fails", {}, [](FakeClock& c) { c.run_error = "poll failed"; },
       MainError::Kind::EventLoop, "poll failed", "EventLoop(\"poll failed\")", kScreensaver},
  };
  for (const Case& c : cases) {
    Fixture f;
    c.plant(f.clock);
    MainOutcome outcome = f.run(c.arguments);
    EXPECT_EQ(outcome.exit_code, 1) << c.what;
    ASSERT_TRUE(outcome.error) << c.what;
    EXPECT_EQ(*outcome.error, (MainError{c.kind, c.message})) << c.what;
    EXPECT_EQ(outcome.error->debug_text(), c.debug) << c.what;
    EXPECT_EQ(f.clock.calls, c.calls) << c.what;
  }
}

TEST(CommandLine, OptionsComeFromTheStoreTheOverridesAndTheDefaults) {
  struct Case {
    const char* what;
    OptionMap stored;
    std::vector<std::string> arguments;
    OptionMap options;
    int system_asked;
  };
  // The hour format is Hours12 because the fake system answer replaces an Auto value.
  const OptionMap defaults{{"backgroundcolor", Rgb{0, 0, 0}},
                           {"seconds", true},
                           {"timeformat", TimeFormat::Hours12},
                           {"color", Rgb{230, 244, 255}},
                           {"size", std::int32_t{90}}};
  // Copies the defaults and replaces or adds the given entries.
  auto with = [&](std::initializer_list<std::pair<const std::string, OptionValue>> changes) {
    OptionMap map = defaults;
    for (const auto& [name, value] : changes) map.insert_or_assign(name, value);
    return map;
  };
  // system_asked counts calls of the fake system format: 0 when a stored or given hour format is
  // not Auto, 1 when nothing sets it or "--timeformat auto" is given. "f.svg" need not exist; its
  // suffix makes it a face file, and its overrides still use the built-in table.
  const Case cases[] = {
      {"nothing stored", {}, {}, defaults, 1},
      {"stored 24-hour", {{"timeformat", TimeFormat::Hours24}}, {"/s"}, with({{"timeformat", TimeFormat::Hours24}}), 0},
      {"overrides win", {{"size", std::int32_t{60}}, {"seconds", false}}, {"/s", "--size", "75"},
       with({{"size", std::int32_t{75}}, {"seconds", false}}), 1},
      {"a face file takes the built-in table", {}, {"f.svg", "--color", "102030", "--timeformat", "24"},
       with({{"color", Rgb{16, 32, 48}}, {"timeformat", TimeFormat::Hours24}}), 0},
      {"a preview too", {{"color", Rgb{1, 2, 3}}}, {"/p", "42", "--timeformat", "auto"},
       with({{"color", Rgb{1, 2, 3}}}), 1},
  };
  for (const Case& c : cases) {
    Fixture f;
    // Window 42 lets the preview case place its target and reach run.
    f.clock.windows = {{42, {64, 48}}};
    // Settings are stored before the run so assemble_options reads them back.
    ASSERT_TRUE(save_settings(f.registry, BUILTIN_FACE_NAME, BUILTIN_OPTIONS, c.stored).ok());
    EXPECT_EQ(f.run(c.arguments).exit_code, 0) << c.what;
    EXPECT_EQ(f.clock.options, c.options) << c.what;
    EXPECT_EQ(f.system_asked, c.system_asked) << c.what;
  }
}

TEST(SettingsMode, ShowsTheStoredValuesAndSavesOnOk) {
  Fixture f;
  const std::string key = settings_key_path(BUILTIN_FACE_NAME);
  ASSERT_TRUE(save_settings(f.registry, BUILTIN_FACE_NAME, BUILTIN_OPTIONS, {{"size", std::int32_t{70}}}).ok());
  // The script runs while the dialog is open: it checks the box showing the stored size 70, types
  // a colour into another box and presses Enter to accept.
  f.toolkit.script = {[](dialog::FakeToolkit& t) {
    using Kind = dialog::FakeToolkit::Kind;
    EXPECT_EQ(t.text(t.nth(Kind::TextBox, 2)), "70");
    EXPECT_EQ(t.text(t.nth(Kind::Label, 4)), "Version 2.9.0-2");
    EXPECT_EQ(t.text(t.nth(Kind::Label, 5)), "\u00a9 2026 Quorvella");
    t.type(t.nth(Kind::TextBox, 1), "#123456");
    t.press_enter();
  }};
  // The ":3344" part is cut off by the mode word, so this is settings mode.
  MainOutcome outcome = f.run({"/c:3344"});
  EXPECT_EQ(outcome.exit_code, 0);
  // Settings mode never touches the clock.
  EXPECT_TRUE(f.clock.calls.empty());
  // The typed colour and the kept size 70 are read back from the registry.
  EXPECT_EQ(load_settings(f.registry, BUILTIN_FACE_NAME, BUILTIN_OPTIONS),
            (OptionMap{{"seconds", true},
                       {"timeformat", TimeFormat::Auto},
                       {"color", Rgb{0x12, 0x34, 0x56}},
                       {"size", std::int32_t{70}}}));
}

TEST(SettingsMode, FailuresAreLoggedAndTheExitCodeStaysZero) {
  struct Case {
    const char* what;
    std::function<void(Fixture&)> plant;
    std::vector<std::string> log;
    bool saved;
  };
  // None of these cases writes the settings key: a cancelled dialog saves nothing, a toolkit that
  // cannot initialize fails before showing, and a refused key creation fails the save.
  const Case cases[] = {
      {"cancelled", [](Fixture& f) { f.toolkit.script = {[](dialog::FakeToolkit& t) { t.press_escape(); }}; }, {},
       false},
      {"no dialog", [](Fixture& f) { f.toolkit.initialize_error = "Cannot open the display"; },
       {"Cannot show settings dialog: Cannot open the display"}, false},
      {"no saving",
       [](Fixture& f) {
         f.toolkit.script = {[](dialog::FakeToolkit& t) { t.press_enter(); }};
         // Creating the settings key is made to fail with access denied, whose system text appears
         // in the logged message.
         f.registry.fail(registry::MemoryRegistry::Operation::Create, "Software\\Quorvella\\Zemarot",
                         registry::ERROR_ACCESS_DENIED);
       },
       {"Cannot save settings: Access is denied. (os error 5)"}, false},
  };
  for (const Case& c : cases) {
    Fixture f;
    c.plant(f);
    CapturedLog log("error");
    // "-C" is matched ignoring case.
    MainOutcome outcome = f.run({"-C"});
    EXPECT_EQ(log.messages(), c.log) << c.what;
    EXPECT_EQ(outcome.exit_code, 0) << c.what;
    EXPECT_FALSE(outcome.error) << c.what;
    // has_key confirms that no failed or cancelled run left the key behind.
    EXPECT_EQ(f.registry.has_key(settings_key_path(BUILTIN_FACE_NAME)), c.saved) << c.what;
  }
}

}  // namespace
}  // namespace quorvella
