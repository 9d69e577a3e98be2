/*
 * Turns a face source into a pending renderer and decides when a clock view draws. Creation
 * rejects the unsupported formats, reads a face file under a size limit and a UTF-8 check, then
 * awaits the SVG preparation while the caller blocks. ClockView::create swaps in a message
 * renderer for NoGpu and FaceTooLarge errors. Each redraw polls any pending face check and the
 * preparation, adopts the ready renderer along with a stored resize, then ticks. tick and
 * next_wakeup weigh the wall-aligned deadline, exposure, the renderer's frame time and the
 * brightness ramp.
 */
#include "view.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "format.h"
#include "platform/clock/local_time.h"
#include "platform/log/log.h"
#include "platform/text/utf.h"
#include "renderer/message.h"
#include "renderer/svg/preparation.h"
#include "task.h"

namespace quorvella {
namespace {

const log::Target kLog{"quorvella_core::view"};
const log::Target kSvgLog{"quorvella_core::renderer::svg::renderer"};
const log::Target kAppLog{"quorvella_core::app"};

using namespace std::chrono_literals;

// Compares only the last ending.size() bytes, ignoring ASCII case; a text shorter than the ending
// never matches.
bool ends_with_lower(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() && equals_ignoring_ascii_case(text.substr(text.size() - ending.size()), ending);
}

// The whole file as UTF-8 text; the error is the system's text.
Result<std::string> read_text_file(const std::string& path) {
  // Binary mode keeps the bytes as they are on disk for the UTF-8 check.
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return fail("{}", std::strerror(errno));
  std::string text;
  char buffer[1 << 16];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
  const bool failed = std::ferror(file) != 0;
  const int error = errno;
  std::fclose(file);
  if (failed) return fail("{}", std::strerror(error));
  // The text is checked only once it is complete, so a read error is reported ahead of invalid
  // UTF-8.
  if (!text::is_utf8(text)) return fail("stream did not contain valid UTF-8");
  return text;
}

// The size of the file, none when it cannot be told (reading it then says why).
std::optional<std::uint64_t> file_size(const std::string& path) {
  std::error_code error;
  // The path's bytes are taken as UTF-8, and the error_code overload reports failure instead of
  // throwing.
  const std::uintmax_t size = std::filesystem::file_size(std::filesystem::path(std::u8string(path.begin(), path.end())), error);
  if (error) return std::nullopt;
  return size;
}

// The last part of a path.
std::string_view file_name(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A byte count in MiB with one decimal ("16 MB", "47.7 MB").
std::string megabytes(std::uint64_t bytes) {
  // 1 << 20 bytes is one MiB: 50,000,000 bytes give about 47.68, printed as 47.7 MB, while an
  // exact multiple such as 8 << 20 prints as 8 MB.
  const double mb = static_cast<double>(bytes) / (1 << 20);
  if (bytes % (1 << 20) == 0) return fmt::format("{} MB", bytes >> 20);
  return fmt::format("{:.1f} MB", mb);
}

RendererError other_error(std::string message) { return RendererError{RendererErrorKind::Other, std::move(message)}; }

using PendingResult = Result<std::unique_ptr<PendingRenderer>, RendererError>;

// The asynchronous creation; its arguments are its own copies.
async::Task<PendingResult> create_face_renderer_async(FaceSource face, std::shared_ptr<window::Window> window,
                                                      OptionMap options, Clocks clocks) {
  // Only SVG continues; the two other formats fail at once with Other errors, before any file is
  // touched.
  switch (face.format) {
    case FaceFormat::Svg:
      break;
    case FaceFormat::Swf:
      co_return fail_with(other_error("SWF support requires the `swf` feature"));
    case FaceFormat::Lottie:
      co_return fail_with(other_error("Lottie format not yet implemented"));
  }
  std::string svg;
  if (auto* file = std::get_if<FaceSource::File>(&face.content)) {
    LOG_INFO(kSvgLog, "Loading SVG file: {}", file->path);
    // The limit applies only when the size could be told. A larger file is refused before a byte
    // is read; exactly kMaxFaceBytes passes.
    if (const std::optional<std::uint64_t> size = file_size(file->path); size && *size > kMaxFaceBytes) {
      co_return fail_with(RendererError{RendererErrorKind::FaceTooLarge,
                                        fmt::format("{} has {}; faces of up to {} are read", file_name(file->path),
                                                    megabytes(*size), megabytes(kMaxFaceBytes))});
    }
    Result<std::string> text = read_text_file(file->path);
    // Read failures, invalid UTF-8 among them, become Other errors with the reason after the
    // prefix.
    if (!text.ok()) co_return fail_with(other_error(fmt::format("Failed to load SVG: {}", text.error().message)));
    svg = std::move(text).value();
    LOG_INFO(kSvgLog, "SVG loaded: {} bytes", svg.size());
  } else {
    svg = std::move(std::get<FaceSource::Text>(face.content).svg);
  }
  RendererClocks renderer_clocks{
      .steady = clocks.steady,
      .time_of_day = [clocks] { return clocks.local(clocks.wall()); },
  };
  // The window becomes the drawing target here; the preparation's failures, NoGpu among them, are
  // passed on unchanged.
  auto prepared = co_await RendererPreparation::create(std::move(svg), window_target(std::move(window)),
                                                       std::move(options), std::move(renderer_clocks));
  if (!prepared.ok()) co_return std::move(prepared).failure();
  co_return std::unique_ptr<PendingRenderer>(std::move(prepared).value());
}

}  // namespace

std::string_view display_name(FaceFormat format) {
  switch (format) {
    case FaceFormat::Svg:
      return "SVG Clock (metadata-driven)";
    case FaceFormat::Swf:
      return "Flash SWF Animation (swf)";
    case FaceFormat::Lottie:
      return "Lottie JSON Animation";
  }
  return "";
}

Result<FaceFormat> face_format_from_extension(std::string_view path) {
  // Only ASCII letters lower-case into the ASCII endings, so lower-casing
  // the ending's bytes is lower-casing the path for this test.
  if (ends_with_lower(path, ".svg")) return FaceFormat::Svg;
  if (ends_with_lower(path, ".swf")) return FaceFormat::Swf;
  if (ends_with_lower(path, ".json") || ends_with_lower(path, ".lottie")) return FaceFormat::Lottie;
  return fail("Unsupported file format: {}. Supported: .svg, .swf, .json", path);
}

Result<FaceSource> detect_face_format(std::string path) {
  TRY_ASSIGN(const FaceFormat format, face_format_from_extension(path));
  LOG_INFO(kLog, "Detected format: {}", display_name(format));
  return FaceSource{FaceSource::File{std::move(path)}, format};
}

Result<std::unique_ptr<PendingRenderer>, RendererError> create_face_renderer(const FaceSource& face,
                                                                             std::shared_ptr<window::Window> window,
                                                                             const OptionMap& options,
                                                                             const Clocks& clocks) {
  // The coroutine takes its own copies of the face, options and clocks; block_on returns once
  // creation has finished.
  return async::block_on(create_face_renderer_async(face, std::move(window), options, clocks));
}

Clocks Clocks::system() {
  return Clocks{
      .steady = [] { return std::chrono::steady_clock::now(); },
      .wall = [] { return std::chrono::system_clock::now(); },
      .local = local_time_of_day,
  };
}

TimeOfDay local_time_of_day(WallTime instant) {
  const clock::LocalTime local = clock::local_time(instant);
  // floor rounds down even before the epoch, so since_second stays within [0, 1 s); at
  // 12:00:00.400 it is 400 ms.
  const auto since_second = instant - std::chrono::floor<std::chrono::seconds>(instant);
  const auto millisecond = std::chrono::duration_cast<std::chrono::milliseconds>(since_second).count();
  return TimeOfDay{local.hour, local.minute, local.second,
                   static_cast<std::uint32_t>(std::min<std::int64_t>(millisecond, 999))};
}

float BrightnessRamp::value_at(Instant t) const {
  float s = 0;
  if (t > start) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(t - start);
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    // Whole seconds and the nanosecond remainder are converted separately, so the float keeps
    // sub-second precision; 500 ms gives s = 0.5.
    s = static_cast<float>(whole.count()) + static_cast<float>((elapsed - whole).count()) / 1e9f;
  }
  // s is clamped to 1, so after one second the value stays at to; from 1 to 0.3, half a second
  // gives 0.65.
  return from + (to - from) * std::min(s, 1.0f);
}

Instant next_tick_deadline(Instant now, WallTime wall, std::uint64_t update_interval_ms) {
  const std::uint64_t interval = std::max<std::uint64_t>(update_interval_ms, 1);
  const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(wall.time_since_epoch()).count();
  const std::uint64_t u = since_epoch > 0 ? static_cast<std::uint64_t>(since_epoch) : 0;
  // until_next lies within 1..interval and is never 0, since the interval is at least 1 ms: at
  // 12:00:00.400 every 1000 ms it is 600, and exactly on a boundary it is a whole interval.
  const std::uint64_t until_next = interval - u % interval;
  // The 5 ms land the frame after the wall-clock boundary has passed; the example above gives now
  // + 605 ms.
  return now + std::chrono::milliseconds(until_next) + 5ms;
}

Result<ClockView, RendererError> ClockView::create(const FaceSource& face, std::shared_ptr<window::Window> window,
                                                   const OptionMap& options, std::uint64_t update_interval_ms,
                                                   Clocks clocks) {
  const Instant made = clocks.steady();
  const NightSettings night = read_night_settings(options);
  PendingResult pending = create_face_renderer(face, window, options, clocks);
  if (pending.ok()) {
    return ClockView(std::move(pending).value(), nullptr, night, update_interval_ms, std::move(clocks), made);
  }
  RendererError error = std::move(pending).error();
  Message shown;
  // Only NoGpu and FaceTooLarge fall back to a message; an Other error is returned as it is.
  switch (error.kind) {
    case RendererErrorKind::NoGpu:
      LOG_ERROR(kLog, "No GPU, showing a message instead of the clock: {}", error.message);
      shown = no_gpu_message();
      break;
    case RendererErrorKind::FaceTooLarge:
      LOG_ERROR(kLog, "Face too large, showing a message instead of the clock: {}", error.message);
      shown = face_too_large_message(error.message);  // the reason names the file, its size and the limit
      break;
    case RendererErrorKind::Other:
      return fail_with(std::move(error));
  }
  Result<std::unique_ptr<MessageRenderer>> message = create_message_view(std::move(window), std::move(shown));
  if (!message.ok()) return fail_with(other_error(message.error().message));
  // The start is read again after the message view is made, so the first-frame log counts from
  // there.
  const Instant remade = clocks.steady();
  ClockView view(nullptr, std::move(message).value(), night, update_interval_ms, std::move(clocks), remade);
  // The face check is kept only in this fallback, so the face's own errors can still end the view
  // later through redraw.
  view.face_check_ = std::move(error.face_check);
  return view;
}

ClockView::ClockView(std::unique_ptr<PendingRenderer> preparation, std::unique_ptr<FaceRenderer> renderer,
                     NightSettings night, std::uint64_t update_interval_ms, Clocks clocks, Instant made)
    : preparation_(std::move(preparation)),
      tick_deadline_(made),
      start_(made),
      last_render_(made),
      night_(night),
      renderer_(std::move(renderer)),
      update_interval_ms_(update_interval_ms),
      clocks_(std::move(clocks)) {}

Status ClockView::redraw(bool exposed) {
  // Polled first on each redraw: an error string ends the view even while the message shows,
  // Reading keeps the check for the next redraw, and Fine drops it.
  if (face_check_) {
    PendingFaceCheck::Verdict verdict = face_check_->poll();
    if (auto* error = std::get_if<std::string>(&verdict)) {
      LOG_ERROR(kAppLog, "Renderer creation failed: {}", *error);
      return fail(std::move(*error));
    }
    if (std::holds_alternative<PendingFaceCheck::Fine>(verdict)) face_check_.reset();
  }
  if (preparation_) {
    PreparationStatus status = preparation_->poll();
    // While not ready, nothing is drawn and success is returned; the preparation's poll draws its
    // own loading frame.
    if (std::holds_alternative<PreparationStatus::NotReady>(status.value)) return {};
    if (auto* failed = std::get_if<PreparationStatus::Failed>(&status.value)) {
      preparation_.reset();
      // Failures while reading the face are logged under the app target as creation failures,
      // others under this file's target.
      if (failed->of_creation) {
        LOG_ERROR(kAppLog, "Renderer creation failed: {}", failed->message);
      } else {
        LOG_ERROR(kLog, "Renderer preparation failed: {}", failed->message);
      }
      return fail(std::move(failed->message));
    }
    preparation_.reset();
    renderer_ = std::move(std::get<PreparationStatus::Ready>(status.value).renderer);
    if (const std::optional<window::PhysicalSize> size = std::exchange(pending_resize_, std::nullopt)) {
      renderer_->resize(size->width, size->height);
    }
  }
  tick(exposed);
  return {};
}

void ClockView::tick(bool exposed) {
  const Instant now = clocks_.steady();
  const float current = ramp_ ? ramp_->value_at(now) : 1.0f;
  if (!renderer_) return;
  const bool due = now >= tick_deadline_ || !first_frame_drawn_;
  const std::optional<Instant> next = renderer_->next_frame_time();
  // A NaN brightness compares unequal, so it draws.
  if (!due && !exposed && current == last_brightness_ && !(next && now >= *next)) return;

  const WallTime wall = clocks_.wall();
  // Only a due tick moves the deadline; animation, brightness and exposed frames leave it, so
  // ticks stay aligned to the wall clock.
  if (due) tick_deadline_ = next_tick_deadline(now, wall, update_interval_ms_);
  const TimeOfDay time = clocks_.local(wall);
  LOG_DEBUG(kLog, "Time: {:02}:{:02}:{:02}", time.hour, time.minute, time.second);

  const float target = night_target(night_, time.hour);
  // The first frame starts a still ramp at the target, so nothing fades at startup; a changed
  // target ramps for one second from the current value.
  if (!ramp_) {
    ramp_ = BrightnessRamp{now, target, target};
  } else if (ramp_->to != target) {
    ramp_ = BrightnessRamp{now, ramp_->value_at(now), target};
  }
  const float value = ramp_->value_at(now);
  last_brightness_ = value;
  renderer_->set_brightness(value);
  if (exposed) renderer_->window_exposed();
  renderer_->render(time);
  last_render_ = now;

  if (!first_frame_drawn_) {
    first_frame_drawn_ = true;
    LOG_INFO(kLog, "First frame rendered {} after start", format_duration(clocks_.steady() - start_));
  }
}

std::optional<Instant> ClockView::next_wakeup() const {
  const std::optional<Instant> next = renderer_ ? renderer_->next_frame_time() : std::nullopt;
  const Instant now = clocks_.steady();
  const float current = ramp_ ? ramp_->value_at(now) : 1.0f;
  // When the ramp's value now equals the last drawn value, the brightness is still and only the
  // renderer's own time counts.
  if (current == last_brightness_) return next;
  // While the brightness moves, a frame is asked for 16 ms after the last one, or sooner if the
  // renderer wants one.
  const Instant brightness_frame = last_render_ + 16ms;
  return next ? std::min(*next, brightness_frame) : brightness_frame;
}

}  // namespace quorvella
