#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/window/wake.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#undef Status

namespace quorvella::window::detail {
namespace {

// SDL wakes its own wait by sending an X event to one of its windows. Other
// threads read the same X connection (the GL driver's worker contexts do):
// an event one of them reads is queued by Xlib while this thread waits on
// the socket, and the wake-up is lost. The loop's wake-ups come through an
// eventfd of its own instead, waited on beside the connection.
class EventFdWaiter final : public Waiter {
 public:
  explicit EventFdWaiter(int fd) : fd_(fd) {}
  ~EventFdWaiter() override { close(fd_); }

  void wake() override {
    const std::uint64_t one = 1;
    while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }

  Result<Waited> wait(int timeout_ms, SDL_Window* any_window) override {
    if (take_wake_ups()) return Waited{.event = std::nullopt, .woken = true};
    SDL_Event event;
    if (SDL_PollEvent(&event) == 1) return Waited{.event = event, .woken = false};
    Display* display = display_of(any_window);
    // Events another thread read meanwhile stay in Xlib's queue, of which
    // the socket tells nothing.
    if (display != nullptr && XEventsQueued(display, QueuedAlready) > 0) return Waited{};
    pollfd fds[2] = {{fd_, POLLIN, 0}, {display != nullptr ? ConnectionNumber(display) : -1, POLLIN, 0}};
    if (poll(fds, 2, timeout_ms) < 0 && errno != EINTR) {
      return fail("Waiting for events failed: {}", std::strerror(errno));
    }
    if (take_wake_ups()) return Waited{.event = std::nullopt, .woken = true};
    if (fds[1].revents != 0 && SDL_PollEvent(&event) == 1) return Waited{.event = event, .woken = false};
    return Waited{};
  }

 private:
  bool take_wake_ups() {
    std::uint64_t count = 0;
    return read(fd_, &count, sizeof count) == sizeof count;
  }

  static Display* display_of(SDL_Window* window) {
    if (window == nullptr) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return info.info.x11.display;
  }

  int fd_;
};

}  // namespace

Result<std::unique_ptr<Waiter>> Waiter::create() {
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return fail("Cannot make an eventfd: {}", std::strerror(errno));
  return std::unique_ptr<Waiter>(std::make_unique<EventFdWaiter>(fd));
}

}  // namespace quorvella::window::detail
