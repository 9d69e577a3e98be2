// A group of the drawing turned about a point by a formula's angle in
// degrees (clockwise on the screen for a positive angle). The group is
// rendered once in place on a transparent image of the layer size; the
// Dynamic Pipeline turns its texture coordinates on the layer quad.
//
// Threads: as ElementRenderer.
#pragma once

#include <cstdint>
#include <optional>

#include "renderer/gpu.h"
#include "renderer/svg/element/mod.h"

namespace quorvella {

// The Transform uniform that turns by `degrees` about the pivot (texture
// coordinates) of a texture `aspect` times as wide as high.
TransformUniform rotation_transform(float degrees, DrawingPoint pivot, float aspect);

class RotateRenderer final : public ElementRenderer {
 public:
  // The element is a Rotate.
  explicit RotateRenderer(ElementSpec spec);

  // Errors: those of render_element_in_place. A failure keeps the GPU
  // objects of the last preparation.
  Status prepare(const PrepareContext& context) override;
  void update(const gpu::Queue& queue, const TimeOfDay& time) override;
  void draw(gpu::RenderPass& pass, const TimeOfDay& time) const override;
  // While the angle formula reads $millisecond.
  bool is_animating() const override;
  bool uses_dynamic_pipeline() const override { return true; }
  std::optional<WindowRect> footprint() const override;
  std::uint64_t revision() const override { return revision_; }

  DrawingPoint pivot() const { return pivot_; }
  float aspect() const { return aspect_; }

 private:
  ElementSpec spec_;
  ValueExpression angle_;
  std::optional<GpuTexture> texture_;
  gpu::Buffer transform_buffer_;
  gpu::BindGroup transform_bind_group_;
  DrawingPoint pivot_{0.5f, 0.5f};
  std::optional<DrawingPoint> center_;
  float aspect_ = 1;
  std::optional<float> angle_shown_;  // the angle whose transform the buffer holds
  WindowRect layer_;
  std::uint64_t revision_ = 0;
};

}  // namespace quorvella
