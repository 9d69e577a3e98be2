// Windows of the event loop, shared by reference count between the
// application, the view and the drawing surfaces. Main thread only, but for
// the release of a reference (see Window).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/window/event.h"

struct SDL_Window;

namespace quorvella::window {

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

// A window of the event loop. The SDL loop makes windows with SDL behind
// them; a fake loop makes windows without (sdl_window() is null), which the
// drawing surfaces refuse.
//
// A window made on the main thread is destroyed there too: when its last
// reference goes on another thread (a GPU worker context's), it waits for
// the loop's next pass, or for the end of the loop, on the main thread.
class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window() = default;

  virtual WindowId id() const = 0;
  // Makes the window visible; it gets a RedrawRequested once it is shown.
  virtual void show() = 0;
  // Borderless full screen on the monitor the window is on, in the desktop's
  // video mode. Failures are logged.
  virtual void set_fullscreen_borderless() = 0;
  // Asks for one RedrawRequested in the loop's next pass, without waiting.
  virtual void request_redraw() = 0;
  virtual PhysicalSize inner_size() const = 0;

  // For the drawing surfaces of this layer; null when no SDL window is behind it.
  virtual SDL_Window* sdl_window() const = 0;
};

// The client-area size of another program's window (preview mode). Errors
// when the handle names no window. Any thread.
[[nodiscard]] Result<PhysicalSize> client_size(NativeHandle handle);

}  // namespace quorvella::window
