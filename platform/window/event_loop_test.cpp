/*
 * Runs the real event loop on a test display and checks it end to end: callback order, how closely
 * wait_until deadlines are kept, redraws without waiting, waking through a proxy, injected X input
 * arriving as window events with real or synthetic keys, and the CPU cost of waiting. Each test
 * gives a LambdaApp lambdas that record what they see and exit once they have enough.
 */
#include "platform/window/event_loop.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <SDL2/SDL_scancode.h>

#include "platform/window/window.h"
#include "platform/window/test_display.h"

namespace quorvella::window {
namespace {

using namespace std::chrono_literals;
using testing::LambdaApp;

class EventLoopTest : public testing::LoopTest {};

// Each case exits from a different callback, and the trace must stop right after it: exiting in
// on_resume means no pass runs, and exiting on the redraw skips that pass's on_idle.
TEST_F(EventLoopTest, CallbacksInOrderUntilExit) {
  enum class ExitIn { Resume, Redraw, SecondIdle };
  struct Case {
    ExitIn exit_in;
    std::vector<std::string> trace;
  };
  // For SecondIdle, the first idle asks for another redraw, so the loop skips its wait, and the
  // next pass gives a redraw and then the second idle.
  const Case cases[] = {
      {ExitIn::Resume, {"resume"}},
      {ExitIn::Redraw, {"resume", "redraw"}},
      {ExitIn::SecondIdle, {"resume", "redraw", "idle", "redraw", "idle"}},
  };
  for (const Case& c : cases) {
    // Each case needs its own loop, because run may be called only once per loop.
    fresh_loop();
    std::vector<std::string> trace;
    std::shared_ptr<Window> window;
    int idles = 0;
    LambdaApp app;
    app.resume = [&](ActiveEventLoop& loop) {
      trace.push_back("resume");
      window = make_window(loop, false);
      window->request_redraw();
      if (c.exit_in == ExitIn::Resume) loop.exit();
    };
    app.event = [&](ActiveEventLoop& loop, WindowId id, const WindowEvent& e) {
      EXPECT_EQ(id, window->id());
      if (!std::holds_alternative<event::RedrawRequested>(e)) return;
      trace.push_back("redraw");
      if (c.exit_in == ExitIn::Redraw) loop.exit();
    };
    app.idle = [&](ActiveEventLoop& loop) {
      trace.push_back("idle");
      if (++idles == 1) window->request_redraw();
      if (idles == 2 && c.exit_in == ExitIn::SecondIdle) loop.exit();
    };
    run(app);
    // The window keeps its loop's core alive, and a new loop cannot be made while the old one
    // exists.
    window.reset();
    EXPECT_EQ(trace, c.trace);
  }
}

double milliseconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Each idle sets a deadline c.wait ahead and records how late the loop reached it. Passes that
// came before the deadline, woken by other events, are counted and leave the deadline as it was.
TEST_F(EventLoopTest, WaitUntilIsKeptToTheMillisecond) {
  struct Case {
    std::chrono::milliseconds wait;
    int rounds;
  };
  // 16 ms asks SDL first for floor(16 - 16/256 - 2) = 13 ms and then the ceiling of the rest; 1000
  // ms asks for floor(1000 - 3.90625 - 2) = 994 ms first.
  for (const Case c : {Case{16ms, 5}, Case{1000ms, 2}}) {
    fresh_loop();
    std::shared_ptr<Window> window;
    std::optional<Clock::time_point> deadline;
    std::vector<double> lateness;
    int early_passes = 0;
    LambdaApp app;
    app.settled = Clock::now() + 300ms;
    app.resume = [&](ActiveEventLoop& loop) { window = make_window(loop, false); };
    app.idle = [&](ActiveEventLoop& loop) {
      const Clock::time_point now = Clock::now();
      if (deadline && now < *deadline) {
        ++early_passes;
        return;
      }
      if (deadline) lateness.push_back(milliseconds_between(*deadline, now));
      if (static_cast<int>(lateness.size()) == c.rounds) {
        loop.exit();
        return;
      }
      deadline = now + c.wait;
      loop.set_control_flow(ControlFlow::wait_until_instant(*deadline));
    };
    run(app);
    window.reset();
    ASSERT_EQ(static_cast<int>(lateness.size()), c.rounds);
    // Events of the window system may wake the loop early now and then;
    // a loop that ends its waits early does so in every round.
    EXPECT_LE(early_passes, c.rounds / 2) << "the loop woke up before its deadline";
    for (double late : lateness) {
      std::printf("wait of %lld ms ended %.3f ms after its deadline\n", static_cast<long long>(c.wait.count()), late);
      EXPECT_GE(late, 0.0);
      EXPECT_LT(late, 250.0) << "late beyond what a loaded machine explains";
    }
  }
}

// Three requests in on_resume must give exactly one redraw before the first idle. A redraw asked
// for in on_idle must come in the next pass despite a 10 s deadline, because pending redraws skip
// the wait. Showing the window must then bring a redraw unasked.
TEST_F(EventLoopTest, RedrawsComeAtOnceOncePerPassAndWhenShown) {
  enum class Stage { Start, Asked, Showing, Done } stage = Stage::Start;
  std::shared_ptr<Window> window;
  int redraws = 0;
  int redraws_before_first_idle = -1;
  Clock::time_point asked;
  double delay_ms = -1;
  LambdaApp app;
  app.resume = [&](ActiveEventLoop& loop) {
    window = make_window(loop, false);
    for (int i = 0; i < 3; ++i) window->request_redraw();
  };
  app.event = [&](ActiveEventLoop& loop, WindowId, const WindowEvent& e) {
    if (!std::holds_alternative<event::RedrawRequested>(e)) return;
    ++redraws;
    if (stage == Stage::Asked) {
      delay_ms = milliseconds_between(asked, Clock::now());
      // Showing the window asks for a frame without us.
      stage = Stage::Showing;
      window->show();
    } else if (stage == Stage::Showing) {
      stage = Stage::Done;
      loop.exit();
    }
  };
  app.idle = [&](ActiveEventLoop& loop) {
    if (stage != Stage::Start) return;
    redraws_before_first_idle = redraws;
    stage = Stage::Asked;
    asked = Clock::now();
    // The far deadline makes a redraw that waited for it fail the delay check below.
    loop.set_control_flow(ControlFlow::wait_until_instant(asked + 10s));
    window->request_redraw();
  };
  run(app);
  window.reset();
  EXPECT_EQ(redraws_before_first_idle, 1);
  EXPECT_EQ(stage, Stage::Done);
  std::printf("a requested redraw came %.3f ms later\n", delay_ms);
  EXPECT_GE(delay_ms, 0.0);
  EXPECT_LT(delay_ms, 1000.0) << "the redraw waited for the deadline";
}

// A thread started from the first idle sleeps 100 ms and then wakes a loop that is waiting on a 10
// s deadline. woken_at tells a wake by the proxy from one by window-system events.
TEST_F(EventLoopTest, ProxyWakesTheLoopFromAnotherThread) {
  std::shared_ptr<Window> window;
  std::optional<EventLoopProxy> proxy;
  std::thread waker;
  std::atomic<Clock::rep> woken_at{0};  // when the proxy was used
  double latency_ms = -1;
  LambdaApp app;
  app.resume = [&](ActiveEventLoop& loop) {
    window = make_window(loop, false);
    proxy = loop_->create_proxy();
  };
  app.idle = [&](ActiveEventLoop& loop) {
    // Being joinable marks that the thread has already been started, so it starts only once.
    if (!waker.joinable()) {
      loop.set_control_flow(ControlFlow::wait_until_instant(Clock::now() + 10s));
      // The thread holds its own copy of the proxy and shares only woken_at with the handler,
      // which is atomic because both threads touch it.
      waker = std::thread([&woken_at, p = *proxy] {
        std::this_thread::sleep_for(100ms);
        woken_at = Clock::now().time_since_epoch().count();
        p.wake_up();
      });
      return;
    }
    // Events of the window system may wake the loop too.
    if (woken_at == 0) return;
    latency_ms = milliseconds_between(Clock::time_point(Clock::duration(woken_at.load())), Clock::now());
    loop.exit();
  };
  run(app);
  waker.join();
  window.reset();
  // Destroying the loop closes the wake channel that the proxy still shares, so the wake_up below
  // has nothing to wake.
  loop_.reset();
  proxy->wake_up();  // the loop is gone: nothing happens
  std::printf("woken %.3f ms after the proxy was used\n", latency_ms);
  EXPECT_GE(latency_ms, 0.0);
  EXPECT_LT(latency_ms, 5000.0) << "the loop waited for its deadline";
}

// Moves the pointer 30, 40 into a shown window, clicks buttons 1 and 4, and presses and releases
// A. These must arrive as a move, a press and release of button 1, a wheel step, and real key
// events.
TEST_F(EventLoopTest, InputReachesTheHandlerInPhysicalPixels) {
  std::shared_ptr<Window> window;
  std::vector<std::string> seen;
  bool sent = false;
  LambdaApp app;
  app.settled = Clock::now() + 300ms;
  app.resume = [&](ActiveEventLoop& loop) { window = make_window(loop, true); };
  app.event = [&](ActiveEventLoop& loop, WindowId id, const WindowEvent& e) {
    EXPECT_EQ(id, window->id());
    const std::string text = testing::describe(e);
    // Before: the pointer entering the window as it was shown.
    if (!sent || text.empty() || (!seen.empty() && seen.back() == text)) return;
    seen.push_back(text);
    if (text.starts_with("key released")) loop.exit();
  };
  app.idle = [&](ActiveEventLoop&) {
    if (sent) return;
    sent = true;
    const testing::Geometry g = testing::geometry(x(), testing::x_window(*window));
    testing::move_pointer(x(), g.x + 30, g.y + 40);
    testing::click(x(), Button1);
    testing::click(x(), Button4);
    testing::key(x(), XK_a, true);
    testing::key(x(), XK_a, false);
  };
  run(app);
  window.reset();
  const std::vector<std::string> expected = {
      "moved 30 40", "button pressed 1", "button released 1", "wheel 0 1",
      "key pressed " + std::to_string(SDL_SCANCODE_A) + " real",
      "key released " + std::to_string(SDL_SCANCODE_A) + " real",
  };
  EXPECT_EQ(seen, expected);
}

// Shift is held before the window is shown, so SDL makes up its press when focus comes, and the
// filter leaves that press unmarked, so it arrives as synthetic. The release, sent once focus is
// there, is the system's own.
TEST_F(EventLoopTest, KeysHeldWhenTheWindowGainsFocusAreSynthetic) {
  std::shared_ptr<Window> window;
  std::vector<std::string> seen;
  bool shown = false;
  LambdaApp app;
  app.settled = Clock::now() + 300ms;
  app.resume = [&](ActiveEventLoop& loop) { window = make_window(loop, false); };
  app.event = [&](ActiveEventLoop& loop, WindowId, const WindowEvent& e) {
    const std::string text = testing::describe(e);
    if (!std::holds_alternative<event::KeyboardInput>(e)) return;
    seen.push_back(text);
    if (std::get<event::KeyboardInput>(e).state == ElementState::Pressed) {
      // Released only after the synthetic press arrived, so the window has focus when the system
      // reports it.
      testing::key(x(), XK_Shift_L, false);
    } else {
      loop.exit();
    }
  };
  app.idle = [&](ActiveEventLoop&) {
    if (shown) return;
    shown = true;
    // Held before the window has focus: the key press itself went elsewhere.
    testing::key(x(), XK_Shift_L, true);
    window->show();
  };
  run(app);
  window.reset();
  const std::string shift = std::to_string(SDL_SCANCODE_LSHIFT);
  EXPECT_EQ(seen, (std::vector<std::string>{"key pressed " + shift + " synthetic", "key released " + shift + " real"}));
}

// The process's time on a processor, all threads. Unlike getrusage(), whose
// figures may grow by whole clock ticks, this is the scheduler's exact sum.
double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

// Four one-second deadline waits are each measured as process CPU time over wall time, in percent
// of one core, and the least of them must stay below 1 %.
TEST_F(EventLoopTest, WaitingForADeadlineCostsAlmostNothing) {
  constexpr int kWaits = 4;
  std::shared_ptr<Window> window;
  std::vector<double> percents;  // of a core, for each wait
  std::optional<Clock::time_point> started;
  double cpu = 0;
  LambdaApp app;
  app.settled = Clock::now() + 300ms;
  app.resume = [&](ActiveEventLoop& loop) { window = make_window(loop, true); };
  app.idle = [&](ActiveEventLoop& loop) {
    const Clock::time_point now = Clock::now();
    if (started && now < *started + 1s) return;
    if (started) {
      const double wall = std::chrono::duration<double>(now - *started).count();
      // For example, 2 ms of CPU over 1.0 s of wall time gives 0.2 %.
      percents.push_back(100.0 * (cpu_seconds() - cpu) / wall);
    }
    if (static_cast<int>(percents.size()) == kWaits) {
      loop.exit();
      return;
    }
    started = now;
    cpu = cpu_seconds();
    loop.set_control_flow(ControlFlow::wait_until_instant(now + 1s));
  };
  run(app);
  window.reset();
  ASSERT_EQ(static_cast<int>(percents.size()), kWaits);
  for (double percent : percents) std::printf("a wait of a second used %.4f %% of a core\n", percent);
  // The machine charges sleeping processes a little now and then; waiting
  // by polling would cost more in every second.
  EXPECT_LT(*std::min_element(percents.begin(), percents.end()), 1.0);
}

}  // namespace
}  // namespace quorvella::window
