// What lies between the application object and the renderers: face sources
// and formats, making the renderer for a face, and the clock view, which
// owns the renderer and decides when a frame is drawn (on the ticks of the
// update interval, aligned to the wall clock; on animation frames; while the
// brightness moves).
//
// Everything here runs on the event-loop thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"
#include "metadata/formula/expression.h"
#include "night.h"
#include "platform/window/window.h"
#include "settings.h"

namespace quorvella {

using Instant = std::chrono::steady_clock::time_point;
using WallTime = std::chrono::system_clock::time_point;

// ---- Faces

enum class FaceFormat : std::uint8_t { Svg, Swf, Lottie };

// "SVG Clock (metadata-driven)", "Flash SWF Animation (swf)", "Lottie JSON Animation".
std::string_view display_name(FaceFormat format);

// What the application shows: a face file, or an SVG document in memory
// (the built-in face), with its format.
struct FaceSource {
  struct File {
    std::string path;
  };
  struct Text {
    std::string svg;
  };
  std::variant<File, Text> content;
  FaceFormat format = FaceFormat::Svg;
};

// The format of a face file by its ending, in any case: ".svg", ".swf",
// ".json" or ".lottie". Errors: "Unsupported file format: {path as given}.
// Supported: .svg, .swf, .json".
[[nodiscard]] Result<FaceFormat> face_format_from_extension(std::string_view path);
// The face file as a source; logs info "Detected format: {display name}".
// Errors: those of face_format_from_extension.
[[nodiscard]] Result<FaceSource> detect_face_format(std::string path);

// ---- Renderers

enum class RendererErrorKind : std::uint8_t {
  NoGpu,         // the face was read, but no graphics adapter or window surface can be had
  FaceTooLarge,  // the face file is larger than kMaxFaceBytes
  Other,         // everything else: unreadable face, unsupported format, metadata errors, no device, ...
};

// The largest face file that is read: a face's memory grows with its text
// (about 100 bytes a byte for a face of many small shapes while it is
// read), so the clock stays within a bound whatever the file.
inline constexpr std::uint64_t kMaxFaceBytes = 8u << 20;

// A face that was still being read when its renderer failed for lack of
// graphics: whether the face itself has errors, told later.
class PendingFaceCheck {
 public:
  struct Reading {};
  struct Fine {};
  using Verdict = std::variant<Reading, Fine, std::string>;  // the text: the face's error

  virtual ~PendingFaceCheck() = default;
  // Never blocks.
  virtual Verdict poll() = 0;
};

// The error of making a face's renderer; its text is the message alone.
struct RendererError {
  RendererErrorKind kind = RendererErrorKind::Other;
  std::string message;
  // NoGpu only: the face's own errors, which come first, when it is still being read.
  std::shared_ptr<PendingFaceCheck> face_check{};

  friend bool operator==(const RendererError&, const RendererError&) = default;
};

// How the view draws: the GPU renderer of an SVG face, or the message view.
class FaceRenderer {
 public:
  virtual ~FaceRenderer() = default;
  // Draws and presents one frame for the time of day.
  virtual void render(const TimeOfDay& time) = 0;
  // The window's inner size changed (physical pixels; sides of 0 come too).
  virtual void resize(std::uint32_t width, std::uint32_t height) = 0;
  // When the renderer wants its next frame (an animation or a fade runs), or none.
  virtual std::optional<Instant> next_frame_time() const = 0;
  // The brightness of the following frames, 0 to 1.
  virtual void set_brightness(float value) = 0;
  // The window was shown or uncovered and lost what it showed: the next
  // frame shows all of it again.
  virtual void window_exposed() {}
};

// What a renderer on its way gives when polled.
struct PreparationStatus {
  struct NotReady {};
  struct Failed {
    std::string message;
    bool of_creation = false;  // the face could not be read (its metadata, bounds or first look)
  };
  struct Ready {
    std::unique_ptr<FaceRenderer> renderer;
  };
  std::variant<NotReady, Failed, Ready> value;
};

// A face renderer being prepared (on worker threads behind a loading
// indicator), polled on every redraw until it is ready or has failed.
class PendingRenderer {
 public:
  virtual ~PendingRenderer() = default;
  // Never blocks; draws a loading frame (at most one per 16 ms) while not ready.
  virtual PreparationStatus poll() = 0;
  // When the loading indicator last presented a frame; none before the first.
  virtual std::optional<Instant> last_loading_frame() const = 0;
};

// The clocks the view and the application read; tests give fixed ones.
struct Clocks {
  std::function<Instant()> steady;
  std::function<WallTime()> wall;
  // The local time of day at a wall-clock instant.
  std::function<TimeOfDay(WallTime)> local;

