// How the event loop's thread waits for SDL's events and for wake-ups from
// other threads (wake_linux.cpp, wake_windows.cpp).
#pragma once

#include <memory>
#include <optional>

#include <SDL2/SDL_events.h>

#include "base/result.h"

struct SDL_Window;

namespace quorvella::window::detail {

// What ended a wait: an event of SDL's, a wake-up, or neither (the time
// passed, or the window system's connection had nothing for SDL).
struct Waited {
  std::optional<SDL_Event> event;
  bool woken = false;
};

class Waiter {
 public:
  // Errors: the system has no means to wake the thread.
  [[nodiscard]] static Result<std::unique_ptr<Waiter>> create();
  Waiter() = default;
  Waiter(const Waiter&) = delete;
  Waiter& operator=(const Waiter&) = delete;
  virtual ~Waiter() = default;

  // Ends the loop thread's current or next wait. Any thread.
  virtual void wake() = 0;
  // Until SDL has an event, wake() was called or `timeout_ms` has passed; a
  // negative timeout waits without end. Any of SDL's windows, or null when
  // there is none, tells the window system's connection. It may end early
  // with nothing. The loop's thread. Errors: waiting failed.
  [[nodiscard]] virtual Result<Waited> wait(int timeout_ms, SDL_Window* any_window) = 0;
};

}  // namespace quorvella::window::detail
