// The App in a real window on a display without OpenGL, as on a computer
// without graphics: the message view takes the clock's place.
#include <time.h>

#include <algorithm>
#include <cstdio>

#include "app.h"
#include "builtin_face.h"
#include "renderer/svg/renderer.h"
#include "tests/support/captured_log.h"
#include "tests/support/element_gpu.h"
#include "tests/support/face_geometry.h"
#include "tests/support/zemarot.h"
#include "platform/window/test_display.h"

namespace quorvella {
namespace {

using namespace std::chrono_literals;
using window::Clock;

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Forwards the loop's callbacks to the App.
struct AppDriver : window::ApplicationHandler {
  explicit AppDriver(App& app) : app(app) {}

  void on_resume(window::ActiveEventLoop& loop) override { app.on_resume(loop); }
  void on_window_event(window::ActiveEventLoop& loop, window::WindowId id, const window::WindowEvent& e) override {
    app.on_window_event(loop, id, e);
  }
  // Keeps the wait the App set, unless `instant` comes first.
  static void wake_by(window::ActiveEventLoop& loop, Clock::time_point instant) {
    const std::optional<Clock::time_point> wait = loop.control_flow().wait_until;
    loop.set_control_flow(window::ControlFlow::wait_until_instant(wait ? std::min(*wait, instant) : instant));
  }

  App& app;
};

// Once the App's window has been up for a while, takes a screenshot,
// measures the processor time over some ticks, then types a key.
struct Driver final : AppDriver {
  enum class Stage { Starting, Measuring, Typed };

  Driver(App& app, Display* x) : AppDriver(app), x(x) {}

  void on_idle(window::ActiveEventLoop& loop) override {
    app.on_idle(loop);
    const Clock::time_point now = Clock::now();
    if (now > give_up) {
      ADD_FAILURE() << "the App did not end";
      loop.exit();
      return;
    }
    if (!app.shown() || !app.window()) return;
    if (!shown_at) shown_at = now;
    if (stage == Stage::Starting && now >= *shown_at + kSettle) {
      const window::testing::Geometry g = window::testing::geometry(x, window::testing::x_window(*app.window()));
      left = g.x;
      top = g.y;
      pixels = window::testing::screen_pixels(x, g.x, g.y, 800, 600);
      stage = Stage::Measuring;
      measure_from = now;
      cpu_from = cpu_seconds();
    } else if (stage == Stage::Measuring && now >= measure_from + kMeasured) {
      percent = 100.0 * (cpu_seconds() - cpu_from) / std::chrono::duration<double>(now - measure_from).count();
      stage = Stage::Typed;
      XSetInputFocus(x, window::testing::x_window(*app.window()), RevertToParent, CurrentTime);
      window::testing::key(x, XK_space, true);
      window::testing::key(x, XK_space, false);
    }
    wake_by(loop, stage == Stage::Starting    ? *shown_at + kSettle
                  : stage == Stage::Measuring ? measure_from + kMeasured
                                              : give_up);
  }

  static constexpr std::chrono::milliseconds kSettle{1500};
  static constexpr std::chrono::seconds kMeasured{3};
  Display* x;
  Clock::time_point give_up = Clock::now() + 30s;
  std::optional<Clock::time_point> shown_at;
  Stage stage = Stage::Starting;
  Clock::time_point measure_from;
  double cpu_from = 0;
  double percent = -1;
  int left = 0;
  int top = 0;
  std::vector<std::uint32_t> pixels;
};

bool is_blue(std::uint32_t word) {
  const int r = word >> 16 & 0xff;
  const int b = word & 0xff;
  return b > 128 && b > r + 40;
}
bool is_light(std::uint32_t word) { return (word >> 16 & 0xff) > 0x90 && (word & 0xff) > 0x90; }

TEST(AppWindowTest, WithoutOpenGlTheMessageViewShowsUntilAKey) {
  window::testing::PrivateDisplay display({"-extension", "GLX"});
  ASSERT_TRUE(display.ok()) << "no Xvfb";
  auto loop = window::EventLoop::create();
  ASSERT_TRUE(loop.ok()) << loop.error().message;
  App app = App::from_svg(BUILTIN_FACE_SVG, 1000);
  app.exit_on_input = true;
  Driver driver(app, display.x());
  CapturedLog log("quorvella_core::app=info,quorvella_core::view=error");
  const Status ran = loop->run(driver);
  const std::vector<std::string> lines = log.messages();
  ASSERT_TRUE(ran.ok()) << ran.error().message;

  auto logged = [&](std::string_view prefix) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(prefix); });
  };
  EXPECT_TRUE(logged("No GPU, showing a message instead of the clock: Failed to create surface: "))
      << ::testing::PrintToString(lines);
  EXPECT_TRUE(logged("Exiting: key pressed")) << ::testing::PrintToString(lines);

  ASSERT_EQ(driver.pixels.size(), 800u * 600u);
  auto count = [&](int x0, int y0, int x1, int y1, bool (*test)(std::uint32_t)) {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) n += test(driver.pixels[static_cast<std::size_t>(y) * 800 + x]) ? 1 : 0;
    }
    return n;
  };
  // The logo, 120 pixels a side, stands on the vertical centre; the title's
  // baseline lies 2.2 title sizes (19.2 pixels) below it.
  EXPECT_GT(count(370, 210, 430, 270, is_blue), 400) << "the logo's centre";
  EXPECT_GT(count(100, 330, 700, 343, is_light), 300) << "the title";
  EXPECT_EQ(count(0, 0, 800, 170, is_light) + count(0, 0, 800, 170, is_blue), 0) << "black above the logo";
  EXPECT_EQ(driver.pixels.front(), 0u);
  EXPECT_EQ(driver.pixels.back(), 0u);

  std::printf("with the message view up, the process used %.3f %% of a core over %lld s\n", driver.percent,
              static_cast<long long>(Driver::kMeasured.count()));
  EXPECT_GE(driver.percent, 0.0);
  // The figure itself is measured, not asserted (it is about 0.1 % here); a loop
  // that does not sleep between ticks would take most of a core.
  EXPECT_LT(driver.percent, 25.0) << "the loop does not sleep between ticks";
}

