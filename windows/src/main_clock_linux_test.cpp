// The executable's clock as a user sees it on a virtual display, its time of
// day fixed with libfaketime: the screensaver full screen with the digits of
// that time, ending on input, and the preview drawn into another program's
// window, ending with that window.
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "builtin_face.h"
#include "view.h"
#include "tests/support/clock_probe.h"
#include "tests/support/element_gpu.h"
#include "tests/support/executable.h"
#include "platform/window/test_display.h"

namespace quorvella {
namespace {

using namespace std::chrono_literals;
using window::testing::kScreenHeight;
using window::testing::kScreenWidth;

// The wall clock of every run starts at this time (UTC) and runs on: the
// clock must show it before the minute is over. The monotonic clock, on
// which the view waits, is left alone.
constexpr const char* kFakeStart = "2021-03-04 21:36:00";
constexpr auto kWithinTheMinute = std::chrono::seconds(50);
constexpr std::array<std::uint32_t, 4> kShown = {2, 1, 3, 6};

// The executable's environment with that wall clock, in UTC and a 24-hour
// locale, its App's lines logged.
Environment faked(Environment env) {
  env["LD_PRELOAD"] = "/usr/$LIB/faketime/libfaketimeMT.so.1";
  env["FAKETIME"] = fmt::format("@{}", kFakeStart);
  env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1";
  env["TZ"] = "UTC";
  env["LC_ALL"] = "C.UTF-8";
  env["QUORVELLA_LOG"] = "quorvella_core::app=info";
  // The address sanitizer's runtime comes after the preloaded library.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  return env;
}

// What the screen's rectangle at (left, top) of that size shows that the
// built-in face does not at the fake start's hours and minutes.
std::string clock_differs(Display* x, int left, int top, PixelSize size) {
  return clock_differs(window::testing::screen_pixels(x, left, top, int(size.width), int(size.height)), size,
                       kShown);
}

// Waits until the clock shows in the rectangle, or the program ends, or the
// minute is nearly over; the last differences (empty once it shows).
std::string wait_for_clock(Display* x, Program& program, int left, int top, PixelSize size) {
  const auto give_up = std::chrono::steady_clock::now() + kWithinTheMinute;
  std::string differs = "not looked at";
  while (std::chrono::steady_clock::now() < give_up) {
    differs = clock_differs(x, left, top, size);
    if (differs.empty()) break;
    if (program.ended_within(200ms)) return "the program ended\n" + differs;
  }
  return differs;
}

// The top-level window of that name, or 0.
::Window top_level(Display* x, const char* name) {
  ::Window root = 0, parent = 0, found = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count) == 0) return 0;
  for (unsigned i = 0; i < count && found == 0; ++i) {
    char* title = nullptr;
    if (XFetchName(x, children[i], &title) != 0 && title != nullptr) {
      if (std::string_view(title) == name) found = children[i];
      XFree(title);
    }
  }
  if (children != nullptr) XFree(children);
  return found;
}

bool mentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The pointer's position on the screen.
std::pair<int, int> pointer(Display* x) {
  ::Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(x, DefaultRootWindow(x), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return {rx, ry};
}

// Without an argument: the built-in face full screen showing the time of
// day; input that does not count leaves it running, input that counts ends
// it with exit code 0. Its log stays on the error stream when the log file
// cannot be made.
TEST_F(Executable, TheScreensaverShowsItsTimeFullScreenAndEndsOnInput) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/faketime")) << "faketime is missing: scripts/deps.sh installs it";
  window::testing::PrivateDisplay display;
  ASSERT_TRUE(display.ok()) << "no Xvfb";
  Display* x = display.x();
  const std::string missing_log = (folder_ / "missing" / "run.log").string();

  struct Case {
    const char* what;
    Environment env;
    std::function<void(int px, int py)> ignored;  // input that leaves it running
    std::function<void(int px, int py)> ends;     // input that ends it
    const char* reason;
  };
  const Case cases[] = {
      {"a key press, its log file in a missing folder",
       faked(env({{"QUORVELLA_LOG_FILE", missing_log}})),
       nullptr,
       [x](int, int) {
         window::testing::key(x, XK_space, true);
         window::testing::key(x, XK_space, false);
       },
       "Exiting: key pressed"},
      // The first cursor position is where the pointer was when the window
      // came, or the first move: the moves of at most 10 pixels are at most
      // 10 from either, the last is more than 10 from both.
      {"a mouse move of more than 10 pixels",
       faked(env()),
       [x](int px, int py) {
         window::testing::move_pointer(x, px + 3, py + 4);
         window::testing::move_pointer(x, px + 6, py + 8);
       },
       [x](int px, int py) { window::testing::move_pointer(x, px + 12, py + 16); },
       "Exiting: mouse moved"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [px, py] = pointer(x);
    Program program = run({}, c.env);
    const std::string differs = wait_for_clock(x, program, 0, 0, {kScreenWidth, kScreenHeight});
    ASSERT_EQ(differs, "") << program.errors();
    const ::Window clock = top_level(x, "Quorvella");
    ASSERT_NE(clock, 0u);
    const window::testing::Geometry g = window::testing::geometry(x, clock);
    EXPECT_EQ(g.map_state, IsViewable);
    EXPECT_EQ(std::vector({g.x, g.y, g.width, g.height}), std::vector({0, 0, kScreenWidth, kScreenHeight}));

    XSetInputFocus(x, clock, RevertToPointerRoot, CurrentTime);
    XSync(x, False);
    if (c.ignored) {
      c.ignored(px, py);
      EXPECT_EQ(program.ended_within(1500ms), std::nullopt) << program.errors();
    }
    c.ends(px, py);
    EXPECT_EQ(program.wait(), 0);
    const std::string errors = program.errors();
    EXPECT_TRUE(mentions(errors, c.reason)) << errors;
    if (c.env.at("QUORVELLA_LOG_FILE")) {
      EXPECT_TRUE(mentions(errors, fmt::format("Cannot open log file {}: No such file or directory", missing_log)))
          << errors;
    }
  }
}

// The names of the process's threads.
std::vector<std::string> thread_names(pid_t pid) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), error)) {
    std::string name = read_file(task.path() / "comm");
    if (!name.empty() && name.back() == '\n') name.pop_back();
    names.push_back(name);
  }
  return names;
}

