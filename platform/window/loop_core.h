// What the event loop, its windows and its proxies share. Main thread unless
// a line says otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/result.h"
#include "platform/window/event_loop.h"
#include "platform/window/native.h"
#include "platform/window/wake.h"
#include "platform/window/window.h"

namespace quorvella::window::detail {

// Wake-ups of the loop and events pushed into its queue from other threads,
// until the loop ends.
struct WakeChannel {
  std::uint32_t destroyed_type = 0;  // code: the id of a window that is gone
  std::unique_ptr<Waiter> waiter;    // set before the channel is shared

  // A pass of the loop, nothing else. Any thread.
  void wake();
  // An event for the loop's next pass. Any thread.
  void push(std::uint32_t type, std::int32_t code);
  void close();

 private:
  std::mutex mutex_;
  bool open_ = true;
};

struct WindowRecord {
  std::uint32_t id = 0;
  NativeHandle native = 0;
};

// A redraw for the loop's next pass; `exposed` when the window system asked.
struct Redraw {
  std::uint32_t id = 0;
  bool exposed = false;
};

struct LoopCore;

// A window with SDL behind it. Made and destroyed on the loop's thread.
class SdlWindow final : public Window {
 public:
  SdlWindow(std::shared_ptr<LoopCore> core, SDL_Window* window, std::unique_ptr<native::ChildWindow> child);
  ~SdlWindow() override;

  WindowId id() const override { return id_; }
  void show() override;
  void set_fullscreen_borderless() override;
  void request_redraw() override;
  PhysicalSize inner_size() const override;
  SDL_Window* sdl_window() const override { return window_; }

  const std::shared_ptr<LoopCore>& core() const { return core_; }
  native::ChildWindow* child() const { return child_.get(); }

 private:
  std::shared_ptr<LoopCore> core_;
  SDL_Window* window_;
  std::unique_ptr<native::ChildWindow> child_;
  WindowId id_;
};

// Destroys the windows whose last reference went on another thread. The
// loop's thread, at each pass of the loop and when a loop ends or starts.
void destroy_released_windows();

struct LoopCore {
  // Starts the window system; fails while another loop lives.
  [[nodiscard]] static Result<std::shared_ptr<LoopCore>> create();
  LoopCore() = default;
  LoopCore(const LoopCore&) = delete;
  LoopCore& operator=(const LoopCore&) = delete;
  ~LoopCore();

  [[nodiscard]] static Result<std::shared_ptr<Window>> create_window(const std::shared_ptr<LoopCore>& core,
                                                                     const WindowAttributes& attributes);
  bool has_window(std::uint32_t id) const;
  // One of the loop's windows; null when it has none.
  SDL_Window* any_window() const;
  // The window of a native handle; 0 when none of ours.
  std::uint32_t window_of(NativeHandle native) const;
  void forget_window(std::uint32_t id);
  // A redraw in the loop's next pass; `exposed` when the window system asked
  // (an exposure stays one when the program asks as well).
  void request_redraw(std::uint32_t id, bool exposed = false);

  std::shared_ptr<WakeChannel> channel = std::make_shared<WakeChannel>();
  std::vector<WindowRecord> windows;
  std::vector<Redraw> redraws;  // in the order asked, one per window
  ControlFlow control_flow;
  bool exiting = false;
  bool ran = false;
  // The main thread: the one that made the loop, its windows and destroys them.
  std::thread::id owner = std::this_thread::get_id();
  // The window of the system's key message SDL is turning into a key event.
  std::optional<NativeHandle> key_message;
};

}  // namespace quorvella::window::detail
