/*
 * Linux side of the window layer over X11: SDL is forced onto its X11 driver and started in the C
 * locale, GLX worker contexts are made on SDL's own X connection without a drawable, and a child
 * window is embedded in another program's window. Xlib errors go to on_error once
 * install_error_handler sets it; inside an ErrorTrap on the same thread they are kept, outside one
 * they are logged. The child window and client_size each open an X connection of their own. The
 * child's connection then passes to a watcher thread that resizes the child with its parent and
 * reports when the parent is gone.
 */
#include "platform/window/native.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/gpu/software_driver.h"
#include "platform/log/log.h"
#include "platform/window/session_bus.h"

// The X headers define macros (Status, Bool, None, Always...) that clash with
// our names: they come last.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <epoxy/glx.h>
#undef Status

namespace quorvella::window {
namespace native {
namespace {

const log::Target kLog{"quorvella_platform::window"};

// X resource ids have their top three bits clear.
constexpr NativeHandle kMaxXid = 0x1fffffff;

// Lets a unique_ptr close the X connection; closing it also destroys the windows made on it.
struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// While a trap is set on a thread, the errors of the requests that thread
// waits for are kept instead of logged.
class ErrorTrap {
 public:
  ErrorTrap();
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // The first error of the requests made so far.
  const std::optional<std::string>& check(Display* display) {
    // XSync makes the server answer every request sent so far, so their errors reach on_error, and
    // through it this trap, before the result is read.
    XSync(display, False);
    return error_;
  }

 private:
  friend int on_error(Display*, XErrorEvent*);
  // Only the first error; on_error drops later ones while this one is set.
  std::optional<std::string> error_;
  ErrorTrap* outer_;
};

// Per thread, so a trap on one thread never takes the errors of requests another thread waits for.
thread_local ErrorTrap* active_trap = nullptr;

// Traps nest: each remembers the trap it hides and puts it back when it ends, so only the
// innermost trap on the thread collects errors.
ErrorTrap::ErrorTrap() : outer_(active_trap) { active_trap = this; }
ErrorTrap::~ErrorTrap() { active_trap = outer_; }

std::string error_text(Display* display, const XErrorEvent& error) {
  // Zeroed so the text is empty rather than garbage if Xlib writes nothing into it.
  char text[256] = {};
  XGetErrorText(display, error.error_code, text, sizeof text);
  return fmt::format("{} (request {}.{}, resource 0x{:x})", text, error.request_code, error.minor_code,
                     error.resourceid);
}

int on_error(Display* display, XErrorEvent* error) {
  // Installed in place of Xlib's default handler, which ends the process: every error is either
  // kept by the innermost trap (only its first) or logged, and the process goes on.
  if (active_trap != nullptr) {
    if (!active_trap->error_) active_trap->error_ = error_text(display, *error);
    return 0;
  }
  LOG_WARN(kLog, "X error: {}", error_text(display, *error));
  return 0;
}

Result<DisplayPtr> open_display() {
  DisplayPtr display{XOpenDisplay(nullptr)};
  // XDisplayName(nullptr) names the display XOpenDisplay tried, as the environment gave it.
  if (!display) return fail("Cannot open the X display {}", XDisplayName(nullptr));
  return display;
}

Result<XWindowAttributes> window_attributes(Display* display, NativeHandle handle) {
  // Ids outside 1..kMaxXid cannot name an X resource, so they fail without a round trip;
  // 0x20000000, for example, is refused here.
  if (handle == 0 || handle > kMaxXid) return fail("{} is not an X window id", handle);
  ErrorTrap trap;
  XWindowAttributes attributes{};
  // A bad id raises BadWindow, which the trap keeps, and makes XGetWindowAttributes return 0;
  // either one means there is no such window.
  const bool ok = XGetWindowAttributes(display, handle, &attributes) != 0;
  if (const auto& error = trap.check(display); error || !ok) {
    return fail("There is no X window {}: {}", handle, error.value_or("no attributes"));
  }
  return attributes;
}

// The child lives on a connection of its own, not SDL's: once attached, that connection belongs to
// the watcher thread alone, which receives the parent's structure events selected in create.
class X11ChildWindow final : public ChildWindow {
 public:
  X11ChildWindow(DisplayPtr display, ::Window parent, ::Window child, PhysicalSize size)
      : display_(std::move(display)), parent_(parent), child_(child), size_(size) {}

