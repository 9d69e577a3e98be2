/*
 * Tests App on a fake event loop with a view factory that returns scripted views, so a case can
 * choose a ready renderer, one that a preparation hands over after some polls, or failures. The
 * scripted renderer and preparation append each request they get to one calls list, which tests
 * compare with expected sequences. Fixed clocks move only when a test advances them. Log output is
 * captured by target and level to check messages and their order.
 */
#include "app.h"

#include <gtest/gtest.h>

#include "platform/window/fake_loop.h"
#include "tests/support/captured_log.h"
#include "tests/support/scripted_view.h"

namespace quorvella {
namespace {

using namespace std::chrono_literals;
using testing::FixedClocks;
using testing::ScriptedPreparation;
using testing::ScriptedRenderer;
using window::ControlFlow;
using window::FakeEventLoop;
using window::WindowEvent;
namespace ev = window::event;

// An App on a fake loop whose view is scripted: a renderer at once, or one
// that a preparation gives after `not_ready_polls` polls, or failures.
struct AppFixture {
  // Renderer gives a ready renderer, Preparing a preparation that turns Ready, CreationFails makes
  // the factory fail, and PreparationFails ends the preparation with Failed.
  enum class View { Renderer, Preparing, CreationFails, PreparationFails };

  explicit AppFixture(View kind, int not_ready_polls = 0) {
    // Each render shows wall time counted from here, so a first frame reads 12:00:00.400.
    clocks.set_wall_time_of_day(12, 0, 0, 400);
    app.emplace(FaceSource{FaceSource::Text{"<svg/>"}, FaceFormat::Svg}, 1000, clocks.clocks());
    // Captures this, so the fixture must not move while the App lives; it also records the options
    // the App handed over.
    app->set_view_factory([this, kind, not_ready_polls](const FaceSource&, std::shared_ptr<window::Window> window,
                                                        const OptionMap& options, std::uint64_t interval)
                              -> Result<ClockView, RendererError> {
      seen_options = options;
      if (kind == View::CreationFails) return fail_with(RendererError{RendererErrorKind::Other, "no face"});
      auto made = std::make_unique<ScriptedRenderer>(&calls);
      renderer = made.get();
      // A weak_ptr, so the callback does not itself keep the window alive and can tell whether the
      // App still held it when the renderer was destroyed.
      made->destroyed = [this, held = std::weak_ptr<window::Window>(window)] {
        window_alive_when_renderer_went = !held.expired();
      };
      if (kind == View::Renderer) {
        return ClockView(nullptr, std::move(made), {}, interval, clocks.clocks(), clocks.steady);
      }
      auto pending = std::make_unique<ScriptedPreparation>(&calls);
      preparation = pending.get();
      // The NotReady answers come first, then one Ready carrying the renderer, or one Failed.
      for (int i = 0; i < not_ready_polls; ++i) pending->script.push_back({PreparationStatus::NotReady{}});
      if (kind == View::PreparationFails) {
        pending->script.push_back({PreparationStatus::Failed{"no layers"}});
      } else {
        pending->script.push_back({PreparationStatus::Ready{std::move(made)}});
      }
      return ClockView(std::move(pending), nullptr, {}, interval, clocks.clocks(), clocks.steady);
    });
  }

  void event(const WindowEvent& e) { app->on_window_event(loop, window::WindowId{1}, e); }
  std::shared_ptr<window::FakeWindow> window() const { return loop.window(); }
  // Returns the calls so far and clears them, so each check sees only what followed the one
  // before.
  std::vector<std::string> take_calls() { return std::exchange(calls, {}); }