// Drives the App with the built-in face: once the clock shows, takes a
// screenshot, then hides the window and shows it again (what it showed is
// lost then) and takes another; then ends the loop.
struct ClockDriver final : AppDriver {
  enum class Stage { Starting, Hidden, Shown, Done };

  ClockDriver(App& app, Display* x) : AppDriver(app), x(x) {}

  void on_idle(window::ActiveEventLoop& loop) override {
    app.on_idle(loop);
    const Clock::time_point now = Clock::now();
    if (now > give_up) {
      ADD_FAILURE() << "the clock did not show";
      loop.exit();
      return;
    }
    const bool clock_up = app.shown() && app.view() && app.view()->renderer() != nullptr;
    if (!clock_up) return;
    if (!next) next = now + kSettle;
    if (now >= *next) {
      const ::Window native = window::testing::x_window(*app.window());
      if (stage == Stage::Starting) {
        first = shot();
        XUnmapWindow(x, native);
        XSync(x, False);
        stage = Stage::Hidden;
      } else if (stage == Stage::Hidden) {
        XMapWindow(x, native);
        XSync(x, False);
        stage = Stage::Shown;
      } else if (stage == Stage::Shown) {
        again = shot();
        stage = Stage::Done;
        loop.exit();
        return;
      }
      next = now + kSettle;
    }
    wake_by(loop, *next);
  }

  std::vector<std::uint32_t> shot() const {
    const window::testing::Geometry g = window::testing::geometry(x, window::testing::x_window(*app.window()));
    return window::testing::screen_pixels(x, g.x, g.y, 800, 600);
  }

  static constexpr std::chrono::milliseconds kSettle{400};
  Display* x;
  Clock::time_point give_up = Clock::now() + 30s;
  std::optional<Clock::time_point> next;
  Stage stage = Stage::Starting;
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> again;
};

// The built-in face in a real window shows the time of day its clock gives,
// and shows it again at once when the window was hidden and shown, long
// before the next tick (a minute away).
TEST(AppWindowTest, TheBuiltInFaceShowsTheGivenTime) {
  window::testing::PrivateDisplay display;
  ASSERT_TRUE(display.ok()) << "no Xvfb";
  auto loop = window::EventLoop::create();
  ASSERT_TRUE(loop.ok()) << loop.error().message;
  Clocks clocks = Clocks::system();
  clocks.local = [](WallTime) { return TimeOfDay{9, 41, 27, 0}; };
  const OptionMap options{{"timeformat", TimeFormat::Hours12}, {"seconds", true}};
  App app(FaceSource{FaceSource::Text{std::string(BUILTIN_FACE_SVG)}, FaceFormat::Svg}, 60000, clocks);
  app.set_options(options);
  ClockDriver driver(app, display.x());
  const Status ran = loop->run(driver);
  ASSERT_TRUE(ran.ok()) << ran.error().message;
  ASSERT_EQ(driver.stage, ClockDriver::Stage::Done);
  ASSERT_NE(dynamic_cast<const SvgRenderer*>(app.view()->renderer()), nullptr) << "the clock, not the message";

  const PreparedFace face = prepare_face(BUILTIN_FACE_SVG, options);
  const FaceGeometry geometry = FaceGeometry::of(face.text, {800, 600}, 0.9f);
  const std::uint32_t shown[] = {0, 9, 4, 1, 2, 7, 0};  // 09:41:27 A
  for (const auto* pixels : {&driver.first, &driver.again}) {
    SCOPED_TRACE(pixels == &driver.first ? "first shown" : "shown again");
    ASSERT_EQ(pixels->size(), 800u * 600u);
    for (std::size_t p = 0; p < std::size(zemarot::kPlaces); ++p) {
      const std::optional<DrawingPoint> marker = zemarot::marker_of(face.metadata, zemarot::kPlaces[p].id);
      ASSERT_TRUE(marker.has_value());
      for (std::size_t b = 0; b < std::size(zemarot::kBars); ++b) {
        const auto [x, y] = geometry.to_window(zemarot::bar_point(*marker, zemarot::kPlaces[p], zemarot::kBars[b]));
        const std::uint32_t word = (*pixels)[std::size_t(y) * 800 + std::size_t(x)];
        const Rgba got{std::uint8_t(word >> 16), std::uint8_t(word >> 8), std::uint8_t(word), 255};
        const Rgba want = zemarot::lit(p, b, shown[p]) ? zemarot::kLit : zemarot::kFaint;
        EXPECT_TRUE(near(got, want, 3)) << zemarot::kPlaces[p].id << ", bar " << b;
      }
    }
  }
}

}  // namespace
}  // namespace quorvella