  // The stop byte wakes the watcher's poll so that join returns; without it join would wait until
  // the parent changes or dies. Once joined, no thread uses the connection, which display_ closes
  // last.
  ~X11ChildWindow() override {
    if (watcher_.joinable()) {
      const char stop = 0;
      [[maybe_unused]] auto written = write(stop_[1], &stop, 1);
      watcher_.join();
    }
    // Ends are -1 when attach never made the pipe.
    for (int fd : stop_) {
      if (fd >= 0) close(fd);
    }
    // Closing our connection destroys the child window with it.
  }

  NativeHandle handle() const override { return child_; }

  quorvella::Status attach(SDL_Window* window, std::function<void()> parent_destroyed) override {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    // SDL's connection is needed because input selection is per client: only events selected on
    // SDL's connection are read by SDL.
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) {
      return fail("The child window has no X11 connection: {}", SDL_GetError());
    }
    // SDL selects no input on windows it did not make; what it selects on its own.
    Display* sdl_display = info.info.x11.display;
    XSelectInput(sdl_display, child_,
                 FocusChangeMask | EnterWindowMask | LeaveWindowMask | ExposureMask | ButtonPressMask |
                     ButtonReleaseMask | PointerMotionMask | KeyPressMask | KeyReleaseMask | StructureNotifyMask |
                     KeymapStateMask);
    XFlush(sdl_display);
    // O_CLOEXEC keeps the pipe's ends out of programs this process starts.
    if (pipe2(stop_, O_CLOEXEC) != 0) return fail("Cannot make a pipe: {}", std::strerror(errno));
    // From here the watcher alone uses display_ until the destructor joins it; parent_destroyed
    // moves into the thread and runs at most once, there.
    watcher_ = std::thread([this, done = std::move(parent_destroyed)] { follow_parent(done); });
    return {};
  }

 private:
  // On the watcher thread, which has our connection to itself from now on.
  void follow_parent(const std::function<void()>& parent_destroyed) {
    Display* display = display_.get();
    for (;;) {
      // Events already read into Xlib's queue do not make the socket readable, so they are drained
      // before polling; otherwise a queued event could wait for the next one to arrive.
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        // Only the parent's events count. If the parent becomes 800x600 while size_ is 640x480,
        // the child is resized and 800x600 recorded; a later move that keeps 800x600 sends
        // nothing.
        if (event.type == ConfigureNotify && event.xconfigure.window == parent_) {
          const PhysicalSize size{static_cast<std::uint32_t>(event.xconfigure.width),
                                  static_cast<std::uint32_t>(event.xconfigure.height)};
          if (size != size_) {
            size_ = size;
            XResizeWindow(display, child_, size.width, size.height);
            XFlush(display);
          }
        } else if (event.type == DestroyNotify && event.xdestroywindow.window == parent_) {
          // The child went with its parent, so there is nothing left to follow: the callback runs
          // once and the thread ends.
          LOG_DEBUG(kLog, "Parent window 0x{:x} destroyed", parent_);
          parent_destroyed();
          return;
        }
      }
      // Blocks, with no timeout, until the server sends something or the destructor writes the
      // stop byte.
      pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        // A signal interrupting poll is not an error: the loop drains pending events again and
        // polls anew.
        if (errno == EINTR) continue;
        LOG_WARN(kLog, "Stopped following the parent window: {}", std::strerror(errno));
        return;
      }
      // A stop byte ends the thread even when X events are readable at the same time; those are
      // left unread.
      if (fds[1].revents != 0) return;
    }
  }

  DisplayPtr display_;
  ::Window parent_;
  ::Window child_;
  // The child's last size, used only by the watcher after attach, so a ConfigureNotify of the same
  // size (a move) causes no resize.
  PhysicalSize size_;
  // Read end polled by the watcher, write end written once by the destructor.
  int stop_[2] = {-1, -1};
  std::thread watcher_;
};

}  // namespace

// Needs a context with a drawable current on this thread, and the MESA extension that copies part
// of the back buffer to the front.
bool gl_shows_rects() {
  Display* display = glXGetCurrentDisplay();
  return display != nullptr && glXGetCurrentDrawable() != 0 &&
         epoxy_has_glx_extension(display, DefaultScreen(display), "GLX_MESA_copy_sub_buffer");
}

// Does nothing when no context or drawable is current; otherwise each rectangle is copied on its
// own, in the order given.
void gl_show_rects(std::span<const gpu::GlRect> rects) {
  Display* display = glXGetCurrentDisplay();
  const GLXDrawable drawable = glXGetCurrentDrawable();
  if (display == nullptr || drawable == 0) return;
  for (const gpu::GlRect& r : rects) {
    glXCopySubBufferMESA(display, drawable, r.x, r.y, int(r.width), int(r.height));
  }
}

