#include "platform/window/native.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <string>
#include <thread>

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include "base/assert.h"
#include "platform/log/log.h"
#include "platform/win32/text.h"

namespace quorvella::window {
namespace native {
namespace {

const log::Target kLog{"quorvella_platform::window"};

// How often the watcher looks at the parent: another process's window tells
// us nothing of its size or its end.
constexpr DWORD kWatchMilliseconds = 50;

HWND hwnd_of(NativeHandle handle) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(handle)); }

const wchar_t* child_class() {
  static const wchar_t* name = [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    // An OpenGL window keeps its device context.
    window_class.style = CS_OWNDC;
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    window_class.lpszClassName = L"QuorvellaPreview";
    return RegisterClassExW(&window_class) != 0 ? window_class.lpszClassName : nullptr;
  }();
  return name;
}

PhysicalSize client_of(HWND window) {
  RECT rect{};
  if (!GetClientRect(window, &rect)) return {};
  return {static_cast<std::uint32_t>(std::max<LONG>(rect.right - rect.left, 1)),
          static_cast<std::uint32_t>(std::max<LONG>(rect.bottom - rect.top, 1))};
}

class Win32ChildWindow final : public ChildWindow {
 public:
  Win32ChildWindow(HWND parent, HWND child, PhysicalSize size) : parent_(parent), child_(child), size_(size) {}

  ~Win32ChildWindow() override {
    if (watcher_.joinable()) {
      SetEvent(stop_);
      watcher_.join();
    }
    if (stop_ != nullptr) CloseHandle(stop_);
    // Gone already when the parent took it along.
    if (IsWindow(child_)) DestroyWindow(child_);
  }

  NativeHandle handle() const override { return reinterpret_cast<std::uintptr_t>(child_); }

  quorvella::Status attach(SDL_Window* window, std::function<void()> parent_destroyed) override {
    (void)window;  // SDL took the window's messages over when it wrapped it
    stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (stop_ == nullptr) return fail("Cannot make an event: {}", win32::last_error_text());
    watcher_ = std::thread([this, done = std::move(parent_destroyed)] { follow_parent(done); });
    return {};
  }

 private:
  // On the watcher thread.
  void follow_parent(const std::function<void()>& parent_destroyed) {
    while (WaitForSingleObject(stop_, kWatchMilliseconds) == WAIT_TIMEOUT) {
      if (!IsWindow(parent_)) {
        LOG_DEBUG(kLog, "Parent window {} destroyed", static_cast<const void*>(parent_));
        parent_destroyed();
        return;
      }
      const PhysicalSize size = client_of(parent_);
      if (size != size_ && size.width != 0) {
        size_ = size;
        // Posted to the child's thread: that thread may be waiting for us.
        SetWindowPos(child_, nullptr, 0, 0, int(size.width), int(size.height),
                     SWP_ASYNCWINDOWPOS | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
      }
    }
  }

  HWND parent_;
  HWND child_;
  PhysicalSize size_;
  HANDLE stop_ = nullptr;
  std::thread watcher_;
};

}  // namespace

// WGL has no counterpart of GLX_MESA_copy_sub_buffer: a frame is shown by
// swapping buffers, and the renderer keeps its last frame in a texture.
bool gl_shows_rects() { return false; }

void gl_show_rects(std::span<const gpu::GlRect> rects) {
  QV_ASSERT(rects.empty(), "rectangles are shown only where gl_shows_rects()");
}

// Errors of the window system are return values on Windows.
void install_error_handler() {}

// SDL's default video driver is the Win32 one, and no GL driver setting of
// the process is ours to choose here.
void prepare_window_system() {}

int start_video() { return SDL_InitSubSystem(SDL_INIT_VIDEO); }

// WGL binds a context to a device context of a window with the window's pixel
// format, so worker contexts are SDL's, made current with the window; the
// driver does not follow a new window size from them (it has no buffers of
// its own to replace). The caller holds the lock that SDL's GL calls take
// turns with.
Result<void*> gl_create_worker_context(SDL_Window* window, void* share) {
  SDL_Window* previous_window = SDL_GL_GetCurrentWindow();
  SDL_GLContext previous = SDL_GL_GetCurrentContext();
  if (SDL_GL_MakeCurrent(window, share) != 0) {
    return fail("Cannot make the OpenGL share context current: {}", SDL_GetError());
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
  SDL_GLContext made = SDL_GL_CreateContext(window);
  const std::string error = made == nullptr ? SDL_GetError() : "";
  // SDL makes the new context current; what was current before is again.
  SDL_GL_MakeCurrent(previous != nullptr ? previous_window : window, previous);
  if (made == nullptr) return fail("Cannot create an OpenGL 3.3 core context: {}", error);
  return static_cast<void*>(made);
}

void gl_destroy_worker_context(SDL_Window*, void* context) { SDL_GL_DeleteContext(context); }

// The context to share with is made current on the worker's thread above.
bool gl_workers_need_a_share_root() { return true; }

Status gl_make_worker_current(SDL_Window* window, void* context) {
  if (SDL_GL_MakeCurrent(window, context) != 0) {
    return fail("Cannot make the OpenGL context current: {}", SDL_GetError());
  }
  return {};
}

void* gl_current_context() { return SDL_GL_GetCurrentContext(); }

// As the headless WGL contexts: under Wine such moves bring page faults in the GL driver.
bool gl_worker_contexts_move_between_threads() { return false; }

// Windows grants it at once.
bool full_screen_is_granted(SDL_Window*) { return true; }

NativeHandle handle_of(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WINDOWS) return 0;
  return reinterpret_cast<std::uintptr_t>(info.info.win.window);
}

std::optional<NativeHandle> key_message_window(const SDL_SysWMmsg& message) {
  if (message.subsystem != SDL_SYSWM_WINDOWS) return std::nullopt;
  switch (message.msg.win.msg) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      return reinterpret_cast<std::uintptr_t>(message.msg.win.hwnd);
    default:
      return std::nullopt;
  }
}

Result<std::unique_ptr<ChildWindow>> ChildWindow::create(const ParentWindow& parent) {
  const HWND parent_window = hwnd_of(parent.handle);
  if (parent.handle == 0 || !IsWindow(parent_window)) return fail("There is no window {}", parent.handle);
  if (child_class() == nullptr) return fail("Cannot register the preview's window class: {}", win32::last_error_text());
  const std::uint32_t width = std::max<std::uint32_t>(parent.client_size.width, 1);
  const std::uint32_t height = std::max<std::uint32_t>(parent.client_size.height, 1);
  const HWND child = CreateWindowExW(0, child_class(), L"Quorvella", WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0,
                                     0, int(std::min<std::uint32_t>(width, INT_MAX)),
                                     int(std::min<std::uint32_t>(height, INT_MAX)), parent_window, nullptr,
                                     GetModuleHandleW(nullptr), nullptr);
  if (child == nullptr) {
    return fail("Cannot make a child window in window {}: {}", parent.handle, win32::last_error_text());
  }
  LOG_DEBUG(kLog, "Child window {} in {}, {}x{}", static_cast<const void*>(child), parent.handle, width, height);
  return std::unique_ptr<ChildWindow>(
      std::make_unique<Win32ChildWindow>(parent_window, child, PhysicalSize{width, height}));
}

}  // namespace native
}  // namespace quorvella::window
