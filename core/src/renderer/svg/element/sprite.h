// A numbered set of frames drawn where they stand in the drawing, one at a
// time by a formula's frame number. Each frame is rendered in place, as on a
// transparent image of the layer size laid on the layer quad, but only the
// rectangle that its group covers is kept and drawn.
//
// Threads: as ElementRenderer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "renderer/gpu.h"
#include "renderer/svg/element/mod.h"

namespace quorvella {

// A sprite may have at most this many frames: one for every minute of a day.
inline constexpr std::uint32_t kMaxSpriteFrames = 1440;

class SpriteRenderer final : public ElementRenderer {
 public:
  // The element is a Sprite.
  explicit SpriteRenderer(ElementSpec spec);

  // Errors: those of find_frames, "Sprite '{}' has {} frames; a sprite may
  // have at most {}" (kMaxSpriteFrames), "Failed to create sprite texture for
  // digit {}: {}", "Sprite '{}' needs more than {} pixels" (the frames'
  // rectangles together may not exceed kMaxPixmapPixels). When a frame fails,
  // the frames made before it stay.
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
  // One frame's rectangle of the layer; a frame without one draws nothing.
  struct Frame {
    GpuTexture texture;
    gpu::Buffer vertices;  // its quad
    WindowRect pixels;     // the window pixels that the quad touches
  };

  ElementSpec spec_;
  ValueExpression value_;
  std::string prefix_;
  std::vector<std::optional<Frame>> frames_;
  std::uint32_t frame_index_ = 0;
  std::uint64_t revision_ = 0;
};

}  // namespace quorvella
