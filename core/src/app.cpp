/*
 * Runs the clock window on the event loop. on_resume builds the window and, through make_view_,
 * the ClockView, and draws the first frame while the window is still hidden. on_window_event
 * passes resizes and redraws to the view and ends the loop on close, on a failed redraw or, with
 * exit_on_input, on user input. on_idle picks what wakes the loop next: the hidden window's show
 * deadline, the preparation's next loading frame, the renderer's next frame or the view's tick
 * deadline.
 */
#include "app.h"

#include <cmath>

#include "platform/log/log.h"
#include "timing.h"

namespace quorvella {
namespace {

const log::Target kLog{"quorvella_core::app"};
const log::Target kViewLog{"quorvella_core::view"};

using namespace std::chrono_literals;

// The cursor must get strictly farther than this from its first position: (510, 500) and (494,
// 492) are both exactly 10 from (500, 500) and do not end the loop.
constexpr double kCursorSlack = 10.0;
// A window still hidden this long after construction is shown by on_idle even though no first
// frame succeeded.
constexpr auto kShowAtLatest = 3s;
constexpr auto kHiddenWait = 100ms;
// Spacing of loading frames while the preparation is pending: after one drawn 5 ms ago the next is
// due in 11 ms.
constexpr auto kLoadingFrame = 16ms;

// A preview with a zero parent handle falls back to an ordinary 800 by 600 window; a child window
// takes the parent's client size instead.
window::WindowAttributes window_attributes(const WindowTarget& target) {
  window::WindowAttributes attributes;
  attributes.title = "Quorvella";
  attributes.inner_size = {800, 600};
  if (const auto* preview = std::get_if<PreviewWindow>(&target); preview != nullptr && preview->parent != 0) {
    attributes.parent = window::ParentWindow{preview->parent, {preview->width, preview->height}};
  }
  return attributes;
}

}  // namespace

// start_ reads clocks_, which is declared, and so initialised, before it; the default factory
// captures its own copy of clocks_.
App::App(FaceSource face, std::uint64_t update_interval_ms, Clocks clocks)
    : face_(std::move(face)),
      clocks_(std::move(clocks)),
      start_(clocks_.steady()),
      update_interval_ms_(update_interval_ms),
      make_view_([clocks = clocks_](const FaceSource& face, std::shared_ptr<window::Window> window,
                                    const OptionMap& options, std::uint64_t interval) {
        return ClockView::create(face, std::move(window), options, interval, clocks);
      }) {
  LOG_INFO(kLog, "Update interval: {} ms", update_interval_ms_);
  LOG_INFO(kLog, "");
}

App App::from_svg(std::string_view svg, std::uint64_t update_interval_ms) {
  LOG_INFO(kViewLog, "Detected format: {}", display_name(FaceFormat::Svg));
  return App(FaceSource{FaceSource::Text{std::string(svg)}, FaceFormat::Svg}, update_interval_ms);
}

Result<App> App::from_path(std::string path, std::uint64_t update_interval_ms) {
  TRY_ASSIGN(FaceSource face, detect_face_format(std::move(path)));
  return App(std::move(face), update_interval_ms);
}

void App::show_window() {
  if (shown_ || !window_) return;
  window_->show();
  shown_ = true;
}

void App::exit_on(window::ActiveEventLoop& loop, std::string_view reason) {
  LOG_INFO(kLog, "Exiting: {}", reason);
  loop.exit();
}

void App::on_resume(window::ActiveEventLoop& loop) {
  if (window_) return;
  PhaseTimer timer("Resume");
  Result<std::shared_ptr<window::Window>> made = loop.create_window(window_attributes(target));
  if (!made.ok()) {
    LOG_ERROR(kLog, "Window creation failed: {}", made.error().message);
    loop.exit();
    return;
  }
  std::shared_ptr<window::Window> window = std::move(made).value();
  if (full_screen) window->set_fullscreen_borderless();
  timer.phase("window creation");

  Result<ClockView, RendererError> view = make_view_(face_, window, options_, update_interval_ms_);
  if (!view.ok()) {
    LOG_ERROR(kLog, "Renderer creation failed: {}", view.error().message);
    loop.exit();
    return;  // the window goes with this frame
  }
  timer.phase("renderer setup");
  timer.total();

  window_ = std::move(window);
  view_.emplace(std::move(view).value());
  // The first frame is drawn before show_window, so the window never appears empty; if it fails
  // the loop ends with window_ kept but hidden.
  if (!view_->redraw().ok()) {
    loop.exit();
    return;
  }
  show_window();
  window_->request_redraw();
}

void App::on_window_event(window::ActiveEventLoop& loop, window::WindowId, const window::WindowEvent& event) {
  namespace ev = window::event;
  if (const auto* resized = std::get_if<ev::Resized>(&event)) {
    if (!view_) return;
    // While the view is still preparing, the size is parked on it; the tests show only the last
    // parked size reaching the renderer.
    if (FaceRenderer* renderer = view_->renderer()) {
      renderer->resize(resized->size.width, resized->size.height);
    } else {
      view_->set_pending_resize(resized->size);
    }
  } else if (std::holds_alternative<ev::CloseRequested>(event) || std::holds_alternative<ev::Destroyed>(event)) {
    LOG_INFO(kLog, "Window closed");
    loop.exit();
  } else if (const auto* key = std::get_if<ev::KeyboardInput>(&event)) {
    // Any real key event counts, a release as well as a press.
    if (exit_on_input && !key->is_synthetic) exit_on(loop, "key pressed");
  } else if (const auto* moved = std::get_if<ev::CursorMoved>(&event)) {
    if (!exit_on_input) return;
    // The first position stays the reference, so 500, then 509, then 510.5 exits at a distance of
    // 10.5.
    if (!first_cursor_) first_cursor_.emplace(moved->x, moved->y);
    const double distance = std::hypot(moved->x - first_cursor_->first, moved->y - first_cursor_->second);
    if (distance > kCursorSlack) exit_on(loop, "mouse moved");
  } else if (std::holds_alternative<ev::MouseWheel>(event) || std::holds_alternative<ev::MouseInput>(event) ||
             std::holds_alternative<ev::Touch>(event)) {
    if (exit_on_input) exit_on(loop, "mouse or touch input");
  } else if (const auto* redraw = std::get_if<ev::RedrawRequested>(&event)) {
    // exposed lets the view draw although no tick is due; show_window follows every redraw event,
    // a failed one too, and does nothing once shown.
    if (view_ && !view_->redraw(redraw->exposed).ok()) loop.exit();
    show_window();
  }
}

void App::on_idle(window::ActiveEventLoop& loop) {
  const Instant now = clocks_.steady();
  // The hidden wait is only a fallback: each branch below that sets a wait replaces it.
  if (!shown_ && window_) {
    if (now - start_ > kShowAtLatest) {
      show_window();
    } else {
      loop.set_control_flow(window::ControlFlow::wait_until_instant(now + kHiddenWait));
    }
  }
  if (!view_) return;
  if (const PendingRenderer* preparation = view_->preparation()) {
    // The preparation is polled with each loading frame; between them the loop sleeps.
    const std::optional<Instant> last = preparation->last_loading_frame();
    const Instant due = last ? *last + kLoadingFrame : now;
    if (now < due) {
      loop.set_control_flow(window::ControlFlow::wait_until_instant(due));
    } else {
      window_->request_redraw();
    }
    return;
  }
  if (const std::optional<Instant> wakeup = view_->next_wakeup()) {
    if (now < *wakeup) {
      loop.set_control_flow(window::ControlFlow::wait_until_instant(*wakeup));
    } else {
      window_->request_redraw();
    }
    return;
  }
  // With a 1000 ms interval from 12:00:00.400 the tests expect a 505 ms wait 100 ms after the
  // first frame and a redraw at 605 ms; a deadline equal to now redraws.
  const Instant deadline = view_->tick_deadline();
  if (deadline > now) {
    loop.set_control_flow(window::ControlFlow::wait_until_instant(deadline));
  } else {
    window_->request_redraw();
  }
}

}  // namespace quorvella
