#include "clock_runtime.h"

namespace quorvella {
namespace {

// Until the application object joins the executable, the clock modes end here.
constexpr const char* kNoApp = "The clock application is not part of this build yet";

}  // namespace

Status WindowClockRuntime::create_event_loop() {
  TRY_ASSIGN(window::EventLoop loop, window::EventLoop::create());
  loop_.emplace(std::move(loop));
  return {};
}

Status WindowClockRuntime::create_app_from_svg(std::string, std::uint32_t) { return fail(kNoApp); }

Status WindowClockRuntime::create_app_from_path(const std::string&, std::uint32_t) { return fail(kNoApp); }

void WindowClockRuntime::set_options(OptionMap) {}

void WindowClockRuntime::set_preview_target(window::NativeHandle, window::PhysicalSize) {}

void WindowClockRuntime::set_full_screen(bool) {}

void WindowClockRuntime::set_exit_on_input(bool) {}

void WindowClockRuntime::hide_cursor() {
  if (loop_) loop_->hide_cursor();
}

Result<window::PhysicalSize> WindowClockRuntime::client_size(window::NativeHandle handle) {
  return window::client_size(handle);
}

Status WindowClockRuntime::run() {
  loop_.reset();
  return fail(kNoApp);
}

}  // namespace quorvella
