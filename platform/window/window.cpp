/*
 * Creates the SDL windows of the event loop and keeps the loop core's window records and pending
 * redraws in step with their lifetimes. A window is either top-level or an SDL wrap around a
 * native child window placed inside another program's window. LoopCore::create_window builds an
 * SdlWindow, whose constructor adds its id and native handle to core->windows and whose destructor
 * removes that record and any pending redraw. The window's shared pointer deletes through
 * release(): on the core's owner thread it deletes at once; on any other thread it parks the
 * window in a process-wide list and wakes the loop, which later calls destroy_released_windows on
 * the owner thread.
 */
#include "platform/window/window.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <thread>
#include <vector>

#include <SDL2/SDL.h>

#include "platform/log/log.h"
#include "platform/window/loop_core.h"
#include "platform/window/native.h"

namespace quorvella::window {
namespace {

const log::Target kLog{"quorvella_platform::window"};

// Clamps before the cast so that a size beyond int's range does not turn negative for SDL;
// 3000000000 becomes 2147483647.
int to_int(std::uint32_t value) { return static_cast<int>(std::min<std::uint32_t>(value, INT_MAX)); }

// Windows take OpenGL when the system has it, so that one window serves the
// GPU and the CPU presenter alike; without it they still serve the presenter.
SDL_Window* create_top_level(const WindowAttributes& attributes) {
  // Hidden so the window first appears on show(); resizable and high-DPI in both attempts below.
  const Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  // A width or height of 0 is raised to 1, so SDL is never asked for an empty window.
  const int width = std::max(to_int(attributes.inner_size.width), 1);
  const int height = std::max(to_int(attributes.inner_size.height), 1);
  // The second call differs from the first only by dropping SDL_WINDOW_OPENGL.
  SDL_Window* window = SDL_CreateWindow(attributes.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                        width, height, flags | SDL_WINDOW_OPENGL);
  if (window == nullptr) {
    LOG_DEBUG(kLog, "Window without OpenGL: {}", SDL_GetError());
    window = SDL_CreateWindow(attributes.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width,
                              height, flags);
  }
  return window;
}

SDL_Window* wrap_child(NativeHandle child) {
  // The 64-bit handle passes through uintptr_t to become the pointer that SDL_CreateWindowFrom
  // takes.
  void* handle = reinterpret_cast<void*>(static_cast<std::uintptr_t>(child));
  // The hint is read by SDL_CreateWindowFrom; it is left at "1" after a first success and at "0"
  // after the fallback.
  SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "1");
  SDL_Window* window = SDL_CreateWindowFrom(handle);
  if (window == nullptr) {
    LOG_DEBUG(kLog, "Child window without OpenGL: {}", SDL_GetError());
    SDL_SetHint(SDL_HINT_VIDEO_FOREIGN_WINDOW_OPENGL, "0");
    window = SDL_CreateWindowFrom(handle);
  }
  return window;
}

// Windows whose last reference went on another thread. Never destroyed
// itself: a window left here at the process's end stays reachable.
struct ReleasedWindows {
  // Guards the list, since release() may push from any thread while the main thread drains it.
  std::mutex mutex;
  std::vector<detail::SdlWindow*> windows;
};

ReleasedWindows& released_windows() {
  // Made on first use and never deleted, so there is no destructor of the list to run at process
  // exit.
  static auto* released = new ReleasedWindows;
  return *released;
}

// The deleter of a window's shared pointer.
void release(detail::SdlWindow* window) {
  // The owner is the thread recorded in the loop core; deleting there keeps the SDL calls of the
  // destructor on that thread.
  if (std::this_thread::get_id() == window->core()->owner) {
    delete window;
    return;
  }
  // Once listed, the window may go at any moment on the main thread.
  const std::shared_ptr<detail::WakeChannel> channel = window->core()->channel;
  {
    std::lock_guard lock(released_windows().mutex);
    released_windows().windows.push_back(window);
  }
  // Wakes the loop so its next pass runs destroy_released_windows.
  channel->wake();
}

}  // namespace

