/*
 * Records the clock render pass, which interleaves layer textures with element renderers, and
 * builds the layer textures that pass draws. With draw rectangles, each draw is bounded to the
 * pixels it can reach: an element's footprint, or a layer's layer_reach over the quad area.
 * layer_filter chooses each texture's sampling, and create_layer_textures stores the visible box
 * that layer_reach later reads.
 */
#include "renderer/svg/clock_pass.h"

#include <algorithm>

#include "renderer/svg/damage.h"

namespace quorvella {
void draw_clock_pass(gpu::CommandEncoder& encoder, const gpu::TextureView& target, const ClockPipelines& pipelines,
                     const gpu::Color& background, std::span<const std::optional<GpuTexture>> layers,
                     const ElementRenderers& elements, const TimeOfDay& time,
                     std::span<const gpu::ScissorRect> draw_rects, std::optional<WindowRect> layer_area) {
  gpu::RenderPass pass = encoder.begin_render_pass({
      .label = "SvgClock Render Pass",
      .color_attachments = {{.view = target,
                             .load_op = gpu::LoadOp::Clear,
                             .clear_value = background,
                             .store_op = gpu::StoreOp::Store}},
      .draw_rects = {draw_rects.begin(), draw_rects.end()},
  });
  // What a draw touches at most, told to the pass where it is drawn in rectangles.
  const gpu::Extent3D size = target.texture().size();
  const PixelSize frame{size.width, size.height};
  constexpr gpu::ScissorRect kNothing{};
  // Maps an area to its part inside the frame; no area, or none from rect_within, gives an empty
  // scissor rectangle, so that draw is skipped in every rectangle.
  auto within = [&](const std::optional<WindowRect>& area) {
    return area ? rect_within(*area, frame).value_or(kNothing) : kNothing;
  };
  auto bound = [&](std::optional<gpu::ScissorRect> bounds) {
    // Bounds are set only for a pass drawn in rectangles; a whole pass draws unbounded.
    if (!draw_rects.empty()) pass.set_draw_bounds(bounds);
  };
  pass.set_vertex_buffer(0, pipelines.vertex_buffer);
  pass.set_index_buffer(pipelines.index_buffer, gpu::IndexFormat::Uint16);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    // Rebound at each step because an element's draw may bind its own vertex buffer, and the layer
    // quad needs the shared one.
    pass.set_vertex_buffer(0, pipelines.vertex_buffer);
    if (i < layers.size() && layers[i]) {
      // Without layer_area the bounds are nullopt and the layer may draw anywhere.
      bound(layer_area ? std::optional(within(layer_reach(*layers[i], *layer_area))) : std::nullopt);
      pass.set_pipeline(pipelines.static_pipeline);
      pass.set_bind_group(0, layers[i]->bind_group);
      pass.draw_indexed(6, 1, 0, 0, 0);
    }
    const ElementRenderer& element = *elements[i];
    bound(within(element.footprint()));
    pass.set_pipeline(element.uses_dynamic_pipeline() ? pipelines.dynamic_pipeline : pipelines.static_pipeline);
    element.draw(pass, time);
  }
  pass.end();
}

WindowRect layer_reach(const GpuTexture& layer, const WindowRect& area) {
  const gpu::Extent3D size = layer.texture.size();
  // An unknown visible box, or a texture not the area's size (not drawn 1:1), reaches the whole
  // area.
  if (!layer.visible || size.width != area.width || size.height != area.height) return area;
  const gpu::ScissorRect& v = *layer.visible;
  if (v.width == 0 || v.height == 0) return {area.x, area.y, 0, 0};
  // Linear sampling reaches a pixel farther.
  const WindowRect reach{area.x + std::int32_t(v.x) - 1, area.y + std::int32_t(v.y) - 1, v.width + 2, v.height + 2};
  // Clipped to the area in 64 bits, so visible {0, 0, 32, 16} on a 32 x 16 area yields the area
  // itself.
  const std::int64_t left = std::max<std::int64_t>(reach.x, area.x), top = std::max<std::int64_t>(reach.y, area.y);
  const std::int64_t right = std::min<std::int64_t>(std::int64_t(reach.x) + reach.width, std::int64_t(area.x) + area.width);
  const std::int64_t bottom =
      std::min<std::int64_t>(std::int64_t(reach.y) + reach.height, std::int64_t(area.y) + area.height);
  return {std::int32_t(left), std::int32_t(top), std::uint32_t(right - left), std::uint32_t(bottom - top)};
}

gpu::FilterMode layer_filter(PixelSize texture, PixelSize layer, PixelSize window) {
  const bool full_size = texture == layer;
  const bool inside = layer.width <= window.width && layer.height <= window.height;
  // The centred layer sits on whole pixels only when both differences are even; window 64 x 32
  // with layer 32 x 16 gives an offset of 16 x 8.
  const bool on_pixel_edges = (window.width - layer.width) % 2 == 0 && (window.height - layer.height) % 2 == 0;
  return full_size && inside && on_pixel_edges ? gpu::FilterMode::Nearest : gpu::FilterMode::Linear;
}

LayerTextures create_layer_textures(const gpu::Device& device, const gpu::Queue& queue, const LayerPixmaps& pixmaps,
                                    PixelSize layer, PixelSize window) {
  LayerTextures textures;
  textures.reserve(pixmaps.size());
  for (const std::optional<Pixmap>& pixmap : pixmaps) {
    // An empty slot keeps texture indices aligned with layer and element indices in
    // draw_clock_pass.
    if (!pixmap) {
      textures.emplace_back();
      continue;
    }
    const gpu::FilterMode filter = layer_filter({pixmap->width, pixmap->height}, layer, window);
    GpuTexture texture = create_texture(device, queue, *pixmap, "Layer", filter);
    texture.visible = visible_box(*pixmap);
    textures.emplace_back(std::move(texture));
  }
  return textures;
}

}  // namespace quorvella
