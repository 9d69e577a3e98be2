#include "renderer/svg/renderer.h"

namespace quorvella {
namespace {

using namespace std::chrono_literals;

constexpr auto kAnimationFrame = 16ms;

}  // namespace

void draw_clock_pass(gpu::CommandEncoder& encoder, const gpu::TextureView& target, const ClockPipelines& pipelines,
                     const gpu::Color& background, std::span<const std::optional<GpuTexture>> layers,
                     const ElementRenderers& elements, const TimeOfDay& time,
                     std::span<const gpu::ScissorRect> draw_rects) {
  gpu::RenderPass pass = encoder.begin_render_pass({
      .label = "SvgClock Render Pass",
      .color_attachments = {{.view = target,
                             .load_op = gpu::LoadOp::Clear,
                             .clear_value = background,
                             .store_op = gpu::StoreOp::Store}},
      .draw_rects = {draw_rects.begin(), draw_rects.end()},
  });
  pass.set_vertex_buffer(0, pipelines.vertex_buffer);
  pass.set_index_buffer(pipelines.index_buffer, gpu::IndexFormat::Uint16);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    pass.set_vertex_buffer(0, pipelines.vertex_buffer);
    if (i < layers.size() && layers[i]) {
      pass.set_pipeline(pipelines.static_pipeline);
      pass.set_bind_group(0, layers[i]->bind_group);
      pass.draw_indexed(6, 1, 0, 0, 0);
    }
    const ElementRenderer& element = *elements[i];
    pass.set_pipeline(element.uses_dynamic_pipeline() ? pipelines.dynamic_pipeline : pipelines.static_pipeline);
    element.draw(pass, time);
  }
  pass.end();
}

gpu::FilterMode layer_filter(PixelSize texture, PixelSize layer, PixelSize window) {
  const bool full_size = texture == layer;
  const bool inside = layer.width <= window.width && layer.height <= window.height;
  const bool on_pixel_edges = (window.width - layer.width) % 2 == 0 && (window.height - layer.height) % 2 == 0;
  return full_size && inside && on_pixel_edges ? gpu::FilterMode::Nearest : gpu::FilterMode::Linear;
}

LayerTextures create_layer_textures(const gpu::Device& device, const gpu::Queue& queue, const LayerPixmaps& pixmaps,
                                    PixelSize layer, PixelSize window) {
  LayerTextures textures;
  textures.reserve(pixmaps.size());
  for (const std::optional<Pixmap>& pixmap : pixmaps) {
    if (!pixmap) {
      textures.emplace_back();
      continue;
    }
    const gpu::FilterMode filter = layer_filter({pixmap->width, pixmap->height}, layer, window);
    textures.emplace_back(create_texture(device, queue, *pixmap, "Layer", filter));
  }
  return textures;
}

SvgRenderer::SvgRenderer(Parts parts)
    : style_(std::move(parts.style)),
      svg_(std::move(parts.svg)),
      layers_(std::move(parts.layers)),
      elements_(std::move(parts.elements)),
      layer_texts_(std::move(parts.layer_texts)),
      configuration_(std::move(parts.configuration)),
      device_(std::move(parts.device)),
      queue_(std::move(parts.queue)),
      surface_(std::move(parts.surface)),
      pipelines_(std::move(parts.pipelines)),
      background_(parts.background),
      layer_size_(parts.layer_size),
      size_fraction_(parts.size_fraction),
      clock_(std::move(parts.clock)),
      surface_keeps_frames_(parts.surface_keeps_frames) {
  job_start_ = clock_();
  last_frame_ = job_start_;
}

void SvgRenderer::keep_frame_of_surface_size() {
  const gpu::Extent3D size{configuration_.width, configuration_.height, 1};
  if (frame_ && frame_.size() == size && frame_.format() == configuration_.format) return;
  frame_ = device_.create_texture({
      .label = "SvgClock Frame",
      .size = size,
      .mip_level_count = 1,
      .format = configuration_.format,
      .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc,
  });
  frame_view_ = frame_.create_view();
  damage_.damage_everything();
}

void SvgRenderer::render(const TimeOfDay& time) {
  end_finished_crossfade();
  take_new_style();
  restyle_for(time);
  if (full_size_background_) start_full_size_background();
  take_full_size_background();
  last_frame_ = clock_();

  Result<gpu::SurfaceTexture> surface_texture = surface_.get_current_texture();
  if (!surface_texture.ok()) {
    surface_.configure(device_, configuration_);
    return;
  }
  for (const auto& element : elements_) element->update(queue_, time);

  gpu::CommandEncoder encoder = device_.create_command_encoder({.label = "SvgClock Render Encoder"});
  const PixelSize size{configuration_.width, configuration_.height};
  const bool show_whole = std::exchange(show_whole_, false);
  const gpu::ScissorRect whole{0, 0, size.width, size.height};
  if (whole_frames_) {
    last_damage_ = Damage{.everything = true, .rects = {}};
    draw_damage(encoder, surface_texture->texture().create_view(), time);
    queue_.submit(encoder.finish());
    if (surface_keeps_frames_) {
      surface_texture->present_rects(std::span(&whole, 1));
    } else {
      surface_texture->present();
    }
  } else if (surface_keeps_frames_) {
    if (!surface_texture->holds_last_frame()) damage_.damage_everything();
    last_damage_ = damage_.take(elements_, size, brightness_);
    draw_damage(encoder, surface_texture->texture().create_view(), time);
    queue_.submit(encoder.finish());
    const bool all = last_damage_.everything || show_whole;
    surface_texture->present_rects(all ? std::span(&whole, 1) : std::span(last_damage_.rects));
  } else {
    keep_frame_of_surface_size();
    last_damage_ = damage_.take(elements_, size, brightness_);
    draw_damage(encoder, frame_view_, time);
    encoder.copy_texture_to_texture({.texture = frame_}, {.texture = surface_texture->texture()},
                                    {size.width, size.height, 1});
    queue_.submit(encoder.finish());
    surface_texture->present();
  }
}

void SvgRenderer::draw_damage(gpu::CommandEncoder& encoder, const gpu::TextureView& target, const TimeOfDay& time) {
  if (last_damage_.none()) return;
  const std::span<const gpu::ScissorRect> rects =
      last_damage_.everything ? std::span<const gpu::ScissorRect>() : std::span(last_damage_.rects);
  draw_clock_pass(encoder, target, *pipelines_, background_, layers_, elements_, time, rects);
  draw_crossfade(encoder, target, time);
  if (dim_) draw_dim_pass(*dim_, encoder, target, brightness_, rects);
}

void SvgRenderer::resize(std::uint32_t, std::uint32_t) {}

std::optional<Instant> SvgRenderer::next_frame_time() const {
  for (const auto& element : elements_)
    if (element->is_animating()) return last_frame_ + kAnimationFrame;
  return std::nullopt;
}

void SvgRenderer::set_brightness(float value) {
  brightness_ = value;
  if (value < 1 && !dim_) dim_ = create_dim_pipeline(device_, configuration_.format);
}

}  // namespace quorvella