// Mesa's software driver draws with two threads of its own, not one per
// core, unless the user chose how many; the log says which.
TEST_F(Executable, TheSoftwareDriverDrawsWithTwoThreadsUnlessTheUserChose) {
  window::testing::PrivateDisplay display;
  ASSERT_TRUE(display.ok()) << "no Xvfb";
  struct Case {
    std::optional<std::string> chosen;
    std::set<std::string> threads;
    const char* logged;
  };
  const Case cases[] = {
      {std::nullopt, {"llvmpipe-0", "llvmpipe-1"}, "Software GL driver threads: 2 (LP_NUM_THREADS)"},
      {"3", {"llvmpipe-0", "llvmpipe-1", "llvmpipe-2"}, "Software GL driver threads: 3 (LP_NUM_THREADS as set)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen.value_or("not chosen"));
    Program program = run({"/p", "0"}, env({{"LP_NUM_THREADS", c.chosen},
                                            {"QUORVELLA_LOG", "quorvella_platform::window=debug,quorvella_core::view=info"}}));
    const auto give_up = std::chrono::steady_clock::now() + 30s;
    while (!mentions(program.errors(), "First frame rendered") && std::chrono::steady_clock::now() < give_up) {
      if (program.ended_within(100ms)) break;
    }
    ASSERT_TRUE(mentions(program.errors(), "First frame rendered")) << program.errors();
    std::set<std::string> threads;
    for (const std::string& name : thread_names(program.pid()))
      if (name.starts_with("llvmpipe")) threads.insert(name);
    EXPECT_EQ(threads, c.threads);
    EXPECT_TRUE(mentions(program.errors(), c.logged)) << program.errors();
  }
}

// "/p" with the id of another program's window: the clock fills that
// window, ignores input, and ends when the window is destroyed.
TEST_F(Executable, ThePreviewDrawsIntoAnotherProgramsWindowAndEndsWithIt) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/faketime")) << "faketime is missing: scripts/deps.sh installs it";
  window::testing::PrivateDisplay display;
  ASSERT_TRUE(display.ok()) << "no Xvfb";
  Display* x = display.x();
  constexpr int kLeft = 50, kTop = 60;
  const PixelSize size{480, 270};
  const ::Window host =
      XCreateSimpleWindow(x, DefaultRootWindow(x), kLeft, kTop, size.width, size.height, 0, 0, 0x203040);
  XMapWindow(x, host);
  XSync(x, False);

  Program program = run({"/p", std::to_string(host)}, faked(env()));
  const std::string differs = wait_for_clock(x, program, kLeft, kTop, size);
  ASSERT_EQ(differs, "") << program.errors();

  window::testing::move_pointer(x, kLeft + 10, kTop + 10);
  window::testing::move_pointer(x, kLeft + 200, kTop + 150);
  window::testing::click(x, Button1);
  window::testing::key(x, XK_space, true);
  window::testing::key(x, XK_space, false);
  EXPECT_EQ(program.ended_within(1500ms), std::nullopt) << program.errors();

  XDestroyWindow(x, host);
  XSync(x, False);
  EXPECT_EQ(program.wait(), 0);
  EXPECT_TRUE(mentions(program.errors(), "Window closed")) << program.errors();
  EXPECT_FALSE(mentions(program.errors(), "Exiting")) << program.errors();
}


