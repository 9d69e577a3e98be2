/*
 * Tests face format detection, the tick-deadline and ramp arithmetic, the clock view's drawing
 * decisions, and renderer creation's errors. The view tests use a scripted renderer and
 * preparation with fixed clocks, which record each call as a string in the fixture, so each test
 * checks the exact order of poll, resize, brightness, exposed and render calls. Creation runs
 * against a fake window that has no system window.
 */
#include "view.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "builtin_face.h"
#include "platform/window/fake_loop.h"
#include "tests/support/captured_log.h"
#include "tests/support/scripted_view.h"

namespace quorvella {
namespace {

using namespace std::chrono_literals;
using testing::FixedClocks;
using testing::ScriptedPreparation;
using testing::ScriptedRenderer;

TEST(FaceFormatTest, ByTheEndingInAnyCase) {
  struct Case {
    std::string path;
    std::optional<FaceFormat> format;
  };
  // The ending must be the whole last extension in any case, so "a.svg.txt" and "x.sv" fail and
  // ".svg" alone passes; bytes outside ASCII before an upper-case ending still match.
  const Case cases[] = {
      {"CLOCK.SVG", FaceFormat::Svg},     {"faces/a.svg", FaceFormat::Svg},   {"movie.Swf", FaceFormat::Swf},
      {"a.Json", FaceFormat::Lottie},     {"b.LOTTIE", FaceFormat::Lottie},   {".svg", FaceFormat::Svg},
      {"x.sv", std::nullopt},             {"svg", std::nullopt},              {"a.svg.txt", std::nullopt},
      {"", std::nullopt},                 {"\xc3\x89T\xc3\x89.SVG", FaceFormat::Svg},
  };
  for (const Case& c : cases) {
    Result<FaceFormat> format = face_format_from_extension(c.path);
    if (c.format) {
      ASSERT_TRUE(format.ok()) << c.path;
      EXPECT_EQ(format.value(), *c.format) << c.path;
    } else {
      ASSERT_FALSE(format.ok()) << c.path;
      EXPECT_EQ(format.error().message, "Unsupported file format: " + c.path + ". Supported: .svg, .swf, .json");
    }
  }
}

TEST(FaceFormatTest, DetectionLogsTheDisplayName) {
  CapturedLog log("info");
  Result<FaceSource> face = detect_face_format("Faces/Night.svg");
  ASSERT_TRUE(face.ok());
  EXPECT_EQ(std::get<FaceSource::File>(face->content).path, "Faces/Night.svg");
  EXPECT_EQ(face->format, FaceFormat::Svg);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Detected format: SVG Clock (metadata-driven)"});
}

TEST(NextTickTest, FiveMillisecondsAfterTheNextWholeInterval) {
  struct Case {
    int second;
    int millisecond;
    std::uint64_t interval;
    std::chrono::milliseconds later;
  };
  // At .400 every 1000 ms the next second is 600 ms away, plus 5 gives 605; at .997 it is 3 + 5 =
  // 8; exactly on a second a full interval is waited, 1005; intervals 0 and 1 both give 1 + 5 = 6;
  // every 250 ms the next boundary is .500, so 105; at 59.999 every minute, 1 + 5 = 6.
  const Case cases[] = {
      {0, 400, 1000, 605ms}, {0, 997, 1000, 8ms},  {1, 0, 1000, 1005ms}, {0, 400, 0, 6ms},
      {0, 400, 1, 6ms},      {0, 400, 250, 105ms}, {59, 999, 60000, 6ms},
  };
  for (const Case& c : cases) {
    FixedClocks clocks;
    clocks.set_wall_time_of_day(12, 0, c.second, c.millisecond);
    EXPECT_EQ(next_tick_deadline(clocks.steady, clocks.wall, c.interval) - clocks.steady, c.later)
        << c.second << "." << c.millisecond << " every " << c.interval;
  }
  // A wall clock set before 1970 counts as 1970-01-01 00:00:00.000.
  const Instant now{};
  // 400 ms before the epoch is clamped to 0, so the next second is 1000 ms away and the deadline
  // is 1005 ms later.
  EXPECT_EQ(next_tick_deadline(now, WallTime{} - 400ms, 1000) - now, 1005ms);
}

TEST(BrightnessRampTest, LinearOverOneSecondThenStill) {
  const Instant start = Instant{} + 10s;
  const BrightnessRamp ramp{start, 1.0f, 0.3f};
  struct Case {
    std::chrono::nanoseconds after;
    float value;
  };
  // Halfway, 1 + (0.3 - 1) * 0.5 = 0.65; before the start the value is from, and after one second
  // it is to.
  const Case cases[] = {{-500ms, 1.0f}, {0ms, 1.0f}, {500ms, 0.65f}, {1s, 0.3f}, {5s, 0.3f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(ramp.value_at(start + c.after), c.value) << c.after.count();
}

// A view over a scripted renderer (or preparation) with fixed clocks at 12:00:00.400.
struct ViewFixture {
  FixedClocks clocks;
  std::vector<std::string> calls;
  ScriptedRenderer* renderer = nullptr;
  ScriptedPreparation* preparation = nullptr;
  std::optional<ClockView> view;

  explicit ViewFixture(bool prepared, NightSettings night = {}, std::uint64_t interval = 1000) {
    // With a 1000 ms interval, the first tick's deadline is therefore 605 ms later.
    clocks.set_wall_time_of_day(12, 0, 0, 400);
    auto scripted = std::make_unique<ScriptedRenderer>(&calls);
    renderer = scripted.get();
    // A prepared view gets the renderer directly; otherwise the preparation answers NotReady once,
    // then Ready with that renderer, and the raw pointers point into objects the view owns.
    if (prepared) {
      view.emplace(nullptr, std::move(scripted), night, interval, clocks.clocks(), clocks.steady);
    } else {
      auto pending = std::make_unique<ScriptedPreparation>(&calls);
      preparation = pending.get();
      pending->script.push_back({PreparationStatus::NotReady{}});
      pending->script.push_back({PreparationStatus::Ready{std::move(scripted)}});
      view.emplace(std::move(pending), nullptr, night, interval, clocks.clocks(), clocks.steady);
    }
  }
  std::vector<std::string> take_calls() { return std::exchange(calls, {}); }
};

TEST(ClockViewTest, TicksFollowTheWallClockAndAnimationFramesDoNotMoveThem) {
  ViewFixture f(true);
  CapturedLog log("quorvella_core::view=info");
  f.view->tick();  // the first tick draws at once
  EXPECT_EQ(f.take_calls(), (std::vector<std::string>{"brightness 1", "render 12:00:00.400"}));
  const Instant deadline = f.view->tick_deadline();
  EXPECT_EQ(deadline - f.clocks.steady, 605ms);
  // The brightness is still and the renderer wants no frame, so there is no wakeup and the tick
  // deadline alone applies.
  EXPECT_EQ(f.view->next_wakeup(), std::nullopt);

  f.clocks.advance(300ms);
  f.view->tick();  // nothing due
  EXPECT_TRUE(f.take_calls().empty());

  // An animation frame 16 ms ahead becomes the wakeup and draws when reached, without moving the
  // tick deadline.
  f.renderer->next_frame = f.clocks.steady + 16ms;
  EXPECT_EQ(f.view->next_wakeup(), f.renderer->next_frame);
  f.clocks.advance(16ms);
  f.view->tick();  // an animation frame
  EXPECT_EQ(f.take_calls(), (std::vector<std::string>{"brightness 1", "render 12:00:00.716"}));
  EXPECT_EQ(f.view->tick_deadline(), deadline);

  f.renderer->next_frame.reset();
  // Reaching the deadline lands on 12:00:01.005; that due tick sets the next deadline one whole
  // interval on.
  f.clocks.advance(deadline - f.clocks.steady);  // 12:00:01.005
  f.view->tick();
  EXPECT_EQ(f.take_calls(), (std::vector<std::string>{"brightness 1", "render 12:00:01.005"}));
  EXPECT_EQ(f.view->tick_deadline() - f.clocks.steady, 1000ms);
  // The fixed clocks do not move between the first render and the log, so the first frame took 0
  // ns.
  EXPECT_EQ(log.messages(), std::vector<std::string>{"First frame rendered 0ns after start"});
}

// A window that was shown or uncovered lost what it showed: its redraw draws
// at once, while the App's own redraws draw only what is due; neither moves
// the tick.
TEST(ClockViewTest, AnExposedWindowIsDrawnAtOnce) {
  ViewFixture f(true);
  ASSERT_TRUE(f.view->redraw().ok());
  f.take_calls();
  const Instant deadline = f.view->tick_deadline();
  f.clocks.advance(200ms);
  ASSERT_TRUE(f.view->redraw().ok());
  EXPECT_TRUE(f.take_calls().empty());
  ASSERT_TRUE(f.view->redraw(true).ok());
  // An exposed redraw draws at once, calling window_exposed between setting the brightness and
  // rendering.
  EXPECT_EQ(f.take_calls(), (std::vector<std::string>{"brightness 1", "exposed", "render 12:00:00.600"}));
  EXPECT_EQ(f.view->tick_deadline(), deadline);
}

TEST(ClockViewTest, TheBrightnessRampsToTheNightTarget) {
  struct Case {
    NightSettings night;
    int hour;  // of the first frame; 21:00 follows an hour later
    std::vector<std::string> brightness;  // of the first frame, then at 21:00 +0, +0.5 s, +1 s, +2 s
    std::optional<std::chrono::milliseconds> wakeup_while_moving;
  };
  // The three cases share their numbers and differ only in mode: the schedule ramps at 21:00,
  // while On and Off keep a single brightness.
  const NightSettings schedule{21, 7, 0.3f, NightMode::Schedule};
  const Case cases[] = {
      {schedule, 20, {"brightness 1", "brightness 1", "brightness 0.65", "brightness 0.3"}, 16ms},
      {{21, 7, 0.3f, NightMode::On}, 20, {"brightness 0.3", "brightness 0.3"}, std::nullopt},
      {{21, 7, 0.3f, NightMode::Off}, 20, {"brightness 1", "brightness 1"}, std::nullopt},
  };
  for (const Case& c : cases) {
    ViewFixture f(true, c.night);
    // The first frame at 20:59:59.995 sets the deadline 10 ms later, at 21:00:00.005, so the next
    // tick falls in the new hour.
    f.clocks.set_wall_time_of_day(c.hour, 59, 59, 995);
    f.view->tick();
    std::vector<std::string> seen;
    auto brightness_of = [&] {
      for (const std::string& call : f.take_calls()) {
        if (call.starts_with("brightness")) seen.push_back(call);
      }
    };
    brightness_of();
    f.clocks.advance(10ms);  // 21:00:00.005, the next tick
    // At 21:00 the target drops, so this tick starts a ramp from 1 and still draws 1 at its start.
    f.view->tick();
    brightness_of();
    // While the brightness moves, frames come every 16 ms after the last one.
    if (c.wakeup_while_moving) {
      f.clocks.advance(1ms);
      ASSERT_TRUE(f.view->next_wakeup());
      // One millisecond after that tick, the wakeup is 16 ms after the tick's render.
      EXPECT_EQ(*f.view->next_wakeup() - (f.clocks.steady - 1ms), *c.wakeup_while_moving);
      f.clocks.advance(499ms);
      // 500 ms into the ramp the value is halfway, 0.65.
      f.view->tick();
      brightness_of();
      f.clocks.advance(500ms);
      // One second after the ramp's start is also the next wall tick, 21:00:01.005.
      f.view->tick();  // the ramp ends on the tick itself
      brightness_of();
      // The value now equals the last drawn 0.3, so no wakeup is asked for.
      f.clocks.advance(16ms);
    }
    EXPECT_EQ(f.view->next_wakeup(), std::nullopt) << "the brightness stands still";
    EXPECT_EQ(seen, c.brightness) << c.hour;
  }
}

TEST(ClockViewTest, RedrawPollsThePreparationAndReplaysTheLastResizeOnce) {
  ViewFixture f(false);
  f.view->set_pending_resize({640, 480});
  EXPECT_TRUE(f.view->redraw().ok());  // not ready: nothing drawn
  // Not ready: only the poll is recorded, and the first stored size is already replaced.
  EXPECT_EQ(f.take_calls(), std::vector<std::string>{"poll"});
  f.view->set_pending_resize({1024, 768});
  EXPECT_TRUE(f.view->redraw().ok());
  // The ready renderer gets only the latest size, then the first frame, all in the same redraw.
  EXPECT_EQ(f.take_calls(),
            (std::vector<std::string>{"poll", "resize 1024x768", "brightness 1", "render 12:00:00.400"}));
  EXPECT_EQ(f.view->preparation(), nullptr);
  EXPECT_EQ(f.view->pending_resize(), std::nullopt);
  f.clocks.advance(605ms);
  EXPECT_TRUE(f.view->redraw().ok());
  EXPECT_EQ(f.take_calls(), (std::vector<std::string>{"brightness 1", "render 12:00:01.005"}));
}

TEST(ClockViewTest, AFailedPreparationIsLoggedAndReturned) {
  ViewFixture f(false);
  f.preparation->script.clear();
  // of_creation stays false, so the message is logged as a preparation failure.
  f.preparation->script.push_back({PreparationStatus::Failed{"Renderer preparation panicked"}});
  CapturedLog log("error");
  Status status = f.view->redraw();
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "Renderer preparation panicked");
  EXPECT_EQ(f.view->preparation(), nullptr);
  EXPECT_EQ(f.view->renderer(), nullptr);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"Renderer preparation failed: Renderer preparation panicked"});
}

// Writes in binary so the bytes reach the file unchanged; the caller removes the file.
std::string temporary_file(const std::string& name, std::string_view contents) {
  const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
  std::ofstream(path, std::ios::binary) << contents;
  return path.string();
}

// Without a system window the face's surface cannot be made: NoGpu, as on a
// machine without graphics; then no message view either.
TEST(CreateFaceRendererTest, ErrorsByKind) {
  const std::string missing = (std::filesystem::temp_directory_path() / "quorvella-no-such-face.svg").string();
  const std::string broken = temporary_file("quorvella-broken-face.svg", "<svg>\xff</svg>");
  struct Case {
    FaceFormat format;
    bool file;  // the text is a path
    std::string text;
    RendererErrorKind kind;
    std::string message;
  };
  // Each case checks the kind and the start of the message: SWF and Lottie fail before any
  // reading, a missing file and a non-UTF-8 file fail while being read, an unclosed document fails
  // to parse, and only the built-in face gets as far as the surface, which the fake window cannot
  // give.
  const Case cases[] = {
      {FaceFormat::Swf, true, "a.swf", RendererErrorKind::Other, "SWF support requires the `swf` feature"},
      {FaceFormat::Lottie, true, "a.json", RendererErrorKind::Other, "Lottie format not yet implemented"},
      {FaceFormat::Svg, true, missing, RendererErrorKind::Other, "Failed to load SVG: No such file or directory"},
      {FaceFormat::Svg, true, broken, RendererErrorKind::Other,
       "Failed to load SVG: stream did not contain valid UTF-8"},
      {FaceFormat::Svg, false, "<svg", RendererErrorKind::Other, "Failed to parse SVG: "},
      {FaceFormat::Svg, false, std::string(BUILTIN_FACE_SVG), RendererErrorKind::NoGpu,
       "Failed to create surface: The window has no system window to draw into"},
  };
  window::FakeEventLoop loop;
  std::shared_ptr<window::Window> window = loop.create_window({}).value();
  for (const Case& c : cases) {
    FaceSource face{FaceSource::Text{c.text}, c.format};
    if (c.file) face.content = FaceSource::File{c.text};
    auto made = create_face_renderer(face, window, {});
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().kind, c.kind) << made.error().message;
    // Only the beginning is compared, as the rest may come from the parser or the system.
    EXPECT_TRUE(made.error().message.starts_with(c.message)) << made.error().message;
  }
  std::filesystem::remove(broken);
}

TEST(CreateFaceRendererTest, NoGpuFallsBackToTheMessageViewWhoseErrorEndsIt) {
  window::FakeEventLoop loop;
  CapturedLog log("error");
  auto view = ClockView::create({FaceSource::Text{std::string(BUILTIN_FACE_SVG)}, FaceFormat::Svg},
                                loop.create_window({}).value(), {}, 1000);
  ASSERT_FALSE(view.ok());
  // The NoGpu error starts the message view, whose own surface fails too; that failure is returned
  // as an Other error with its message alone.
  EXPECT_EQ(view.error(), (RendererError{RendererErrorKind::Other,
                                         "Failed to create the drawing surface: The window has no system window "
                                         "to show an image in"}));
  // Only the fallback line is logged at error; the message view's failure is returned without a
  // log line of its own.
  EXPECT_EQ(log.messages(), std::vector<std::string>{"No GPU, showing a message instead of the clock: Failed to "
                                                     "create surface: The window has no system window to draw into"});
}

}  // namespace
}  // namespace quorvella
