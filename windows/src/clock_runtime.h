// The clock side of the executable's run modes: the window layer's event
// loop and the application object.
#pragma once

#include <optional>

#include "app.h"
#include "entry.h"
#include "platform/window/event_loop.h"

namespace quorvella {

class WindowClockRuntime final : public ClockRuntime {
 public:
  Status create_event_loop() override;
  Status create_app_from_svg(std::string svg, std::uint32_t interval_ms) override;
  Status create_app_from_path(const std::string& path, std::uint32_t interval_ms) override;
  void set_options(OptionMap options) override;
  void set_preview_target(window::NativeHandle parent, window::PhysicalSize client) override;
  void set_full_screen(bool on) override;
  void set_exit_on_input(bool on) override;
  void hide_cursor() override;
  Result<window::PhysicalSize> client_size(window::NativeHandle handle) override;
  Status run() override;

 private:
  std::optional<window::EventLoop> loop_;
  std::optional<App> app_;
};

}  // namespace quorvella
