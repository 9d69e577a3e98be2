/*
 * Waits with SDL's own event wait and wakes it by pushing an event of a type registered for
 * wake-ups, so a wake-up is told apart from SDL's events by its type.
 */
#include <SDL2/SDL.h>

#include "platform/window/wake.h"

namespace quorvella::window::detail {
namespace {

// SDL's own wait, woken by an event of its own type pushed from another thread.
class SdlWaiter final : public Waiter {
 public:
  explicit SdlWaiter(Uint32 type) : type_(type) {}

  void wake() override {
    SDL_Event event{};
    event.type = type_;
    SDL_PushEvent(&event);
  }

  Result<Waited> wait(int timeout_ms, SDL_Window*) override {
    SDL_Event event;
    const int got = timeout_ms < 0 ? SDL_WaitEvent(&event) : SDL_WaitEventTimeout(&event, timeout_ms);
    if (got == 1) {
      if (event.type == type_) return Waited{.event = std::nullopt, .woken = true};
      return Waited{.event = event, .woken = false};
    }
    // With a timeout, a result of 0 means the time passed with no event, so only the endless wait
    // treats 0 as failure.
    if (timeout_ms < 0) return fail("Waiting for events failed: {}", SDL_GetError());
    return Waited{};
  }

 private:
  Uint32 type_;
};

}  // namespace

Result<std::unique_ptr<Waiter>> Waiter::create() {
  const Uint32 type = SDL_RegisterEvents(1);
  // SDL_RegisterEvents returns (Uint32)-1 when no user event types are left.
  if (type == static_cast<Uint32>(-1)) return fail("No SDL event types left");
  return std::unique_ptr<Waiter>(std::make_unique<SdlWaiter>(type));
}

}  // namespace quorvella::window::detail
