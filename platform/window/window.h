// Windows of the event loop, shared by reference count between the
// application, the view and the drawing surfaces. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/window/event.h"

struct SDL_Window;

namespace quorvella::window {

namespace detail {
struct LoopCore;
}
namespace native {
class ChildWindow;
}

// Another program's window: an X11 window id on Linux, an HWND on Windows.
using NativeHandle = std::uint64_t;

struct ParentWindow {
  NativeHandle handle = 0;
  PhysicalSize client_size;
};

struct WindowAttributes {
  std::string title;
  LogicalSize inner_size{800, 600};
  // A child window at (0, 0) inside this window, of its client size, without
  // decorations; it follows the parent's size and reports Destroyed when the
  // parent goes. Title and inner size are then not used.
  std::optional<ParentWindow> parent = std::nullopt;
};

class Window {
 public:
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  WindowId id() const { return id_; }
  // Makes the window visible; it gets a RedrawRequested once it is shown.
  void show();
  // Borderless full screen on the monitor the window is on, in the desktop's
  // video mode. Failures are logged.
  void set_fullscreen_borderless();
  // Asks for one RedrawRequested in the loop's next pass, without waiting.
  void request_redraw();
  PhysicalSize inner_size() const;

  // For the drawing surfaces of this layer.
  SDL_Window* sdl_window() const { return window_; }

 private:
  friend struct detail::LoopCore;
  Window(std::shared_ptr<detail::LoopCore> core, SDL_Window* window, std::unique_ptr<native::ChildWindow> child);

  std::shared_ptr<detail::LoopCore> core_;
  SDL_Window* window_;
  std::unique_ptr<native::ChildWindow> child_;
  WindowId id_;
};

// The client-area size of another program's window (preview mode). Errors
// when the handle names no window. Any thread.
[[nodiscard]] Result<PhysicalSize> client_size(NativeHandle handle);

}  // namespace quorvella::window
