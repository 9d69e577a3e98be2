#include "platform/window/event_loop.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <utility>

#include <SDL2/SDL.h>

#include "platform/log/log.h"
#include "platform/window/loop_core.h"
#include "platform/window/native.h"
#include "platform/window/window.h"

namespace quorvella::window {
namespace {

const log::Target kLog{"quorvella_platform::window"};

// The loop of the process: SDL is one per process.
std::weak_ptr<detail::LoopCore>& current_core() {
  static std::weak_ptr<detail::LoopCore> core;
  return core;
}

// Device pixels per window coordinate.
double pixel_scale(std::uint32_t id) {
  SDL_Window* window = SDL_GetWindowFromID(id);
  if (window == nullptr) return 1.0;
  int width = 0;
  int pixels = 0;
  SDL_GetWindowSize(window, &width, nullptr);
  SDL_GetWindowSizeInPixels(window, &pixels, nullptr);
  return width > 0 && pixels > 0 ? static_cast<double>(pixels) / width : 1.0;
}

PhysicalSize physical_size(std::uint32_t id, int width, int height) {
  const double scale = pixel_scale(id);
  auto side = [scale](int v) { return static_cast<std::uint32_t>(std::lround(std::max(v, 0) * scale)); };
  return {side(width), side(height)};
}

// Marks a key event that the system reported (not one SDL made up).
constexpr Uint8 kSystemKey = 1;

// Runs as SDL queues an event, on the thread that queues it. System messages
// are not queued (a queued one would wake SDL's own wait again and again);
// they tell whether the key event SDL makes next is the system's own or one
// SDL made up itself, for keys already held when the window gains focus.
int SDLCALL filter_event(void* data, SDL_Event* event) {
  auto& core = *static_cast<detail::LoopCore*>(data);
  if (event->type == SDL_SYSWMEVENT) {
    core.key_message = native::key_message_window(*event->syswm.msg);
    return 0;
  }
  if (event->type == SDL_KEYDOWN || event->type == SDL_KEYUP) {
    if (const std::optional<NativeHandle> window = std::exchange(core.key_message, std::nullopt)) {
      event->key.padding2 = kSystemKey;
      // Keys reach a child window that SDL never saw focused.
      if (event->key.windowID == 0) event->key.windowID = core.window_of(*window);
    }
  }
  return 1;
}

// The SDL loop as its handler sees it.
class SdlActiveLoop final : public ActiveEventLoop {
 public:
  explicit SdlActiveLoop(std::shared_ptr<detail::LoopCore> core) : core_(std::move(core)) {}

  Result<std::shared_ptr<Window>> create_window(const WindowAttributes& attributes) override {
    return detail::LoopCore::create_window(core_, attributes);
  }
  void set_control_flow(ControlFlow flow) override { core_->control_flow = flow; }
  ControlFlow control_flow() const override { return core_->control_flow; }
  void exit() override { core_->exiting = true; }
  bool exiting() const override { return core_->exiting; }

 private:
  std::shared_ptr<detail::LoopCore> core_;
};

ElementState state_of(Uint8 state) { return state == SDL_PRESSED ? ElementState::Pressed : ElementState::Released; }

// Turns SDL's queue into window events for the handler.
class Dispatcher {
 public:
  Dispatcher(detail::LoopCore& core, ApplicationHandler& handler, ActiveEventLoop& active)
      : core_(core), handler_(handler), active_(active) {}

  // `first`, then everything queued now; stops early when the handler asks to exit.
  void dispatch_queued(const std::optional<SDL_Event>& first) {
    if (first) dispatch(*first);
    SDL_Event event;
    while (!core_.exiting && SDL_PollEvent(&event) == 1) dispatch(event);
  }

  void dispatch_redraws() {
    const std::vector<detail::Redraw> redraws = std::exchange(core_.redraws, {});
    for (const detail::Redraw& r : redraws) {
      if (core_.exiting) return;
      deliver(r.id, event::RedrawRequested{r.exposed});
    }
  }