  // The system's monotonic clock, wall clock and time zone.
  static Clocks system();
};

// Makes the renderer of the face for the window, blocking until its
// asynchronous creation is done: the face text is read (a file: info
// "Loading SVG file: {}" and "SVG loaded: {} bytes"), and its preparation
// starts; the renderer reads the time from the clocks. The options are
// copied. Errors: NoGpu without a graphics adapter or window surface;
// FaceTooLarge for a file of more than kMaxFaceBytes, which is not read
// ("{file name} has {size}; faces of up to {limit} are read"); Other for "Failed
// to load SVG: {}", "SWF support requires the `swf` feature", "Lottie
// format not yet implemented" and every failure of the preparation but
// those.
[[nodiscard]] Result<std::unique_ptr<PendingRenderer>, RendererError> create_face_renderer(
    const FaceSource& face, std::shared_ptr<window::Window> window, const OptionMap& options,
    const Clocks& clocks = Clocks::system());

// ---- The view

// The local time of day of the instant: hour, minute and second in the
// system's time zone, millisecond at most 999.
TimeOfDay local_time_of_day(WallTime instant);

// A brightness moving linearly from `from` to `to` over the second after `start`.
struct BrightnessRamp {
  Instant start;
  float from = 1.0f;
  float to = 1.0f;

  float value_at(Instant t) const;
};

// The instant of the next tick after a frame drawn at `now`: 5 ms after the
// next whole multiple of the interval (at least 1 ms) in wall-clock milliseconds.
Instant next_tick_deadline(Instant now, WallTime wall, std::uint64_t update_interval_ms);

class ClockView {
 public:
  // The view of the face in the window: its renderer being prepared, or, when
  // the face cannot be shown for lack of graphics (error "No GPU, showing a
  // message instead of the clock: {}") or is too large (error "Face too
  // large, showing a message instead of the clock: {}"), the message view.
  // Errors: the Other errors of create_face_renderer, and the message view's.
  [[nodiscard]] static Result<ClockView, RendererError> create(const FaceSource& face,
                                                                std::shared_ptr<window::Window> window,
                                                                const OptionMap& options,
                                                                std::uint64_t update_interval_ms,
                                                                Clocks clocks = Clocks::system());

  // A view made at `made` of a renderer being prepared, or of a renderer.
  ClockView(std::unique_ptr<PendingRenderer> preparation, std::unique_ptr<FaceRenderer> renderer,
            NightSettings night, std::uint64_t update_interval_ms, Clocks clocks, Instant made);

  // For every redraw request of the window: polls a pending preparation
  // (taking the renderer when it is ready, and giving it a resize that came
  // meanwhile), then ticks. A redraw of a window that was shown or uncovered
  // (`exposed`: what it showed is lost) draws a frame at once, without
  // moving the tick. Errors: the preparation failed (logged as "Renderer
  // preparation failed: {}").
  [[nodiscard]] Status redraw(bool exposed = false);
  // Draws a frame when the tick is due, the brightness moves, the renderer
  // asks for one or the window must be drawn again (`exposed`).
  void tick(bool exposed = false);
  // When the view wants to draw next: the renderer's next frame, or 16 ms
  // after the last frame while the brightness moves; none otherwise (the
  // tick deadline holds then).
  std::optional<Instant> next_wakeup() const;

  PendingRenderer* preparation() const { return preparation_.get(); }
  Instant tick_deadline() const { return tick_deadline_; }
  FaceRenderer* renderer() const { return renderer_.get(); }
  // A resize while there is no renderer, replacing an earlier one.
  void set_pending_resize(window::PhysicalSize size) { pending_resize_ = size; }
  std::optional<window::PhysicalSize> pending_resize() const { return pending_resize_; }

 private:
  std::unique_ptr<PendingRenderer> preparation_;
  Instant tick_deadline_;
  Instant start_;
  Instant last_render_;
  std::optional<BrightnessRamp> ramp_;
  NightSettings night_;
  std::unique_ptr<FaceRenderer> renderer_;
  std::uint64_t update_interval_ms_;
  std::optional<window::PhysicalSize> pending_resize_;
  std::shared_ptr<PendingFaceCheck> face_check_;  // of a message view for a face still being read
  float last_brightness_ = 1.0f;
  bool first_frame_drawn_ = false;
  Clocks clocks_;
};

}  // namespace quorvella
