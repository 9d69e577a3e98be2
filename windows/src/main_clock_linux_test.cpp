// The executable's clock as a user sees it on a virtual display, its time of
// day fixed with libfaketime: the screensaver full screen with the digits of
// that time, ending on input, and the preview drawn into another program's
// window, ending with that window.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "tests/support/element_gpu.h"
#include "tests/support/executable.h"
#include "tests/support/face_geometry.h"
#include "tests/support/zemarot.h"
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
constexpr std::uint32_t kShown[4] = {2, 1, 3, 6};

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
// built-in face at its defaults, sized to the rectangle, does not at the
// fake start's hours and minutes: one line per wrong probe; empty when all
// agree. The probes: every bar of the four large digits lit or faint, the
// A/P place empty (24 hours), the colon lit, the corners the background.
std::string clock_differs(Display* x, int left, int top, PixelSize size) {
  static const PreparedFace face = builtin_face(TimeFormat::Hours24);
  const FaceGeometry geometry = FaceGeometry::of(face.text, size, 0.9f);
  const std::vector<std::uint32_t> pixels =
      window::testing::screen_pixels(x, left, top, int(size.width), int(size.height));
  if (pixels.size() != std::size_t(size.width) * size.height) return "no screenshot";
  const zemarot::Rgba ground{0, 0, 0, 255};
  std::string differs;
  auto probe = [&](float fx, float fy, const zemarot::Rgba& want, const std::string& what) {
    const std::uint32_t word = pixels[std::size_t(fy) * size.width + std::size_t(fx)];
    const zemarot::Rgba got{std::uint8_t(word >> 16), std::uint8_t(word >> 8), std::uint8_t(word), 255};
    if (const testing::AssertionResult same = near(got, want, 3); !same) differs += what + ": " + same.message() + "\n";
  };
  constexpr std::size_t kProbed[] = {0, 1, 2, 3, zemarot::kAmPm};  // the large digits and the letter
  for (std::size_t p : kProbed) {
    const zemarot::Place& place = zemarot::kPlaces[p];
    const std::optional<DrawingPoint> marker = zemarot::marker_of(face.metadata, place.id);
    if (!marker) return fmt::format("no marker for {}", place.id);
    for (std::size_t b = 0; b < std::size(zemarot::kBars); ++b) {
      const auto [fx, fy] = geometry.to_window(zemarot::bar_point(*marker, place, zemarot::kBars[b]));
      const zemarot::Rgba want = p == zemarot::kAmPm             ? ground
                                 : zemarot::lit(p, b, kShown[p]) ? zemarot::kLit
                                                                 : zemarot::kFaint;
      probe(fx, fy, want, fmt::format("{} bar {}", place.id, b));
    }
  }
  // The colon's dots, in the drawing's coordinates (its viewBox starts at -30).
  for (DrawingPoint dot : {DrawingPoint{338.5f, 90}, DrawingPoint{331.5f, 190}}) {
    const auto [fx, fy] = geometry.to_window(dot);
    probe(fx, fy, zemarot::kLit, "colon");
  }
  const float right = float(size.width - 1), bottom = float(size.height - 1);
  for (const auto& [fx, fy] : {std::pair{0.f, 0.f}, {right, 0.f}, {0.f, bottom}, {right, bottom}}) {
    probe(fx, fy, ground, fmt::format("corner {} {}", fx, fy));
  }
  return differs;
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

}  // namespace
}  // namespace quorvella
