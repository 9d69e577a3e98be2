// Test helpers: a private virtual X display for each test process (so tests
// that move the pointer or cover the screen cannot disturb each other), X
// queries and input, and a handler made of lambdas.
// Include it after every other header: the X headers define clashing macros.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/window/event_loop.h"
#include "platform/window/native.h"
#include "platform/window/window.h"

#include "platform/window/private_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#undef Status

extern char** environ;

namespace quorvella::window::testing {

using namespace std::chrono_literals;

struct Geometry {
  int x = 0;  // relative to the root window
  int y = 0;
  int width = 0;
  int height = 0;
  int map_state = IsUnmapped;
  ::Window parent = 0;
};

inline Geometry geometry(Display* x, ::Window window) {
  Geometry g;
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(x, window, &attributes) == 0) return g;
  ::Window child = 0;
  XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &g.x, &g.y, &child);
  g.width = attributes.width;
  g.height = attributes.height;
  g.map_state = attributes.map_state;
  ::Window root = 0;
  ::Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(x, window, &root, &g.parent, &children, &count) != 0 && children != nullptr) XFree(children);
  return g;
}

inline ::Window x_window(const Window& window) { return native::handle_of(window.sdl_window()); }

// The screen's pixels of a rectangle as 0RGB words.
inline std::vector<std::uint32_t> screen_pixels(Display* x, int left, int top, int width, int height) {
  std::vector<std::uint32_t> pixels;
  XImage* image = XGetImage(x, DefaultRootWindow(x), left, top, width, height, AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  for (int y = 0; y < height; ++y) {
    for (int x_ = 0; x_ < width; ++x_) pixels.push_back(XGetPixel(image, x_, y) & 0xffffff);
  }
  XDestroyImage(image);
  return pixels;
}

inline void move_pointer(Display* x, int root_x, int root_y) {
  XTestFakeMotionEvent(x, DefaultScreen(x), root_x, root_y, CurrentTime);
  XSync(x, False);
}

inline void click(Display* x, unsigned button) {
  XTestFakeButtonEvent(x, button, True, CurrentTime);
  XTestFakeButtonEvent(x, button, False, CurrentTime);
  XSync(x, False);
}

inline void key(Display* x, KeySym symbol, bool press) {
  XTestFakeKeyEvent(x, XKeysymToKeycode(x, symbol), press ? True : False, CurrentTime);
  XSync(x, False);
}

// A short text for an input event ("moved 30 40", "key pressed 4 real"); empty for others.
inline std::string describe(const WindowEvent& e) {
  auto state = [](ElementState s) { return s == ElementState::Pressed ? "pressed" : "released"; };
  if (auto* moved = std::get_if<event::CursorMoved>(&e)) {
    return "moved " + std::to_string(std::lround(moved->x)) + " " + std::to_string(std::lround(moved->y));
  }
  if (auto* button = std::get_if<event::MouseInput>(&e)) {
    return std::string("button ") + state(button->state) + " " + std::to_string(static_cast<int>(button->button));
  }
  if (auto* wheel = std::get_if<event::MouseWheel>(&e)) {
    return "wheel " + std::to_string(std::lround(wheel->delta_x)) + " " + std::to_string(std::lround(wheel->delta_y));
  }
  if (auto* key = std::get_if<event::KeyboardInput>(&e)) {
    return std::string("key ") + state(key->state) + " " + std::to_string(key->scancode) +
           (key->is_synthetic ? " synthetic" : " real");
  }
  return "";
}

// A handler made of lambdas. It gives up (a test failure) after `patience`:
// an idle pass that sets no deadline waits until then.
struct LambdaApp : ApplicationHandler {
  std::function<void(ActiveEventLoop&)> resume;
  std::function<void(ActiveEventLoop&, WindowId, const WindowEvent&)> event;
  std::function<void(ActiveEventLoop&)> idle;
  Clock::time_point give_up = Clock::now() + 20s;
  // Idle passes before this instant only wait for it (the events of new
  // windows settle meanwhile).
  Clock::time_point settled{};

  void on_resume(ActiveEventLoop& loop) override {
    if (resume) resume(loop);
  }
  void on_window_event(ActiveEventLoop& loop, WindowId id, const WindowEvent& e) override {
    if (event) event(loop, id, e);
  }
  void on_idle(ActiveEventLoop& loop) override {
    if (Clock::now() > give_up) {
      ADD_FAILURE() << "the test gave up waiting";
      loop.exit();
      return;
    }
    if (Clock::now() < settled) {
      loop.set_control_flow(ControlFlow::wait_until_instant(settled));
      return;
    }
    if (idle) idle(loop);
    if (!loop.control_flow().wait_until) loop.set_control_flow(ControlFlow::wait_until_instant(give_up));
  }
};

// A fresh private display and event loop for each test.
class LoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.ok()) << "no Xvfb";
    fresh_loop();
  }

  // The loop runs once: a case that needs another one starts afresh.
  void fresh_loop() {
    loop_.reset();
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.ok()) << loop.error().message;
    loop_.emplace(std::move(loop).value());
  }

  // A window, or a test failure; shown when asked.
  static std::shared_ptr<Window> make_window(ActiveEventLoop& loop, bool show, LogicalSize size = {320, 240}) {
    auto window = loop.create_window({.title = "test", .inner_size = size});
    EXPECT_TRUE(window.ok()) << window.error().message;
    if (!window.ok()) return nullptr;
    if (show) window.value()->show();
    return window.value();
  }

  void run(ApplicationHandler& app) {
    const quorvella::Status status = loop_->run(app);
    EXPECT_TRUE(status.ok()) << status.error().message;
  }

  Display* x() const { return display_.x(); }

  PrivateDisplay display_;
  std::optional<EventLoop> loop_;
};

}  // namespace quorvella::window::testing
