// The clock's application object: the event loop drives it on the main
// thread. It makes the window, builds the view that draws into it, forwards
// resizes and redraws, decides when the loop wakes up next, and ends the
// loop on close, on input (with exit on input) or when the view fails.
//
// Main thread only. Log target quorvella_core::app.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "platform/window/event_loop.h"
#include "platform/window/window.h"
#include "settings.h"
#include "view.h"

namespace quorvella {

// Where the window goes: an ordinary top-level window, or a child window
// filling the client area of another program's window.
struct NormalWindow {};
struct PreviewWindow {
  window::NativeHandle parent = 0;  // null: treated as a normal window
  std::uint32_t width = 1;          // the parent's client size, physical pixels
  std::uint32_t height = 1;
};
using WindowTarget = std::variant<NormalWindow, PreviewWindow>;

class App final : public window::ApplicationHandler {
 public:
  // Makes the view of the face in the window; ClockView::create unless a
  // test gives a scripted one.
  using ViewFactory = std::function<Result<ClockView, RendererError>(
      const FaceSource& face, std::shared_ptr<window::Window> window, const OptionMap& options,
      std::uint64_t update_interval_ms)>;

  // Logs info "Update interval: {} ms" and an empty info line.
  App(FaceSource face, std::uint64_t update_interval_ms, Clocks clocks = Clocks::system());
  // The SVG document in memory (the built-in face); logs "Detected format: {}".
  static App from_svg(std::string_view svg, std::uint64_t update_interval_ms);
  // A face file. Errors: the unsupported-format text of detect_face_format.
  [[nodiscard]] static Result<App> from_path(std::string path, std::uint64_t update_interval_ms);

  App(App&&) noexcept = default;
  App& operator=(App&&) noexcept = default;
  // Drops the view (and with it the renderer) before the window: see the
  // order of the members.
  ~App() override = default;

  void set_options(OptionMap options) { options_ = std::move(options); }
  void set_view_factory(ViewFactory factory) { make_view_ = std::move(factory); }

  // Written by the front end before the loop runs.
  WindowTarget target = NormalWindow{};
  bool full_screen = false;
  bool exit_on_input = false;

  void on_resume(window::ActiveEventLoop& loop) override;
  void on_window_event(window::ActiveEventLoop& loop, window::WindowId id, const window::WindowEvent& event) override;
  void on_idle(window::ActiveEventLoop& loop) override;

  // Makes the window visible, once.
  void show_window();

  const std::shared_ptr<window::Window>& window() const { return window_; }
  const std::optional<ClockView>& view() const { return view_; }
  bool shown() const { return shown_; }

 private:
  void exit_on(window::ActiveEventLoop& loop, std::string_view reason);

  std::optional<std::pair<double, double>> first_cursor_;
  FaceSource face_;
  Clocks clocks_;
  Instant start_;
  // The window before the view: members go in reverse order, and the view's
  // renderer shares the window.
  std::shared_ptr<window::Window> window_;
  std::optional<ClockView> view_;
  std::uint64_t update_interval_ms_;
  OptionMap options_;
  bool shown_ = false;
  ViewFactory make_view_;
};

}  // namespace quorvella
