#include "platform/window/event_loop.h"

#include <sys/resource.h>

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
using testing::PrivateDisplay;

class EventLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.ok()) << "no Xvfb";
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.ok()) << loop.error().message;
    loop_.emplace(std::move(loop).value());
  }

  // A window, or a test failure; shown when asked.
  std::shared_ptr<Window> make_window(ActiveEventLoop& loop, bool show, LogicalSize size = {320, 240}) {
    auto window = loop.create_window({.title = "test", .inner_size = size});
    EXPECT_TRUE(window.ok()) << window.error().message;
    if (!window.ok()) return nullptr;
    if (show) window.value()->show();
    return window.value();
  }

  void run(ApplicationHandler& app) {
    const Status status = loop_->run(app);
    EXPECT_TRUE(status.ok()) << status.error().message;
  }

  PrivateDisplay display_;
  std::optional<EventLoop> loop_;
};

TEST_F(EventLoopTest, CallbacksInOrderUntilExit) {
  enum class ExitIn { Resume, Redraw, SecondIdle };
  struct Case {
    ExitIn exit_in;
    std::vector<std::string> trace;
  };
  const Case cases[] = {
      {ExitIn::Resume, {"resume"}},
      {ExitIn::Redraw, {"resume", "redraw"}},
      {ExitIn::SecondIdle, {"resume", "redraw", "idle", "redraw", "idle"}},
  };
  for (const Case& c : cases) {
    // One loop per process: the cases share it, each run on a fresh one.
    loop_.reset();
    loop_.emplace(std::move(EventLoop::create()).value());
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
    window.reset();
    EXPECT_EQ(trace, c.trace);
  }
}

}  // namespace
}  // namespace quorvella::window