namespace detail {

// Takes out, under the lock, just the windows whose owner is the calling thread, then deletes them
// after the lock is gone, so their destructors (forget_window, SDL_DestroyWindow) never run with
// the mutex held and a release() elsewhere is not kept waiting.
void destroy_released_windows() {
  std::vector<SdlWindow*> windows;
  {
    std::lock_guard lock(released_windows().mutex);
    std::erase_if(released_windows().windows, [&windows](SdlWindow* window) {
      if (window->core()->owner != std::this_thread::get_id()) return false;
      windows.push_back(window);
      return true;
    });
  }
  for (SdlWindow* window : windows) delete window;
}

Result<std::shared_ptr<Window>> LoopCore::create_window(const std::shared_ptr<LoopCore>& core,
                                                        const WindowAttributes& attributes) {
  std::unique_ptr<native::ChildWindow> child;
  SDL_Window* sdl_window = nullptr;
  if (attributes.parent) {
    // On failure TRY_ASSIGN returns the error before any SDL window exists.
    TRY_ASSIGN(child, native::ChildWindow::create(*attributes.parent));
    sdl_window = wrap_child(child->handle());
  } else {
    sdl_window = create_top_level(attributes);
  }
  // Any child already made is freed here by its unique_ptr going out of scope.
  if (sdl_window == nullptr) return fail("Cannot create a window: {}", SDL_GetError());

  auto* made = new SdlWindow(core, sdl_window, std::move(child));
  // From here on, an early return drops `window`, whose deleter then destroys the new SdlWindow.
  std::shared_ptr<Window> window(made, release);
  if (made->child() != nullptr) {
    // The callback captures the channel and the window id by value, so it can push a Destroyed
    // event for this id after the SdlWindow itself is gone.
    TRY(made->child()->attach(sdl_window, [channel = core->channel, id = made->id().value] {
      channel->push(channel->destroyed_type, static_cast<std::int32_t>(id));
    }));
  }
  return window;
}

// The first record whose id SDL still resolves to a window, or null.
SDL_Window* LoopCore::any_window() const {
  for (const WindowRecord& record : windows)
    if (SDL_Window* window = SDL_GetWindowFromID(record.id)) return window;
  return nullptr;
}

bool LoopCore::has_window(std::uint32_t id) const {
  return std::any_of(windows.begin(), windows.end(), [id](const WindowRecord& r) { return r.id == id; });
}

// Returns 0 when no record has this native handle.
std::uint32_t LoopCore::window_of(NativeHandle native) const {
  for (const WindowRecord& record : windows) {
    if (record.native == native) return record.id;
  }
  return 0;
}

// Called by the SdlWindow destructor, so a pending redraw never outlives its window's record.
void LoopCore::forget_window(std::uint32_t id) {
  std::erase_if(windows, [id](const WindowRecord& r) { return r.id == id; });
  std::erase_if(redraws, [id](const Redraw& r) { return r.id == id; });
}

// At most one entry per window: a repeat request ORs its exposure in, so request(5, false) then
// request(5, true), in either order, leaves {5, true}.
void LoopCore::request_redraw(std::uint32_t id, bool exposure) {
  auto it = std::find_if(redraws.begin(), redraws.end(), [id](const Redraw& r) { return r.id == id; });
  if (it != redraws.end()) {
    it->exposed |= exposure;
  } else {
    redraws.push_back({id, exposure});
  }
}

SdlWindow::SdlWindow(std::shared_ptr<LoopCore> core, SDL_Window* window, std::unique_ptr<native::ChildWindow> child)
    : core_(std::move(core)), window_(window), child_(std::move(child)), id_{SDL_GetWindowID(window)} {
  // Registered here and removed in the destructor, so core->windows holds exactly the live
  // SdlWindows of this core.
  core_->windows.push_back({id_.value, native::handle_of(window_)});
}

// The record goes first, then the SDL window, then the native child it wraps.
SdlWindow::~SdlWindow() {
  core_->forget_window(id_.value);
  SDL_DestroyWindow(window_);
  child_.reset();
}

void SdlWindow::show() { SDL_ShowWindow(window_); }

void SdlWindow::set_fullscreen_borderless() {
  // Without a window manager SDL keeps the window's own size in full screen
  // unless it is asked for the desktop's size first.
  int display = SDL_GetWindowDisplayIndex(window_);
  // A negative index is SDL's error result; display 0 is used instead.
  if (display < 0) display = 0;
  SDL_Rect bounds;
  if (SDL_GetDisplayBounds(display, &bounds) == 0) {
    SDL_SetWindowPosition(window_, bounds.x, bounds.y);
    SDL_SetWindowSize(window_, bounds.w, bounds.h);
  } else {
    LOG_WARN(kLog, "No bounds for display {}: {}", display, SDL_GetError());
  }
  // When full screen is not granted, the window only loses its borders, keeping the desktop
  // position and size set above.
  if (!native::full_screen_is_granted(window_)) {
    // Asked without anyone to answer, SDL would wait 100 ms for an answer
    // when the window shows.
    SDL_SetWindowBordered(window_, SDL_FALSE);
    return;
  }
  if (SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
    LOG_WARN(kLog, "Cannot switch the window to full screen: {}", SDL_GetError());
  }
}

void SdlWindow::request_redraw() { core_->request_redraw(id_.value); }

PhysicalSize SdlWindow::inner_size() const {
  int width = 0;
  int height = 0;
  // Pixels, not points, so a high-DPI scale is included; a negative result clamps to 0.
  SDL_GetWindowSizeInPixels(window_, &width, &height);
  return {static_cast<std::uint32_t>(std::max(width, 0)), static_cast<std::uint32_t>(std::max(height, 0))};
}

}  // namespace detail

}  // namespace quorvella::window
