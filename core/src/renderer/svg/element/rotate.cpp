#include "renderer/svg/element/rotate.h"

#include <bit>
#include <cmath>

namespace quorvella {
namespace {

// The float nearest to -pi / 180: a positive angle turns clockwise on the screen.
constexpr float kRadiansPerDegree = -0.017453292f;
const std::uint32_t kNoOffset[] = {0};

}  // namespace

TransformUniform rotation_transform(float degrees, DrawingPoint pivot, float aspect) {
  const float theta = degrees * kRadiansPerDegree;
  const float c = std::cos(theta);
  const float s = std::sin(theta);
  return TransformUniform{
      .matrix = {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
      .pivot = {pivot.x, pivot.y, aspect, 0},
  };
}

RotateRenderer::RotateRenderer(ElementSpec spec)
    : spec_(std::move(spec)), angle_(spec_.action.rotate()->angle_expr), center_(spec_.action.rotate()->center) {}

Status RotateRenderer::prepare(const PrepareContext& context) {
  // The group is drawn on the layer quad of the context's sizes, whatever becomes of it.
  layer_ = layer_rect(context.layer, context.window);
  ++revision_;
  TRY_ASSIGN(const Pixmap group,
             render_element_in_place(context.tree, spec_.id, context.target.width, context.target.height));
  GpuTexture texture = create_texture(context.device, context.queue, group, fmt::format("{} Texture", spec_.id));
  gpu::Buffer buffer = context.device.create_buffer({.label = fmt::format("{} Transform Buffer", spec_.id),
                                                     .size = sizeof(TransformUniform),
                                                     .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  gpu::BindGroup bind_group = context.device.create_bind_group({
      .label = fmt::format("{} Transform Bind Group", spec_.id),
      .layout = context.pipelines->transform_layout,
      .entries = {{.binding = 0, .resource = gpu::BufferBinding{.buffer = buffer}}},
  });
  pivot_ = center_ ? DrawingPoint{center_->x / context.tree.width(), center_->y / context.tree.height()}
                   : DrawingPoint{0.5f, 0.5f};
  aspect_ = static_cast<float>(group.width) / static_cast<float>(group.height);
  texture_ = std::move(texture);
  transform_buffer_ = std::move(buffer);
  transform_bind_group_ = std::move(bind_group);
  angle_shown_.reset();  // the new buffer is written by the next update
  return {};
}

void RotateRenderer::update(const gpu::Queue& queue, const TimeOfDay& time) {
  if (!transform_buffer_) return;
  const float degrees = angle_.evaluate_float(time);  // a failing formula gives 0: the group as drawn
  // The buffer holds this angle's transform already: pivot and aspect change only with a new buffer.
  if (angle_shown_ && std::bit_cast<std::uint32_t>(*angle_shown_) == std::bit_cast<std::uint32_t>(degrees)) return;
  queue.write_buffer(transform_buffer_, 0, gpu::bytes_of(rotation_transform(degrees, pivot_, aspect_)));
  ++revision_;
  angle_shown_ = degrees;
}

void RotateRenderer::draw(gpu::RenderPass& pass, const TimeOfDay&) const {
  if (!texture_ || !transform_bind_group_) return;
  pass.set_bind_group(0, texture_->bind_group);
  pass.set_bind_group(1, transform_bind_group_, kNoOffset);
  pass.draw_indexed(6, 1, 0, 0, 0);
}

bool RotateRenderer::is_animating() const { return angle_.compiled()->uses("millisecond"); }

std::optional<WindowRect> RotateRenderer::footprint() const {
  if (!texture_ || !transform_bind_group_) return std::nullopt;
  return layer_;
}

}  // namespace quorvella