 private:
  void deliver(std::uint32_t id, const WindowEvent& event) {
    if (id != 0 && core_.has_window(id)) handler_.on_window_event(active_, WindowId{id}, event);
  }

  void dispatch(const SDL_Event& event) {
    LOG_TRACE(kLog, "SDL event 0x{:x}", event.type);
    if (event.type == core_.channel->destroyed_type) {
      deliver(static_cast<std::uint32_t>(event.user.code), event::Destroyed{});
      return;
    }
    switch (event.type) {
      case SDL_WINDOWEVENT:
        dispatch_window(event.window);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        deliver(event.key.windowID, event::KeyboardInput{static_cast<std::uint32_t>(event.key.keysym.scancode),
                                                         state_of(event.key.state),
                                                         event.key.padding2 != kSystemKey});
        break;
      case SDL_MOUSEMOTION:
        if (event.motion.which != SDL_TOUCH_MOUSEID) {
          const double scale = pixel_scale(event.motion.windowID);
          deliver(event.motion.windowID, event::CursorMoved{event.motion.x * scale, event.motion.y * scale});
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (event.button.which != SDL_TOUCH_MOUSEID) {
          deliver(event.button.windowID,
                  event::MouseInput{state_of(event.button.state), static_cast<MouseButton>(event.button.button)});
        }
        break;
      case SDL_MOUSEWHEEL:
        if (event.wheel.which != SDL_TOUCH_MOUSEID) {
          const float sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
          deliver(event.wheel.windowID, event::MouseWheel{sign * event.wheel.preciseX, sign * event.wheel.preciseY});
        }
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP:
        dispatch_touch(event.tfinger);
        break;
      default:
        break;
    }
  }

  void dispatch_window(const SDL_WindowEvent& event) {
    switch (event.event) {
      case SDL_WINDOWEVENT_SIZE_CHANGED:
        deliver(event.windowID, event::Resized{physical_size(event.windowID, event.data1, event.data2)});
        break;
      case SDL_WINDOWEVENT_CLOSE:
        deliver(event.windowID, event::CloseRequested{});
        break;
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_EXPOSED:
        // What was drawn while the window was hidden or covered is lost.
        if (core_.has_window(event.windowID)) core_.request_redraw(event.windowID, true);
        break;
      default:
        break;
    }
  }

  void dispatch_touch(const SDL_TouchFingerEvent& event) {
    SDL_Window* window = SDL_GetWindowFromID(event.windowID);
    if (window == nullptr) return;
    int width = 0;
    int height = 0;
    SDL_GetWindowSizeInPixels(window, &width, &height);
    const TouchPhase phase = event.type == SDL_FINGERDOWN   ? TouchPhase::Started
                             : event.type == SDL_FINGERUP ? TouchPhase::Ended
                                                          : TouchPhase::Moved;
    deliver(event.windowID, event::Touch{phase, static_cast<std::uint64_t>(event.fingerId),
                                         static_cast<double>(event.x) * width, static_cast<double>(event.y) * height});
  }

  detail::LoopCore& core_;
  ApplicationHandler& handler_;
  ActiveEventLoop& active_;
};

// How long to ask SDL to wait for the time left. The system ends a wait
// late by up to about 0.1 % (and a little more under load); a long wait
// ends early by more than that and the rest is waited for in a short one.
int wait_milliseconds(Clock::duration left) {
  using std::chrono::milliseconds;
  if (left > milliseconds(8)) {
    left -= left / 256 + milliseconds(2);
    return static_cast<int>(std::min<std::int64_t>(std::chrono::floor<milliseconds>(left).count(), INT_MAX));
  }
  return static_cast<int>(std::chrono::ceil<milliseconds>(left).count());
}

// Until an event comes (returned), the loop is woken, or the deadline has
// passed (none for both).
Result<std::optional<SDL_Event>> wait_for_event(detail::LoopCore& core) {
  const std::optional<Clock::time_point> deadline = core.control_flow.wait_until;
  for (;;) {
    int timeout = -1;
    if (deadline) {
      const Clock::time_point now = Clock::now();
      if (now >= *deadline) return std::optional<SDL_Event>();
      timeout = wait_milliseconds(*deadline - now);
    }
    TRY_ASSIGN(detail::Waited waited, core.channel->waiter->wait(timeout, core.any_window()));
    if (waited.event || waited.woken) return waited.event;
  }
}

}  // namespace

namespace detail {

void WakeChannel::wake() {
  std::lock_guard lock(mutex_);
  if (open_) waiter->wake();
}

void WakeChannel::push(std::uint32_t type, std::int32_t code) {
  std::lock_guard lock(mutex_);
  if (!open_) return;
  SDL_Event event{};
  event.type = type;
  event.user.code = code;
  if (SDL_PushEvent(&event) < 0) LOG_WARN(kLog, "Cannot wake the event loop: {}", SDL_GetError());
  waiter->wake();
}

void WakeChannel::close() {
  std::lock_guard lock(mutex_);
  open_ = false;
}

Result<std::shared_ptr<LoopCore>> LoopCore::create() {
  destroy_released_windows();
  if (!current_core().expired()) return fail("An event loop exists already");
  native::install_error_handler();
  static std::once_flag prepared;
  std::call_once(prepared, native::prepare_window_system);
  // The process keeps its own answer to signals; SDL would turn them into events.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The CPU presenter draws a plain system image, never through a GPU renderer.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  // Every click is reported, also the one that gives the window focus.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  if (native::start_video() != 0) return fail("Cannot start the window system: {}", SDL_GetError());
  // Windows are drawn without depth or stencil tests: their GL framebuffers
  // need no such buffers (each would be another of the window's size).
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  auto core = std::make_shared<LoopCore>();
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  SDL_SetEventFilter(filter_event, core.get());
  SDL_StopTextInput();
  const Uint32 destroyed = SDL_RegisterEvents(1);
  if (destroyed == static_cast<Uint32>(-1)) return fail("No SDL event types left");
  core->channel->destroyed_type = destroyed;
  TRY_ASSIGN(core->channel->waiter, detail::Waiter::create());
  current_core() = core;
  LOG_DEBUG(kLog, "Video driver {}", SDL_GetCurrentVideoDriver());
  return core;
}

LoopCore::~LoopCore() {
  channel->close();
  SDL_SetEventFilter(nullptr, nullptr);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  SDL_Quit();
}

}  // namespace detail

void EventLoopProxy::wake_up() const { channel_->wake(); }

Result<EventLoop> EventLoop::create() {
  TRY_ASSIGN(auto core, detail::LoopCore::create());
  return EventLoop(std::move(core));
}

EventLoop::EventLoop(EventLoop&&) noexcept = default;
EventLoop& EventLoop::operator=(EventLoop&&) noexcept = default;
EventLoop::~EventLoop() {
  if (core_) detail::destroy_released_windows();
}

void EventLoop::hide_cursor() { SDL_ShowCursor(SDL_DISABLE); }

EventLoopProxy EventLoop::create_proxy() const { return EventLoopProxy(core_->channel); }

Status EventLoop::run(ApplicationHandler& handler) {
  QV_ASSERT(!core_->ran, "an event loop runs once");
  core_->ran = true;
  SdlActiveLoop active(core_);
  Dispatcher dispatcher(*core_, handler, active);
  handler.on_resume(active);
  std::optional<SDL_Event> first;
  while (!core_->exiting) {
    detail::destroy_released_windows();
    dispatcher.dispatch_queued(first);
    if (core_->exiting) break;
    dispatcher.dispatch_redraws();
    if (core_->exiting) break;
    handler.on_idle(active);
    if (core_->exiting || !core_->redraws.empty()) continue;
    TRY_ASSIGN(first, wait_for_event(*core_));
  }
  return {};
}

}  // namespace quorvella::window
