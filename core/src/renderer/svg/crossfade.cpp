/*
 * Builds the GPU resources of a crossfade and records its drawing for each frame. The old look is
 * redrawn where damaged into its own window-sized texture, then blended over the window with a
 * uniform opacity that falls from 1 to 0 over the fade. create must run before
 * draw_with_crossfade. The returned Crossfade holds the old-frame view, the opacity buffer, the
 * bind group tying both to the crossfade pipeline, and a one-texel ground texture with its quad.
 */
#include "renderer/svg/crossfade.h"

namespace quorvella {

Crossfade Crossfade::create(const gpu::Device& device, const CrossfadePipeline& pipeline, LayerTextures layers,
                            ElementRenderers elements, FadeTime duration, PixelSize window,
                            gpu::TextureFormat format, std::chrono::steady_clock::time_point start) {
  // Render attachment lets the old clock pass draw into it, texture binding lets the overlay
  // sample it, and copy destination lets a kept frame be copied in.
  const gpu::Texture texture = device.create_texture({
      .label = "Crossfade Old Frame",
      .size = {window.width, window.height, 1},
      .mip_level_count = 1,
      .format = format,
      .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopyDst,
  });
  gpu::TextureView view = texture.create_view();
  gpu::Buffer opacity = device.create_buffer({
      .label = "Crossfade Opacity",
      .size = sizeof(OpacityUniform),
      .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst,
  });
  // Binding 0 is the old frame and binding 1 the opacity. The layout comes from the pipeline, so
  // drawing must use that same pipeline.
  gpu::BindGroup bind_group = device.create_bind_group({
      .label = "Crossfade Bind Group",
      .layout = pipeline.layout,
      .entries = {{.binding = 0, .resource = view}, {.binding = 1, .resource = gpu::BufferBinding{.buffer = opacity}}},
  });
  // A single texel in the window's format. It receives one overlaid background pixel copied from
  // the window, and the nearest filter spreads exactly that colour over the ground rectangles.
  gpu::Texture ground = device.create_texture({
      .label = "Crossfade Ground",
      .size = {1, 1, 1},
      .mip_level_count = 1,
      .format = format,
      .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst,
  });
  gpu::Buffer window_quad = device.create_buffer_init(
      {.label = "Crossfade Ground Vertices", .contents = gpu::bytes_of(kWindowQuad), .usage = gpu::BufferUsage::Vertex});
  // damage and from_kept_frame keep their defaults. A fresh FrameDamage starts with everything
  // set, so the first frame draws the whole old look.
  return Crossfade{
      .layers = std::move(layers),
      .elements = std::move(elements),
      .old_frame = std::move(view),
      .start = start,
      .duration = duration,
      .opacity = std::move(opacity),
      .bind_group = std::move(bind_group),
      .ground = texture_to_draw(device, std::move(ground), gpu::FilterMode::Nearest),
      .window_quad = std::move(window_quad),
  };
}

bool Crossfade::over(std::chrono::nanoseconds elapsed) const { return fade_over(elapsed, duration); }

float crossfade_opacity(std::chrono::nanoseconds elapsed, FadeTime duration) {
  // For 150 ms of a 300 ms fade, progress 0.5 gives opacity 0.5; past the end the opacity is 0.
  return 1 - fade_progress(elapsed, duration);
}

void draw_with_crossfade(const Crossfade& crossfade, gpu::CommandEncoder& encoder, const gpu::Queue& queue,
                         const gpu::TextureView& window, const ClockPipelines& pipelines,
                         const CrossfadePipeline& pipeline, const gpu::Color& background, const TimeOfDay& time,
                         std::chrono::nanoseconds elapsed, const Damage& drawn,
                         std::optional<WindowRect> layer_area, std::span<const gpu::ScissorRect> differ) {
  // An empty draw_rects span means the whole texture, so damage of everything redraws all of it.
  // No damage leaves the texture as the last frame drew it.
  if (!drawn.none()) {
    draw_clock_pass(encoder, crossfade.old_frame, pipelines, background, crossfade.layers, crossfade.elements, time,
                    drawn.draw_rects(), layer_area);
  }
  const float opacity = crossfade_opacity(elapsed, crossfade.duration);
  queue.write_buffer(crossfade.opacity, 0, gpu::bytes_of(OpacityUniform{{opacity, opacity, opacity, opacity}}));
  const gpu::Extent3D size = window.texture().size();
  std::vector<gpu::ScissorRect> ground;  // where both looks show the background alone
  // Ground is worked out only for an opaque background, since only then do both looks show one
  // colour outside differ. An empty differ leaves ground empty. Example: a 100x50 window with
  // differ {10,10,20,20} gives {0,0,100,10}, {0,30,100,20}, {0,10,10,20} and {30,10,70,20}.
  if (!differ.empty() && background.a == 1) ground = rects_outside(differ, {size.width, size.height});
  std::vector<gpu::ScissorRect> overlaid;
  if (!ground.empty()) {
    overlaid.assign(differ.begin(), differ.end());
    // The overlay is limited to differ plus the first ground pixel, here {0,0,1,1}, so that one
    // background pixel gets the blended colour to copy. With no ground, overlaid stays empty and
    // the pass covers the whole window.
    overlaid.push_back({ground.front().x, ground.front().y, 1, 1});
  }
  const gpu::RenderPassColorAttachment loaded{
      .view = window, .load_op = gpu::LoadOp::Load, .clear_value = {}, .store_op = gpu::StoreOp::Store};
  {
    // The pass ends at the closing brace, before the copy below is recorded on the same encoder.
    gpu::RenderPass pass = encoder.begin_render_pass(
        {.label = "Crossfade Render Pass", .color_attachments = {loaded}, .draw_rects = overlaid});
    pass.set_pipeline(pipeline.pipeline);
    pass.set_bind_group(0, crossfade.bind_group);
    pass.draw(3, 1, 0, 0);
  }
  if (ground.empty()) return;
  // This copies the blended pixel at the first ground rectangle's origin into the ground texel. It
  // has to follow the overlay pass, which wrote that pixel.
  encoder.copy_texture_to_texture({.texture = window.texture(), .origin = {ground.front().x, ground.front().y, 0}},
                                  {.texture = crossfade.ground.texture}, {1, 1, 1});
  // The Load op keeps the overlay's result. The static pipeline draws the ground texel over every
  // ground rectangle, including the copied pixel again in its own colour.
  gpu::RenderPass pass = encoder.begin_render_pass(
      {.label = "Crossfade Ground Pass", .color_attachments = {loaded}, .draw_rects = std::move(ground)});
  pass.set_pipeline(pipelines.static_pipeline);
  pass.set_vertex_buffer(0, crossfade.window_quad);
  pass.set_index_buffer(pipelines.index_buffer, gpu::IndexFormat::Uint16);
  pass.set_bind_group(0, crossfade.ground.bind_group);
  pass.draw_indexed(6, 1, 0, 0, 0);
}

}  // namespace quorvella
