// The parts of the window layer that differ by system (native_linux.cpp).
// Main thread unless a line says otherwise.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "base/result.h"
#include "platform/gpu/gl_context.h"
#include "platform/window/window.h"

struct SDL_SysWMmsg;

namespace quorvella::window::native {

// Before the window system starts: errors of the window system are logged
// instead of ending the process.
void install_error_handler();

// Before the window system and the GL driver start, once, on the main thread
// while it is the only one: the window system and the settings of the
// system's libraries that the process chooses.
void prepare_window_system();

// Starts SDL's video subsystem with what the system needs around it; SDL's
// result (0 when it started). Main thread, after prepare_window_system.
int start_video();

// Whether full screen is the system's to grant (a window manager that
// answers requests for it runs): SDL then waits for its answer. Without
// one, a borderless window of the display's bounds is full screen as it is.
bool full_screen_is_granted(SDL_Window* window);

// The system's handle of an SDL window; 0 when it has none.
NativeHandle handle_of(SDL_Window* window);

// When the system message is a key press or release (SDL queues it right
// before the key event it makes of it), the window it is for.
std::optional<NativeHandle> key_message_window(const SDL_SysWMmsg& message);

// Whether the GL context current on the calling thread can show rectangles
// of its window's back buffer without swapping buffers (which then keeps
// what it holds), and showing them. The rectangles are in GL's window
// coordinates. Thread that has the context current.
bool gl_shows_rects();
void gl_show_rects(std::span<const gpu::GlRect> rects);

// GL 3.3 core contexts for workers, made without SDL: such a context shares
// objects with `share` (a context of the window's connection), is never
// bound to a drawable (so the driver neither asks the window system for the
// window's size from a worker nor makes the window new buffers there), and
// is current on no thread when made. Errors: the driver refused. Any thread.
[[nodiscard]] Result<void*> gl_create_worker_context(SDL_Window* window, void* share);
void gl_destroy_worker_context(SDL_Window* window, void* context);
// Whether the context that worker contexts share with must be current
// nowhere else when one is made (a root context, never drawn with), or may
// be the window's drawing context.
bool gl_workers_need_a_share_root();
// Makes the worker context current on the calling thread, or none when null.
[[nodiscard]] Status gl_make_worker_current(SDL_Window* window, void* context);
// The GL context current on the calling thread, as the driver knows it.
void* gl_current_context();
// Whether a worker context may be made current on another thread once its
// first thread let it go.
bool gl_worker_contexts_move_between_threads();

// Our child window inside another program's window.
class ChildWindow {
 public:
  // The child at (0, 0) of the parent, of the parent's client size, hidden.
  // Errors: no connection to the window system, the parent does not exist.
  [[nodiscard]] static Result<std::unique_ptr<ChildWindow>> create(const ParentWindow& parent);
  virtual ~ChildWindow() = default;

  virtual NativeHandle handle() const = 0;
  // Once SDL wraps the child: its input reaches SDL, and from now on it
  // follows the parent's size. `parent_destroyed` runs once, on another
  // thread, when the parent (and with it the child) is gone.
  [[nodiscard]] virtual Status attach(SDL_Window* window, std::function<void()> parent_destroyed) = 0;
};

}  // namespace quorvella::window::native
