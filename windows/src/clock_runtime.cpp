/*
 * Carries out the ClockRuntime steps with an optional window event loop and an optional App. The
 * caller makes the loop and the application first. Then it sets options, preview target, full
 * screen and exit-on-input, and each of these asserts that the App exists. run() gives the App to
 * the loop and then destroys both.
 */
#include "clock_runtime.h"

#include "base/assert.h"
#include "platform/cursor/cursor.h"

namespace quorvella {

Status WindowClockRuntime::create_event_loop() {
  // On failure TRY_ASSIGN returns early, so loop_ stays empty.
  TRY_ASSIGN(window::EventLoop loop, window::EventLoop::create());
  loop_.emplace(std::move(loop));
  return {};
}

Status WindowClockRuntime::create_app_from_svg(std::string svg, std::uint32_t interval_ms) {
  // App::from_svg returns the App directly, so this call cannot fail.
  app_.emplace(App::from_svg(svg, interval_ms));
  return {};
}

Status WindowClockRuntime::create_app_from_path(const std::string& path, std::uint32_t interval_ms) {
  TRY_ASSIGN(App app, App::from_path(path, interval_ms));
  app_.emplace(std::move(app));
  return {};
}

void WindowClockRuntime::set_options(OptionMap options) {
  QV_ASSERT(app_, "the options go to an application that was made");
  app_->set_options(std::move(options));
}

void WindowClockRuntime::set_preview_target(window::NativeHandle parent, window::PhysicalSize client) {
  QV_ASSERT(app_, "the target is set on an application that was made");
  // Preview mode draws into the given parent window at its client size.
  app_->target = PreviewWindow{parent, client.width, client.height};
}

void WindowClockRuntime::set_full_screen(bool on) {
  QV_ASSERT(app_, "full screen is set on an application that was made");
  app_->full_screen = on;
}

void WindowClockRuntime::set_exit_on_input(bool on) {
  QV_ASSERT(app_, "exit on input is set on an application that was made");
  app_->exit_on_input = on;
}

void WindowClockRuntime::hide_cursor() {
  cursor::hide();
  // The loop's own cursor hiding happens only if the loop already exists, so this call also works
  // before create_event_loop.
  if (loop_) loop_->hide_cursor();
}

Result<window::PhysicalSize> WindowClockRuntime::client_size(window::NativeHandle handle) {
  return window::client_size(handle);
}

Status WindowClockRuntime::run() {
  QV_ASSERT(loop_ && app_, "the clock runs with its event loop and application");
  // Blocks until the loop ends.
  Status ran = loop_->run(*app_);
  // The loop goes first, then the application with its view, renderer and window.
  loop_.reset();
  // Both members are empty afterwards, even when the loop failed, so a second run() would fail the
  // assert above.
  app_.reset();
  return ran;
}

}  // namespace quorvella
