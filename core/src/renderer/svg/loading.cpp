/*
 * Draws the turning loading logo as frames on a surface. loading_angle maps elapsed time to a
 * rotation: still at first, then one eased turn per cycle. loading_logo_text writes that angle
 * into the embedded logo SVG, which is rasterised to fit the window and then trimmed by
 * centred_crop. LoadingIndicator::draw_frame ties these together: it limits the frame rate,
 * rasterises again only when the logo text changes, keeps the texture in shown_, and draws it as
 * one quad over a cleared surface.
 */
#include "renderer/svg/loading.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "platform/log/log.h"
#include "renderer/gpu.h"
#include "resources/embedded.h"
#include "svg/raster.h"

namespace quorvella {
namespace {

const log::Target kLog{"quorvella_core::renderer::svg::loading"};

using namespace std::chrono_literals;

// For the first 300 ms the angle stays 0.
constexpr auto kStill = 300ms;
// One eased turn every 2.2 s.
constexpr float kCycleSeconds = 2.2f;
// A call within 16 ms of the last presented frame draws nothing.
constexpr auto kFrameInterval = 16ms;
constexpr gpu::Color kBackground{0.008, 0.008, 0.01, 1.0};

// The ease-in-out curve through (0, 0), (0.55, 0), (0.45, 1), (1, 1).
float ease_x(float s) { return 3 * (1 - s) * (1 - s) * s * 0.55f + 3 * (1 - s) * s * s * 0.45f + s * s * s; }
// The y control values are 0, 0, 1 and 1, so each turn starts and ends at rest.
float ease_y(float s) { return 3 * (1 - s) * s * s + s * s * s; }

std::string replace_all(std::string text, std::string_view placeholder, std::string_view value) {
  // The search resumes past the inserted value, so a value that contains the placeholder is not
  // replaced again.
  for (std::size_t at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

// The picture without the transparent edges it has alike on opposite
// sides, but for one texel each: drawn centred, every texel stands where it
// stood in the whole picture, and sampling at the border still meets a
// transparent texel, so the frame's pixels are the whole picture's. The
// logo fills a third of its canvas: the rest is neither uploaded nor drawn.
Pixmap centred_crop(Pixmap picture) {
  const gpu::ScissorRect box = visible_box(picture);
  // With no visible box there is nothing to crop to, so the picture is returned whole.
  if (box.width == 0 || box.height == 0) return picture;
  auto margin = [](std::uint32_t before, std::uint32_t after) {
    // The smaller of the two opposite margins, less one, comes off each side. For example, box x
    // 10 with 14 spare on the right gives mx 9, and the width shrinks by 18.
    const std::uint32_t both = std::min(before, after);
    return both > 0 ? both - 1 : 0;
  };
  const std::uint32_t mx = margin(box.x, picture.width - box.x - box.width);
  const std::uint32_t my = margin(box.y, picture.height - box.y - box.height);
  // When both margins are already at most one texel, the picture is kept as it is.
  if (mx == 0 && my == 0) return picture;
  Pixmap cropped(picture.width - 2 * mx, picture.height - 2 * my);
  const std::size_t row = std::size_t(cropped.width) * 4;
  for (std::uint32_t y = 0; y < cropped.height; ++y) {
    // Each copied row starts my rows down and mx texels in, so the result is the centre of the
    // original.
    const std::uint8_t* from = &picture.data[(std::size_t(y + my) * picture.width + mx) * 4];
    std::copy_n(from, row, &cropped.data[y * row]);
  }
  return cropped;
}

}  // namespace

float loading_angle(std::chrono::nanoseconds elapsed) {
  // Before kStill has passed, the logo stays at rest.
  if (elapsed < kStill) return 0;
  const auto t = elapsed - kStill;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(t);
  // The whole seconds and the nanosecond remainder are passed to seconds_of separately.
  const float seconds =
      seconds_of(static_cast<std::uint64_t>(whole.count()), static_cast<std::uint64_t>((t - whole).count()));
  const float phase = std::fmod(seconds, kCycleSeconds) / kCycleSeconds;
  float lo = 0;
  float hi = 1;
  // Bisects [0, 1] for the s where ease_x(s) equals the phase. Thirty halvings leave an interval
  // of about 9e-10, below float precision.
  for (int i = 0; i < 30; ++i) {
    const float mid = (lo + hi) * 0.5f;
    if (ease_x(mid) < phase) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  // At half a cycle the phase is 0.5, which gives s = 0.5 and ease_y = 0.5, so 1.1 s after kStill
  // the angle is 180.
  return ease_y((lo + hi) * 0.5f) * 360.0f;
}

std::string loading_logo_text(float angle) {
  // One decimal place means angles that print alike give equal texts, so draw_frame can reuse the
  // texture. The outer part gets the negated angle.
  std::string text = replace_all(std::string(resources::pictures_loading_logo_svg), "{MIDDLE}",
                                 fmt::format("{:.1f}", angle));
  return replace_all(std::move(text), "{OUTER}", fmt::format("{:.1f}", -angle));
}

Result<Pixmap> draw_loading_logo_at_rest(PixelSize window) {
  // Angle 0 is the picture shown during kStill, and the constructor can take it as at_rest.
  TRY_ASSIGN(Pixmap picture, rasterize_to_fit(loading_logo_text(0), window.width, window.height));
  return centred_crop(std::move(picture));
}

// start_ is read from clock_, so clock_ must be declared before start_ for the member
// initialisation order to work.
LoadingIndicator::LoadingIndicator(gpu::Device device, gpu::Queue queue, gpu::Surface surface,
                                   std::shared_ptr<const ClockPipelines> pipelines, PixelSize window,
                                   MonotonicClock clock, std::optional<Pixmap> at_rest)
    : window_(window),
      device_(std::move(device)),
      queue_(std::move(queue)),
      surface_(std::move(surface)),
      pipelines_(std::move(pipelines)),
      clock_(std::move(clock)),
      start_(clock_()),
      at_rest_(std::move(at_rest)) {}

void LoadingIndicator::draw_frame() {
  if (last_frame_ && clock_() - *last_frame_ < kFrameInterval) return;
  Result<gpu::SurfaceTexture> surface_texture = surface_.get_current_texture();
  // Without a surface texture the frame is skipped, and last_frame_ is left unchanged so the next
  // call tries again.
  if (!surface_texture.ok()) return;
  const float angle = loading_angle(clock_() - start_);
  std::string text = loading_logo_text(angle);
  // Rasterising happens only for the first frame or when the text has changed.
  if (!shown_ || text != shown_text_) {
    std::optional<Pixmap> logo;
    // The prepared still picture is used at most once, because at_rest_ is reset after any
    // rebuild; later frames at angle 0 rasterise again.
    if (angle == 0 && at_rest_) {
      logo = std::move(at_rest_);
    } else if (Result<Pixmap> drawn = rasterize_to_fit(text, window_.width, window_.height); drawn.ok()) {
      logo.emplace(centred_crop(std::move(drawn).value()));
    } else {
      return;  // the surface texture goes unpresented
    }
    at_rest_.reset();
    shown_ = create_texture(device_, queue_, *logo, "Loading Indicator");
    shown_text_ = std::move(text);
  }
  const GpuTexture& texture = *shown_;
  // The quad takes the cropped texture's size, so the crop stays centred in the window.
  const gpu::Extent3D size = texture.texture.size();
  write_layer_quad(queue_, *pipelines_, size.width, size.height, window_.width, window_.height);
  gpu::CommandEncoder encoder = device_.create_command_encoder({.label = "Loading Encoder"});
  {
    gpu::RenderPass pass = encoder.begin_render_pass({
        .label = "Loading Render Pass",
        .color_attachments = {{.view = surface_texture->texture().create_view(),
                               .load_op = gpu::LoadOp::Clear,
                               .clear_value = kBackground,
                               .store_op = gpu::StoreOp::Store}},
    });
    pass.set_vertex_buffer(0, pipelines_->vertex_buffer);
    pass.set_index_buffer(pipelines_->index_buffer, gpu::IndexFormat::Uint16);
    pass.set_pipeline(pipelines_->static_pipeline);
    pass.set_bind_group(0, texture.bind_group);
    // Six indices draw the quad's two triangles.
    pass.draw_indexed(6, 1, 0, 0, 0);
  }
  queue_.submit(encoder.finish());
  surface_texture->present();
  LOG_DEBUG(kLog, "Loading indicator frame presented");
  // The time is taken after presenting, so the interval counts from the end of this frame.
  last_frame_ = clock_();
}

}  // namespace quorvella
