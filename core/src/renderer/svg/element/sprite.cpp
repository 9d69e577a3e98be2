#include "renderer/svg/element/sprite.h"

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
  const std::uint32_t frame = frame_at(value_, time, frames_.size());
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
