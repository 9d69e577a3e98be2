/*
 * Renders each numbered frame group of a sprite into its own texture and quad when prepared;
 * update then picks one frame by the formula, and draw binds only that frame. prepare counts the
 * frames, checks the frame limit, and renders each frame cropped to the rectangle it covers. While
 * doing so it tallies pixels against kMaxPixmapPixels and maps each crop into layer-quad
 * coordinates and window pixels. revision_ rises on each prepare and on each change of the shown
 * frame, and footprint reports the shown frame's rectangle.
 */
#include "renderer/svg/element/sprite.h"

#include <algorithm>

#include "platform/log/log.h"

namespace quorvella {
namespace {

const log::Target kLog{"quorvella_core::renderer::svg::element::sprite"};

}  // namespace

SpriteRenderer::SpriteRenderer(ElementSpec spec)
    : spec_(std::move(spec)), value_(spec_.action.sprite()->value_expr), prefix_(spec_.action.sprite()->frames) {}

Status SpriteRenderer::prepare(const PrepareContext& context) {
  LOG_DEBUG(kLog, "Preparing sprite textures for element '{}'...", spec_.id);
  // The revision rises even when prepare fails further down.
  ++revision_;
  TRY_ASSIGN(const std::uint32_t n, find_frames(context.tree.document(), prefix_));
  // The limit is checked before frames_ is cleared, so a sprite with too many frames keeps the
  // frames of its last preparation.
  if (n > kMaxSpriteFrames) {
    return fail("Sprite '{}' has {} frames; a sprite may have at most {}", spec_.id, n, kMaxSpriteFrames);
  }
  // Clearing before rendering means a failure at frame i leaves frames 0 to i - 1, e.g. one frame
  // when frame 1 fails.
  frames_.clear();
  // Where the layer quad stands, and how far layer_rect widened it to whole pixels.
  const PixelSize layer = context.layer;
  const WindowRect whole = layer_rect(layer, context.window);
  // Clamping to 1 keeps a zero-sized window from dividing by zero.
  const float w = static_cast<float>(std::max<std::uint32_t>(context.window.width, 1));
  const float h = static_cast<float>(std::max<std::uint32_t>(context.window.height, 1));
  // sx and sy are the layer quad's half-extents in clip space, e.g. a 400 x 200 layer in a 400 x
  // 300 window gives sx = 1 and sy = 2 / 3.
  const float sx = static_cast<float>(layer.width) / w;
  const float sy = static_cast<float>(layer.height) / h;
  std::uint64_t pixels = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    LOG_DEBUG(kLog, "  Rendering sprite texture for digit {}", i);
    // Every frame's texture is kept: their pixels together are bounded
    // before each is drawn.
    bool over_budget = false;
    // The running total spans all frames. For example, frames of 80,000 pixels each pass
    // 67,108,864 at about the 840th frame. over_budget tells this failure apart from a render
    // failure.
    auto count = [&](std::uint32_t width, std::uint32_t height) -> Status {
      pixels += std::uint64_t(width) * height;
      over_budget = pixels > kMaxPixmapPixels;
      if (over_budget) return fail("Sprite '{}' needs more than {} pixels", spec_.id, kMaxPixmapPixels);
      return {};
    };
    Result<std::optional<PlacedPixmap>> frame = render_element_in_place_cropped(
        context.tree, fmt::format("{}_{}", prefix_, i), context.target.width, context.target.height, count);
    // A budget failure keeps its own message, without the per-digit prefix.
    if (over_budget) return fail(frame.error().message);
    if (!frame.ok()) return fail("Failed to create sprite texture for digit {}: {}", i, frame.error().message);
    // A frame with nothing placed keeps an empty slot, so indices still match frame numbers; draw
    // and footprint show nothing for it.
    if (!*frame) {
      frames_.emplace_back();
      continue;
    }
    const PlacedPixmap& placed = **frame;
    // The rectangle's part of the layer quad, its edges measured from the
    // nearer edge of the layer, so that a frame that fills the layer has
    // the layer quad itself.
    const float left = -sx + 2 * static_cast<float>(placed.x) / w;
    // Measured from the right edge, e.g. x = 79 and width 42 in the 400 x 200 layer give left = -1
    // + 158 / 400 = -0.605 and right = 1 - 558 / 400 = -0.395, 2 * 42 / 400 apart.
    const float right = sx - 2 * static_cast<float>(layer.width - placed.x - placed.pixmap.width) / w;
    const float top = sy - 2 * static_cast<float>(placed.y) / h;
    const float bottom = -sy + 2 * static_cast<float>(layer.height - placed.y - placed.pixmap.height) / h;
    // The v coordinate is 1 at the bottom and 0 at the top, because image rows run downward.
    const Quad quad = {{
        {{left, bottom, 0}, {0, 1}},
        {{right, bottom, 0}, {1, 1}},
        {{right, top, 0}, {1, 0}},
        {{left, top, 0}, {0, 0}},
    }};
    frames_.push_back(Frame{
        .texture = create_texture(context.device, context.queue, placed.pixmap,
                                  fmt::format("{} Sprite {} Texture", spec_.id, i)),
        .vertices = context.device.create_buffer_init({.label = fmt::format("{} Sprite {} Vertices", spec_.id, i),
                                                       .contents = gpu::bytes_of(quad),
                                                       .usage = gpu::BufferUsage::Vertex}),
        .pixels = {whole.x + static_cast<std::int32_t>(placed.x), whole.y + static_cast<std::int32_t>(placed.y),
                   placed.pixmap.width + (whole.width - layer.width),
                   placed.pixmap.height + (whole.height - layer.height)},
    });
  }
  LOG_DEBUG(kLog, "  All sprite textures created successfully");
  return {};
}

void SpriteRenderer::update(const gpu::Queue&, const TimeOfDay& time) {
  // The formula's value is mapped onto the frame count, e.g. 12 → 9, -1 → 0 and 2.99 → 2 for ten
  // frames.
  const std::uint32_t frame = frame_at(value_, time, frames_.size());
  if (frame != frame_index_) ++revision_;
  frame_index_ = frame;
}

void SpriteRenderer::draw(gpu::RenderPass& pass, const TimeOfDay&) const {
  // The bounds check covers an empty frames_ after a failed prepare.
  if (frame_index_ >= frames_.size() || !frames_[frame_index_]) return;
  const Frame& frame = *frames_[frame_index_];
  pass.set_vertex_buffer(0, frame.vertices);
  pass.set_bind_group(0, frame.texture.bind_group);
  pass.draw_indexed(6, 1, 0, 0, 0);
}

std::optional<WindowRect> SpriteRenderer::footprint() const {
  if (frame_index_ >= frames_.size() || !frames_[frame_index_]) return std::nullopt;
  return frames_[frame_index_]->pixels;
}

}  // namespace quorvella
