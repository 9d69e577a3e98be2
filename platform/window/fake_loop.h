// An event loop in memory, for tests of application handlers: windows with
// no system window behind them, the control flow and the exit as plain
// state, and a record of what the handler asked of each window. The test
// calls the handler's callbacks itself, as a script.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/window/event_loop.h"
#include "platform/window/window.h"

namespace quorvella::window {

class FakeWindow final : public Window {
 public:
  FakeWindow(WindowId id, WindowAttributes attributes)
      : attributes(std::move(attributes)),
        size(this->attributes.parent ? this->attributes.parent->client_size
                                     : PhysicalSize{this->attributes.inner_size.width,
                                                    this->attributes.inner_size.height}),
        id_(id) {}

  WindowId id() const override { return id_; }
  void show() override { ++shows; }
  void set_fullscreen_borderless() override { full_screen = true; }
  void request_redraw() override { ++redraw_requests; }
  PhysicalSize inner_size() const override { return size; }
  SDL_Window* sdl_window() const override { return nullptr; }

  WindowAttributes attributes;
  PhysicalSize size;  // the inner size: one physical pixel for each logical one
  int shows = 0;
  bool full_screen = false;
  int redraw_requests = 0;

 private:
  WindowId id_;
};

class FakeEventLoop final : public ActiveEventLoop {
 public:
  Result<std::shared_ptr<Window>> create_window(const WindowAttributes& attributes) override {
    if (window_error) return fail(*window_error);
    auto window = std::make_shared<FakeWindow>(WindowId{static_cast<std::uint32_t>(windows.size() + 1)}, attributes);
    windows.push_back(window);
    return std::shared_ptr<Window>(window);
  }
  void set_control_flow(ControlFlow flow) override { flow_ = flow; }
  ControlFlow control_flow() const override { return flow_; }
  void exit() override { exiting_ = true; }
  bool exiting() const override { return exiting_; }

  // The window made `index`-th, while someone holds it; null after.
  std::shared_ptr<FakeWindow> window(std::size_t index = 0) const {
    return index < windows.size() ? windows[index].lock() : nullptr;
  }

  // Every window made, in order; the fake does not keep them alive.
  std::vector<std::weak_ptr<FakeWindow>> windows;
  // When set, create_window fails with this text.
  std::optional<std::string> window_error;

 private:
  ControlFlow flow_;
  bool exiting_ = false;
};

}  // namespace quorvella::window
