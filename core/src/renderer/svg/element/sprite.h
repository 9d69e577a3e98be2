// A numbered set of frames drawn where they stand in the drawing, one at a
// time by a formula's frame number. Each frame is rendered in place on a
// transparent image of the layer size and drawn on the layer quad.
//
// Threads: as ElementRenderer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "renderer/gpu.h"
#include "renderer/svg/element/mod.h"

namespace quorvella {

class SpriteRenderer final : public ElementRenderer {
 public:
  // The element is a Sprite.
  explicit SpriteRenderer(ElementSpec spec);

  // Errors: those of find_frames, "Failed to create sprite texture for digit
  // {}: {}". When a frame fails, the frames made before it stay.
  Status prepare(const PrepareContext& context) override;
  void update(const gpu::Queue& queue, const TimeOfDay& time) override;
  void draw(gpu::RenderPass& pass, const TimeOfDay& time) const override;
  bool is_animating() const override { return false; }
  bool uses_dynamic_pipeline() const override { return false; }
  std::optional<WindowRect> footprint() const override;
  std::uint64_t revision() const override { return revision_; }

  std::uint32_t frame_index() const { return frame_index_; }
  std::size_t frame_count() const { return frames_.size(); }

 private:
  ElementSpec spec_;
  ValueExpression value_;
  std::string prefix_;
  std::vector<GpuTexture> frames_;
  std::uint32_t frame_index_ = 0;
  WindowRect layer_;
  std::uint64_t revision_ = 0;
};

}  // namespace quorvella