// The x11 hint has override priority, so an SDL_VIDEODRIVER set in the environment does not win
// over it.
void prepare_window_system() {
  // Without an X display no other video driver (Wayland, KMS, offscreen)
  // takes its place: that is the window system's error.
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
  if (const std::optional<gpu::SoftwareDriverThreads> threads = gpu::choose_software_driver_threads()) {
    LOG_DEBUG(kLog, "Software GL driver threads: {} (LP_NUM_THREADS{})", threads->count,
              threads->chosen_by_user ? " as set" : "");
  }
  if (keep_session_bus_from_starting()) LOG_DEBUG(kLog, "No session bus: DBUS_SESSION_BUS_ADDRESS is \"disabled:\"");
}

// SDL opens the X input method in the locale that the environment names,
// and Xlib then reads that locale's whole compose table: about 10 ms for a
// UTF-8 locale, of the 20 that SDL takes to start. The clock takes keys but
// no text, so the method is opened in the C locale: LC_ALL is "C" while SDL
// starts and as it was (or unset) again afterwards.
int start_video() {
  const char* set = std::getenv("LC_ALL");
  // Copied before setenv, which may change the storage getenv's pointer refers to; nullopt records
  // that LC_ALL was unset, so it is unset again rather than set empty.
  const std::optional<std::string> before = set ? std::optional<std::string>(set) : std::nullopt;
  ::setenv("LC_ALL", "C", 1);
  const int started = SDL_InitSubSystem(SDL_INIT_VIDEO);
  // Restored whether SDL started or not: unset before means unsetenv, "C.UTF-8" before means set
  // back to "C.UTF-8".
  before ? ::setenv("LC_ALL", before->c_str(), 1) : ::unsetenv("LC_ALL");
  return started;
}

// SDL's own X connection for the window; null when SDL cannot tell or uses another driver. Worker
// contexts are made, bound and destroyed on this connection.
Display* x_display_of(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return nullptr;
  return info.info.x11.display;
}

Result<void*> gl_create_worker_context(SDL_Window* window, void* share) {
  Display* display = x_display_of(window);
  if (display == nullptr) return fail("The window has no X11 connection: {}", SDL_GetError());
  // Asking for a core profile by version needs GLX_ARB_create_context_profile.
  if (!epoxy_has_glx_extension(display, DefaultScreen(display), "GLX_ARB_create_context_profile")) {
    return fail("The X server offers no OpenGL core profile contexts");
  }
  // Any RGBA configuration will do, because a worker context is never bound to a drawable; the
  // first one the server lists is taken.
  const int config_attributes[] = {GLX_RENDER_TYPE, GLX_RGBA_BIT, None};
  int count = 0;
  GLXFBConfig* configs = glXChooseFBConfig(display, DefaultScreen(display), config_attributes, &count);
  if (configs == nullptr || count == 0) {
    if (configs != nullptr) XFree(configs);
    return fail("The X server offers no OpenGL configuration");
  }
  const int attributes[] = {GLX_CONTEXT_MAJOR_VERSION_ARB, 3, GLX_CONTEXT_MINOR_VERSION_ARB, 3,
                            GLX_CONTEXT_PROFILE_MASK_ARB, GLX_CONTEXT_CORE_PROFILE_BIT_ARB, None};
  ErrorTrap trap;
  GLXContext context =
      glXCreateContextAttribsARB(display, configs[0], static_cast<GLXContext>(share), True, attributes);
  XFree(configs);
  // Failure comes either as an X error, kept by the trap after its sync, or as a null context; a
  // context that came with an error is destroyed rather than handed out.
  if (const auto& error = trap.check(display); error || context == nullptr) {
    if (context != nullptr) glXDestroyContext(display, context);
    return fail("Cannot create an OpenGL 3.3 core context: {}", error.value_or("no context"));
  }
  return static_cast<void*>(context);
}

void gl_destroy_worker_context(SDL_Window* window, void* context) {
  // Without an X connection for the window, the context is left as it is.
  if (Display* display = x_display_of(window)) glXDestroyContext(display, static_cast<GLXContext>(context));
}

quorvella::Status gl_make_worker_current(SDL_Window* window, void* context) {
  Display* display = x_display_of(window);
  if (display == nullptr) return fail("The window has no X11 connection: {}", SDL_GetError());
  // None as the drawable binds no surface; a null context releases the one current on this thread.
  if (glXMakeCurrent(display, None, static_cast<GLXContext>(context)) != True) {
    return fail("The driver cannot make an OpenGL context current without a drawable");
  }
  return {};
}

void* gl_current_context() { return glXGetCurrentContext(); }

bool gl_worker_contexts_move_between_threads() { return true; }

