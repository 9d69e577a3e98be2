// The event loop: drives an application handler on the main thread through
// three callbacks, and through the active loop the handler makes windows,
// chooses how long the loop waits, and ends it.
//
// One pass of the loop: the queued window events, then the redraws that were
// asked for (one RedrawRequested per window), then on_idle; then it waits for
// the next event, for the instant of the control flow, or not at all when a
// redraw is pending. Asking to exit ends the loop after the callback that asked.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "base/result.h"
#include "platform/window/event.h"

namespace quorvella::window {

class Window;
struct WindowAttributes;

namespace detail {
struct LoopCore;
struct WakeChannel;
}  // namespace detail

using Clock = std::chrono::steady_clock;

// How the loop waits when nothing is pending: for the next event, or also
// until an instant (kept to the millisecond or better; never earlier).
struct ControlFlow {
  std::optional<Clock::time_point> wait_until;

  static ControlFlow wait() { return {}; }
  static ControlFlow wait_until_instant(Clock::time_point instant) { return {instant}; }
  friend bool operator==(const ControlFlow&, const ControlFlow&) = default;
};

// Wakes the loop from any thread: it makes a pass that ends with on_idle.
// Copyable; waking a loop that has ended does nothing.
class EventLoopProxy {
 public:
  void wake_up() const;

 private:
  friend class EventLoop;
  explicit EventLoopProxy(std::shared_ptr<detail::WakeChannel> channel) : channel_(std::move(channel)) {}
  std::shared_ptr<detail::WakeChannel> channel_;
};

// The running loop as the handler sees it: the SDL loop's, or a test's fake
// (fake_loop.h). Main thread only.
class ActiveEventLoop {
 public:
  ActiveEventLoop() = default;
  ActiveEventLoop(const ActiveEventLoop&) = delete;
  ActiveEventLoop& operator=(const ActiveEventLoop&) = delete;
  virtual ~ActiveEventLoop() = default;

  // A new window, hidden until Window::show(). Errors carry the system's text.
  [[nodiscard]] virtual Result<std::shared_ptr<Window>> create_window(const WindowAttributes& attributes) = 0;
  virtual void set_control_flow(ControlFlow flow) = 0;
  virtual ControlFlow control_flow() const = 0;
  // Ends the loop once the current callback returns.
  virtual void exit() = 0;
  virtual bool exiting() const = 0;
};

// What the application implements. The callbacks never overlap.
class ApplicationHandler {
 public:
  virtual ~ApplicationHandler() = default;
  // The loop has started.
  virtual void on_resume(ActiveEventLoop& loop) = 0;
  virtual void on_window_event(ActiveEventLoop& loop, WindowId id, const WindowEvent& event) = 0;
  // Everything pending is handled and the loop is about to wait.
  virtual void on_idle(ActiveEventLoop& loop) = 0;
};

class EventLoop {
 public:
  // Sets up the window system. Main thread; one loop at a time in a process
  // (windows keep theirs alive). Errors carry the system's text.
  [[nodiscard]] static Result<EventLoop> create();

  EventLoop(EventLoop&&) noexcept;
  EventLoop& operator=(EventLoop&&) noexcept;
  ~EventLoop();

  // Hides the mouse cursor over every window of the process, also those made later.
  void hide_cursor();
  EventLoopProxy create_proxy() const;
  // Runs the handler until it asks to exit. Once per loop. Errors: waiting for
  // events failed.
  [[nodiscard]] Status run(ApplicationHandler& handler);

 private:
  explicit EventLoop(std::shared_ptr<detail::LoopCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::LoopCore> core_;
};

}  // namespace quorvella::window