// The built-in face with `rects` small rectangles behind its colon: a face
// whose text takes seconds to read, cut and draw.
std::string face_of_rectangles(std::size_t rects) {
  std::string face(BUILTIN_FACE_SVG);
  std::string noise = "<g fill=\"#101418\">\n";
  for (std::size_t i = 0; i < rects; ++i) {
    noise += fmt::format("<rect x=\"{:.2f}\" y=\"{:.2f}\" width=\"1.5\" height=\"1.5\" rx=\"0.2\"/>\n",
                         double(i * 731 % 84000) / 100 - 29, 226 + double(i % 97) / 5);
  }
  noise += "</g>\n";
  face.insert(face.find("<!-- The colon"), noise);
  return face;
}

// A face that is large but within the limit: its window shows while the face
// is still being read, and a key ends it then; a face past the limit is not
// read, and the message view says why.
TEST_F(Executable, ABigFaceShowsItsWindowAtOnceAndEndsOnInput) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the thread sanitizer slows the window's start many times more than the face's reading";
#endif
  window::testing::PrivateDisplay display;
  ASSERT_TRUE(display.ok()) << "no Xvfb";
  Display* x = display.x();
  // Windows come and go while the program starts: looking at one that has
  // just gone is no failure.
  struct IgnoredXErrors {
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    ~IgnoredXErrors() { XSetErrorHandler(previous); }
  } ignored;
  struct Case {
    const char* what;
    std::size_t rects;
    const char* logged;  // once the window shows
    bool reading;        // the face is still being read then
  };
  const Case cases[] = {
      {"7 MB of rectangles", 7'000'000 / 62, "Loading SVG file: ", true},
      {"past the limit", kMaxFaceBytes / 50,
       "Face too large, showing a message instead of the clock: big.svg has ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::filesystem::path face = folder_ / "big.svg";
    std::ofstream(face) << face_of_rectangles(c.rects);
    // Where no GL context is made, the address sanitizer's fast unwinder
    // loses the stack of a block that the GL library, unloaded by then,
    // keeps; the slow one (too slow for the clock's start) finds it in the
    // suppressed system libraries.
    const char* asan = std::getenv("ASAN_OPTIONS");
    Program program = run(
        {face.string()},
        env({{"QUORVELLA_LOG", "info"},
             {"ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + (c.reading ? "" : ":fast_unwind_on_malloc=0")}}));
    // From the App's start, which its first line marks.
    auto started = std::chrono::steady_clock::now() + 30s;
    for (auto give_up = started; std::chrono::steady_clock::now() < give_up;) {
      if (mentions(program.errors(), "Update interval: ")) {
        started = std::chrono::steady_clock::now();
        break;
      }
      ASSERT_EQ(program.ended_within(10ms), std::nullopt) << program.errors();
    }
    ::Window clock = 0;
    while (std::chrono::steady_clock::now() < started + 30s) {
      clock = top_level(x, "Quorvella");
      if (clock != 0 && window::testing::geometry(x, clock).map_state == IsViewable) break;
      clock = 0;
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(clock, 0u) << "no window within 30 s of the start\n" << program.errors();
    EXPECT_TRUE(mentions(program.errors(), c.logged)) << program.errors();
    // The key once the event loop runs (the start's last line marks it).
    for (auto give_up = std::chrono::steady_clock::now() + 30s;
         !mentions(program.errors(), "Resume: total") && std::chrono::steady_clock::now() < give_up;) {
      ASSERT_EQ(program.ended_within(10ms), std::nullopt) << program.errors();
    }
    if (c.reading) {
      EXPECT_FALSE(mentions(program.errors(), "First frame rendered")) << "the face was read at once";
    }

    XSetInputFocus(x, clock, RevertToPointerRoot, CurrentTime);
    window::testing::key(x, XK_space, true);
    window::testing::key(x, XK_space, false);
    // The key is answered at once; the end then takes what the teardown takes
    // (the address sanitizer's leak check walks the big face's heap).
    const auto key_pressed = std::chrono::steady_clock::now();
    while (!mentions(program.errors(), "Exiting: key pressed") &&
           std::chrono::steady_clock::now() < key_pressed + 2s && !program.ended_within(10ms)) {
    }
    EXPECT_TRUE(mentions(program.errors(), "Exiting: key pressed")) << "the key was not answered within 2 s\n"
                                                                    << program.errors();
    EXPECT_EQ(program.ended_within(30s), std::optional(0)) << program.errors();
  }
}

}  // namespace
}  // namespace quorvella
