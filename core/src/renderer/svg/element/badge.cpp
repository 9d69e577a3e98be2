/*
 * Draws a picture as a small badge centred near the bottom of the window. badge_rect places it,
 * the picture is decoded and scaled to that rectangle on the CPU, and prepare uploads the result
 * as a texture with a quad. The built-in picture is recognised by the resource's data pointer. It
 * is decoded once per process, and its scaled image is cached for the last size, so badges
 * prepared at one size share one image object. drawn_look reports that object, so FrameDamage can
 * treat a replacing badge that shows the same look as unchanged.
 */
#include "renderer/svg/element/badge.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "resources/embedded.h"

namespace quorvella {
namespace {

// The picture decoded; the built-in one once per process, since every batch draws it.
Result<std::shared_ptr<const Pixmap>> badge_picture(std::string_view png) {
  auto decoded = [](std::string_view png) -> Result<std::shared_ptr<const Pixmap>> {
    TRY_ASSIGN(Pixmap picture, decode_png(png));
    return std::shared_ptr<const Pixmap>(std::make_shared<Pixmap>(std::move(picture)));
  };
  // The built-in picture is recognised by pointer, not by contents, so an equal copy of its bytes
  // held elsewhere is decoded anew on each call.
  if (png.data() != resources::pictures_badge_png.data()) return decoded(png);
  // A function-local static is initialised once, even with concurrent callers. A decoding error is
  // kept as well and returned on every later call.
  static const Result<std::shared_ptr<const Pixmap>> built_in = decoded(resources::pictures_badge_png);
  return built_in;
}

// The picture drawn at the rectangle's size. Error: "Badge has no size",
// the drawing's.
Result<std::shared_ptr<const Pixmap>> draw_badge(const Pixmap& picture, const WindowRect& rect) {
  std::optional<Pixmap> badge = make_pixmap(rect.width, rect.height);
  if (!badge) return fail("Badge has no size");
  // The picture is scaled on each axis by the ratio of rectangle to picture, so it fills the
  // rectangle exactly even when its aspect differs.
  TRY(draw_pixmap(*badge, picture, 0, 0, static_cast<float>(rect.width) / static_cast<float>(picture.width),
                  static_cast<float>(rect.height) / static_cast<float>(picture.height)));
  return std::shared_ptr<const Pixmap>(std::make_shared<Pixmap>(std::move(*badge)));
}

// The same; the built-in picture's kept for the last size, which every batch
// for one window draws again.
Result<std::shared_ptr<const Pixmap>> badge_image(std::string_view png, const Pixmap& picture,
                                                  const WindowRect& rect) {
  if (png.data() != resources::pictures_badge_png.data()) return draw_badge(picture, rect);
  // The mutex guards last across callers. The cache holds a single size, so alternating sizes draw
  // the image again each time.
  static std::mutex mutex;
  static std::shared_ptr<const Pixmap> last;
  std::lock_guard lock(mutex);
  // A failed drawing returns its error and leaves the previous image cached.
  if (!last || last->width != rect.width || last->height != rect.height) {
    TRY_ASSIGN(std::shared_ptr<const Pixmap> drawn, draw_badge(picture, rect));
    last = std::move(drawn);
  }
  return last;
}

}  // namespace

WindowRect badge_rect(std::uint32_t picture_width, std::uint32_t picture_height, PixelSize window,
                      std::uint32_t target_height) {
  const float w = static_cast<float>(window.width);
  const float h = static_cast<float>(window.height);
  // The height is 1.9% of the window's shorter side, and the width follows the picture's aspect.
  // Example: a 2000x1000 window gives 19. If rounded_side keeps that, a 200x50 picture gives a
  // width of 200*19/50 = 76.
  const std::uint32_t height = rounded_side(std::min(w, h) * 0.019f);
  const std::uint32_t width =
      rounded_side(static_cast<float>(picture_width) * static_cast<float>(height) / static_cast<float>(picture_height));
  // margin is the window height the target does not take up; a target taller than the window gives
  // 0.
  const float margin = target_height > window.height ? 0 : h - static_cast<float>(target_height);
  // The badge is centred across, and its centre sits a quarter of margin above the bottom. With a
  // target height of 600: x = (2000 - 76) / 2 = 962, and y = 1000 - 400/4 - 9.5 = 890.5 before
  // nearest_int.
  return {nearest_int((w - static_cast<float>(width)) * 0.5f),
          nearest_int(h - margin * 0.5f * 0.5f - 0.5f * static_cast<float>(height)), width, height};
}

// An empty png selects the built-in resource itself, so its pointer matches in the cache checks.
BadgeRenderer::BadgeRenderer(std::string_view png) : png_(png.empty() ? resources::pictures_badge_png : png) {}

Status BadgeRenderer::prepare(const PrepareContext& context) {
  // Loading and drawing errors return before any member changes, so a failed prepare leaves the
  // last prepared badge in place.
  Result<std::shared_ptr<const Pixmap>> picture = badge_picture(png_);
  if (!picture.ok()) return fail("Badge does not load: {}", picture.error().message);
  const Pixmap& decoded = **picture;
  const WindowRect rect = badge_rect(decoded.width, decoded.height, context.window, context.target.height);
  TRY_ASSIGN(std::shared_ptr<const Pixmap> badge, badge_image(png_, decoded, rect));
  texture_ = create_texture(context.device, context.queue, *badge, "Badge Texture");
  vertices_ = context.device.create_buffer_init({
      .label = "Badge Vertices",
      .contents = gpu::bytes_of(window_rect_quad(rect, context.window.width, context.window.height)),
      .usage = gpu::BufferUsage::Vertex,
  });
  rect_ = rect;
  image_ = std::move(badge);
  // Every successful prepare gives a new revision, so FrameDamage draws the old and new footprints
  // again even when the place is the same.
  ++revision_;
  return {};
}

void BadgeRenderer::draw(gpu::RenderPass& pass, const TimeOfDay&) const {
  // Nothing is drawn until prepared. The pipeline and index buffer must already be set on the
  // pass.
  if (!vertices_ || !texture_) return;
  pass.set_vertex_buffer(0, vertices_);
  pass.set_bind_group(0, texture_->bind_group);
  pass.draw_indexed(6, 1, 0, 0, 0);
}

std::optional<WindowRect> BadgeRenderer::footprint() const {
  // An unprepared badge has no footprint, so it adds no damage.
  if (!vertices_ || !texture_) return std::nullopt;
  return rect_;
}

std::optional<DrawnLook> BadgeRenderer::drawn_look() const {
  if (!vertices_ || !texture_) return std::nullopt;
  // Two badges built from the cache at one size report the same image object, picture index 0 and
  // the same rectangle.
  return DrawnLook{image_, 0, rect_};
}

}  // namespace quorvella
