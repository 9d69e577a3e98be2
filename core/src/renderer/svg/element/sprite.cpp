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
  // Frames are drawn on the layer quad of the context's sizes, whatever becomes of them.
  layer_ = layer_rect(context.layer, context.window);
  ++revision_;
  TRY_ASSIGN(const std::uint32_t n, find_frames(context.svg_text, prefix_));
  frames_.clear();
  for (std::uint32_t i = 0; i < n; ++i) {
    LOG_DEBUG(kLog, "  Rendering sprite texture for digit {}", i);
    Result<Pixmap> frame = render_element_in_place(context.tree, fmt::format("{}_{}", prefix_, i),
                                                   context.target.width, context.target.height);
    if (!frame.ok()) return fail("Failed to create sprite texture for digit {}: {}", i, frame.error().message);
    frames_.push_back(
        create_texture(context.device, context.queue, *frame, fmt::format("{} Sprite {} Texture", spec_.id, i)));
  }
  LOG_DEBUG(kLog, "  All sprite textures created successfully");
  return {};
}

void SpriteRenderer::update(const gpu::Queue&, const TimeOfDay& time) {
  // Cut toward zero as a pixel count is: negatives and NaN give 0.
  const std::uint32_t index = pixel_count(value_.evaluate_float(time));
  const std::uint32_t highest = frames_.empty() ? 0 : static_cast<std::uint32_t>(frames_.size() - 1);
  const std::uint32_t frame = std::min(index, highest);
  if (frame != frame_index_) ++revision_;
  frame_index_ = frame;
}

void SpriteRenderer::draw(gpu::RenderPass& pass, const TimeOfDay&) const {
  if (frame_index_ >= frames_.size()) return;
  pass.set_bind_group(0, frames_[frame_index_].bind_group);
  pass.draw_indexed(6, 1, 0, 0, 0);
}

std::optional<WindowRect> SpriteRenderer::footprint() const {
  if (frame_index_ >= frames_.size()) return std::nullopt;
  return layer_;
}

}  // namespace quorvella