  FixedClocks clocks;
  FakeEventLoop loop;
  // Optional so the App is built after the clocks are set and can be destroyed by a test before
  // the fixture.
  std::optional<App> app;
  std::vector<std::string> calls;
  ScriptedRenderer* renderer = nullptr;
  ScriptedPreparation* preparation = nullptr;
  std::optional<OptionMap> seen_options;
  std::optional<bool> window_alive_when_renderer_went;
};

// Per case: one window with the target's parent and size, full screen when asked, shown once, and
// one redraw request after the first frame. A zero-parent preview acts as a normal window. The
// factory sees the options as set.
TEST(AppTest, ResumeMakesTheHiddenWindowDrawsTheFirstFrameThenShowsIt) {
  struct Case {
    WindowTarget target;
    bool full_screen;
    bool child;
    window::PhysicalSize size;
  };
  const Case cases[] = {
      {NormalWindow{}, false, false, {800, 600}},
      {NormalWindow{}, true, false, {800, 600}},
      {PreviewWindow{0x2a00007, 152, 112}, false, true, {152, 112}},
      {PreviewWindow{0, 152, 112}, false, false, {800, 600}},
  };
  for (const Case& c : cases) {
    AppFixture f(AppFixture::View::Renderer);
    f.app->target = c.target;
    f.app->full_screen = c.full_screen;
    f.app->set_options({{"seconds", false}});
    // Only the timing target is captured, so the three PhaseTimer lines are all there is.
    CapturedLog log("quorvella_core::timing=info");
    f.app->on_resume(f.loop);
    ASSERT_EQ(f.loop.windows.size(), 1u);
    const std::shared_ptr<window::FakeWindow> window = f.window();
    EXPECT_EQ(window->attributes.title, "Quorvella");
    EXPECT_EQ(window->attributes.parent.has_value(), c.child);
    if (c.child) {
      EXPECT_EQ(window->attributes.parent->handle, 0x2a00007u);
    }
    EXPECT_EQ(window->size, c.size);
    EXPECT_EQ(window->full_screen, c.full_screen);
    EXPECT_EQ(window->shows, 1);
    EXPECT_EQ(window->redraw_requests, 1);
    EXPECT_EQ(f.take_calls(), (std::vector<std::string>{"brightness 1", "render 12:00:00.400"}));
    EXPECT_EQ(f.seen_options, (OptionMap{{"seconds", false}}));
    const std::vector<std::string> lines = log.messages();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(lines[0].starts_with("Resume: window creation took "));
    EXPECT_TRUE(lines[1].starts_with("Resume: renderer setup took "));
    EXPECT_TRUE(lines[2].starts_with("Resume: total "));

    // window_ is already set, so no second window is made and the loop keeps running.
    f.app->on_resume(f.loop);  // a second resumption
    EXPECT_EQ(f.loop.windows.size(), 1u);
    EXPECT_FALSE(f.loop.exiting());
  }
}

// Every failure ends the loop inside on_resume with the window unshown; only a failed preparation
// keeps the window, since window_ is stored before the first redraw.
TEST(AppTest, FailuresEndTheLoopWithTheWindowNeverShown) {
  struct Case {
    AppFixture::View view;
    std::optional<std::string> window_error;
    std::vector<std::string> errors;
    bool window_kept;
  };
  const Case cases[] = {
      {AppFixture::View::CreationFails, std::nullopt, {"Renderer creation failed: no face"}, false},
      {AppFixture::View::PreparationFails, std::nullopt, {"Renderer preparation failed: no layers"}, true},
      {AppFixture::View::Renderer, "no display", {"Window creation failed: no display"}, false},
  };
  for (const Case& c : cases) {
    AppFixture f(c.view);
    f.loop.window_error = c.window_error;
    // Error level on every target, so the view's own preparation error, which App does not log, is
    // captured too.
    CapturedLog log("error");
    f.app->on_resume(f.loop);
    EXPECT_TRUE(f.loop.exiting());
    EXPECT_EQ(log.messages(), c.errors);
    EXPECT_EQ(f.window() != nullptr, c.window_kept);
    if (f.window()) {
      EXPECT_EQ(f.window()->shows, 0);
    }
    EXPECT_FALSE(f.app->shown());
  }
}

// Steps move the clock to absolute offsets from start; at 3000 ms the window is still hidden
// because the check is strictly greater, and at 3001 ms it is shown.
TEST(AppTest, AHiddenWindowWaitsInStepsOf100MsAndIsShownAfterThreeSeconds) {
  AppFixture f(AppFixture::View::PreparationFails);  // the first frame fails: the window stays hidden
  f.app->on_resume(f.loop);
  ASSERT_TRUE(f.window());
  struct Step {
    std::chrono::milliseconds since_start;
    int shows;
    std::optional<std::chrono::milliseconds> wait;  // from now
  };
  const Step steps[] = {{0ms, 0, 100ms}, {1000ms, 0, 100ms}, {3000ms, 0, 100ms}, {3001ms, 1, std::nullopt}};
  const Instant start = f.clocks.steady;
  for (const Step& step : steps) {
    // Advances by the difference, so each step lands at its offset from start, not from the
    // previous step.
    f.clocks.advance(start + step.since_start - f.clocks.steady);
    // Reset before each pass, so any wait seen afterwards was set by that pass.
    f.loop.set_control_flow(ControlFlow::wait());
    f.app->on_idle(f.loop);
    EXPECT_EQ(f.window()->shows, step.shows) << step.since_start.count();
    if (step.wait) {
      EXPECT_EQ(f.loop.control_flow().wait_until, f.clocks.steady + *step.wait);
    }
  }
}

TEST(AppTest, IdleWaitsForLoadingFramesTheRenderersFramesAndTheTick) {
  struct Case {
    AppFixture::View view;
    std::optional<std::chrono::milliseconds> last_loading_frame;  // before now
    std::optional<std::chrono::milliseconds> next_frame;          // after now
    std::chrono::milliseconds since_first_frame;
    std::optional<std::chrono::milliseconds> wait;  // from now; none: the control flow is left alone
    int redraws;                                     // asked for by this idle pass
  };
  // A loading frame 5 ms ago gives a wait of 16 - 5 = 11 ms, one 20 ms ago a redraw; a renderer
  // frame 7 ms ahead a 7 ms wait, one 1 ms past a redraw; otherwise the tick decides.
  const Case cases[] = {
      // Between loading frames the loop sleeps: no redraw before the next is due.
      {AppFixture::View::Preparing, std::nullopt, std::nullopt, 0ms, std::nullopt, 1},
      {AppFixture::View::Preparing, 5ms, std::nullopt, 0ms, 11ms, 0},
      {AppFixture::View::Preparing, 20ms, std::nullopt, 0ms, std::nullopt, 1},
      {AppFixture::View::Renderer, std::nullopt, 7ms, 0ms, 7ms, 0},
      {AppFixture::View::Renderer, std::nullopt, -1ms, 0ms, std::nullopt, 1},
      {AppFixture::View::Renderer, std::nullopt, std::nullopt, 100ms, 505ms, 0},
      {AppFixture::View::Renderer, std::nullopt, std::nullopt, 605ms, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    // Ten NotReady polls keep a Preparing view pending through on_resume and the idle pass.
    AppFixture f(c.view, 10);
    f.app->on_resume(f.loop);
    f.clocks.advance(c.since_first_frame);
    if (f.preparation) {
      if (c.last_loading_frame) f.preparation->last_frame = f.clocks.steady - *c.last_loading_frame;
    } else if (c.next_frame) {
      f.renderer->next_frame = f.clocks.steady + *c.next_frame;
    }
    // on_resume already asked for one redraw, so only the difference belongs to this pass.
    const int redraws = f.window()->redraw_requests;
    // A plain wait has no wait_until, which is how a pass that leaves the control flow alone shows
    // up.
    f.loop.set_control_flow(ControlFlow::wait());
    f.app->on_idle(f.loop);
    const std::optional<Instant> expected =
        c.wait ? std::optional<Instant>(f.clocks.steady + *c.wait) : std::optional<Instant>();
    EXPECT_EQ(f.loop.control_flow().wait_until, expected) << c.since_first_frame.count();
    EXPECT_EQ(f.window()->redraw_requests - redraws, c.redraws) << c.since_first_frame.count();
  }
}

// Cursor cases sit on both sides of the 10 slack, measured from the first position. A synthetic
// key is ignored while a real release exits. Without exit_on_input no input exits, but close and
// destroy always do.
TEST(AppTest, InputEndsTheLoopOnlyWithExitOnInput) {
  struct Case {
    bool exit_on_input;
    std::vector<WindowEvent> events;
    std::vector<std::string> log;  // the last line is the one that ended the loop, if any
    bool exits;
  };
  using ev::CursorMoved;
  const auto key = [](window::ElementState state, bool synthetic) {
    return ev::KeyboardInput{4, state, synthetic};
  };
  const Case cases[] = {
      {true, {CursorMoved{500, 500}, CursorMoved{510, 500}, CursorMoved{494, 492}}, {}, false},
      {true, {CursorMoved{500, 500}, CursorMoved{510.01, 500}}, {"Exiting: mouse moved"}, true},
      {true, {CursorMoved{500, 500}, CursorMoved{509, 500}, CursorMoved{510.5, 500}}, {"Exiting: mouse moved"}, true},
      {true, {key(window::ElementState::Pressed, true)}, {}, false},
      {true, {key(window::ElementState::Released, false)}, {"Exiting: key pressed"}, true},
      {true, {ev::MouseWheel{0, 1}}, {"Exiting: mouse or touch input"}, true},
      {true, {ev::MouseInput{window::ElementState::Released, window::MouseButton::Right}},
       {"Exiting: mouse or touch input"}, true},
      {true, {ev::Touch{window::TouchPhase::Ended, 1, 3, 4}}, {"Exiting: mouse or touch input"}, true},
      {false,
       {CursorMoved{0, 0}, CursorMoved{500, 500}, key(window::ElementState::Pressed, false), ev::MouseWheel{0, 1},
        ev::MouseInput{}, ev::Touch{}},
       {},
       false},
      {false, {ev::CloseRequested{}}, {"Window closed"}, true},
      {true, {ev::Destroyed{}}, {"Window closed"}, true},
  };
  for (const Case& c : cases) {
    AppFixture f(AppFixture::View::Renderer);
    f.app->exit_on_input = c.exit_on_input;
    f.app->on_resume(f.loop);
    // Captured after on_resume, so only lines caused by the events are compared.
    CapturedLog log("quorvella_core::app=info");
    for (const WindowEvent& e : c.events) f.event(e);
    EXPECT_EQ(f.loop.exiting(), c.exits) << ::testing::PrintToString(c.log);
    EXPECT_EQ(log.messages(), c.log);
  }
}

// With one NotReady poll, on_resume polls once and gets nothing. The three resizes are held, and
// the redraw polls again and gets the renderer. Only the last held size reaches it, before its
// first frame; after that a 0x0 resize goes straight through.
TEST(AppTest, ResizesDuringThePreparationAreReplayedOnceWhenTheRendererArrives) {
  AppFixture f(AppFixture::View::Preparing, 1);
  f.app->on_resume(f.loop);  // polls: not ready
  f.event(ev::Resized{{640, 480}});
  f.event(ev::Resized{{0, 0}});
  f.event(ev::Resized{{1024, 768}});
  f.event(ev::RedrawRequested{});  // ready
  f.event(ev::Resized{{0, 0}});    // minimised: passed on to the renderer
  EXPECT_EQ(f.take_calls(), (std::vector<std::string>{"poll", "poll", "resize 1024x768", "brightness 1",
                                                      "render 12:00:00.400", "resize 0x0"}));
}

// 100 ms after the first frame no tick is due, so a plain redraw draws nothing; an exposed one
// draws at once with the wall time then, 12:00:00.500.
TEST(AppTest, ExposedRedrawsDrawAtOnce) {
  AppFixture f(AppFixture::View::Renderer);
  f.app->on_resume(f.loop);
  f.take_calls();
  f.clocks.advance(100ms);
  f.event(ev::RedrawRequested{});
  EXPECT_TRUE(f.take_calls().empty()) << "no tick is due";
  f.event(ev::RedrawRequested{.exposed = true});
  EXPECT_EQ(f.take_calls(), (std::vector<std::string>{"brightness 1", "exposed", "render 12:00:00.500"}));
}

// The destroyed callback runs as the renderer goes and must find the window alive, which shows the
// view is released first.
TEST(AppTest, TheViewAndItsRendererGoBeforeTheWindow) {
  AppFixture f(AppFixture::View::Renderer);
  f.app->on_resume(f.loop);
  f.app.reset();
  EXPECT_EQ(f.window_alive_when_renderer_went, true);
  EXPECT_EQ(f.window(), nullptr) << "the App let go of its window";
}

// from_svg logs the format before the constructor's interval line; from_path fails on the unknown
// extension before any App exists, so it adds no lines.
TEST(AppTest, ConstructionLogsTheIntervalAndTheFormat) {
  CapturedLog log("info");
  const App app = App::from_svg("<svg/>", 1000);
  Result<App> from_path = App::from_path("face.txt", 1000);
  ASSERT_FALSE(from_path.ok());
  EXPECT_EQ(from_path.error().message, "Unsupported file format: face.txt. Supported: .svg, .swf, .json");
  EXPECT_EQ(log.messages(),
            (std::vector<std::string>{"Detected format: SVG Clock (metadata-driven)", "Update interval: 1000 ms", ""}));
}

}  // namespace
}  // namespace quorvella