// GLX shares with a context whatever thread has it current.
bool gl_workers_need_a_share_root() { return false; }

// Set once per process, whichever thread calls first; ChildWindow::create and client_size both
// call it before opening a connection.
void install_error_handler() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(on_error); });
}

// The X window id SDL made; 0 both when SDL cannot tell and when it uses another driver.
NativeHandle handle_of(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return 0;
  return info.info.x11.window;
}

// The window that `holder`'s _NET_SUPPORTING_WM_CHECK names; none when it has none.
static std::optional<::Window> supporting_wm_check(Display* display, ::Window holder) {
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long left = 0;
  unsigned char* data = nullptr;
  ErrorTrap trap;
  // Reads at most one 32-bit WINDOW item without deleting the property; if the holder is gone, the
  // error goes to the trap and the answer is none.
  const int got =
      XGetWindowProperty(display, holder, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &left, &data);
  std::optional<::Window> named;
  // Xlib hands format-32 data back as longs, the width of ::Window, so the single item is read in
  // place.
  if (got == Success && !trap.check(display) && type == XA_WINDOW && format == 32 && count == 1 && data != nullptr) {
    named = *reinterpret_cast<::Window*>(data);
  }
  if (data != nullptr) XFree(data);
  return named;
}

bool full_screen_is_granted(SDL_Window* window) {
  Display* display = x_display_of(window);
  // Without SDL's X connection the server cannot be asked, so full screen is taken as the system's
  // to grant.
  if (display == nullptr) return true;
  // A running window manager names a window of its own that names itself.
  const std::optional<::Window> manager = supporting_wm_check(display, DefaultRootWindow(display));
  // If the root names 0x400001 and 0x400001 names itself, a manager runs; if it names 0x400002,
  // has no property, or is gone, none does.
  return manager && supporting_wm_check(display, *manager) == manager;
}

std::optional<NativeHandle> key_message_window(const SDL_SysWMmsg& message) {
  // Messages of other window systems carry no X event.
  if (message.subsystem != SDL_SYSWM_X11) return std::nullopt;
  const XEvent& event = message.msg.x11.event;
  // Every X message is traced, not only key events.
  LOG_TRACE(kLog, "X event {} for 0x{:x}", event.type, event.xany.window);
  if (event.type != KeyPress && event.type != KeyRelease) return std::nullopt;
  return event.xkey.window;
}

Result<std::unique_ptr<ChildWindow>> ChildWindow::create(const ParentWindow& parent) {
  install_error_handler();
  TRY_ASSIGN(DisplayPtr display, open_display());
  // Fails early with a clear message when the parent's id is out of range or names no window; the
  // attributes themselves are not needed.
  TRY_ASSIGN(XWindowAttributes attributes, window_attributes(display.get(), parent.handle));
  (void)attributes;
  ErrorTrap trap;
  // Several clients may each follow the structure of one window.
  XSelectInput(display.get(), parent.handle, StructureNotifyMask);
  // X refuses windows of zero width or height, so an empty client side becomes 1: a 0x480 parent
  // gives a 1x480 child.
  const std::uint32_t width = std::max<std::uint32_t>(parent.client_size.width, 1);
  const std::uint32_t height = std::max<std::uint32_t>(parent.client_size.height, 1);
  const int screen = DefaultScreen(display.get());
  // Not mapped, so hidden; black background and border, border width 0.
  const ::Window child = XCreateSimpleWindow(display.get(), parent.handle, 0, 0, width, height, 0,
                                             BlackPixel(display.get(), screen), BlackPixel(display.get(), screen));
  // The sync in check also reports a parent destroyed since its attributes were read, before the
  // child is handed out.
  if (const auto& error = trap.check(display.get())) {
    return fail("Cannot make a child window in X window {}: {}", parent.handle, *error);
  }
  LOG_DEBUG(kLog, "Child window 0x{:x} in 0x{:x}, {}x{}", child, parent.handle, width, height);
  return std::unique_ptr<ChildWindow>(
      std::make_unique<X11ChildWindow>(std::move(display), parent.handle, child, PhysicalSize{width, height}));
}

}  // namespace native

// Opens and closes a connection of its own on each call; the size is the window's width and height
// as the server reports them.
Result<PhysicalSize> client_size(NativeHandle handle) {
  native::install_error_handler();
  TRY_ASSIGN(auto display, native::open_display());
  TRY_ASSIGN(XWindowAttributes attributes, native::window_attributes(display.get(), handle));
  return PhysicalSize{static_cast<std::uint32_t>(attributes.width), static_cast<std::uint32_t>(attributes.height)};
}

}  // namespace quorvella::window
