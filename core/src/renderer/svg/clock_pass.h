// The clock pass, which draws a face's layers and element renderers in turn
// from the bottom, and the layer textures it draws.
//
// Drawing thread.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "platform/gpu/gpu.h"
#include "renderer/gpu.h"
#include "renderer/svg/element/mod.h"
#include "renderer/svg/layers.h"
#include "renderer/svg/pipelines.h"

namespace quorvella {

using LayerTextures = std::vector<std::optional<GpuTexture>>;

// Records the "SvgClock Render Pass" into the target, cleared to the
// background: from the bottom layer 0, element 0, layer 1, element 1 and so
// on, one step per element (a layer without an element is not drawn; an
// absent layer draws nothing), each layer with the Static Pipeline over the
// Vertex Buffer's quad and each element with the pipeline it asks for. With
// draw rectangles the pass is drawn inside them only, and a draw that cannot
// touch a rectangle is not run in it: an element's draw reaches no farther
// than its footprint, a layer's no farther than layer_reach over
// `layer_area` (the pixels of the Vertex Buffer's quad; none: anywhere).
void draw_clock_pass(gpu::CommandEncoder& encoder, const gpu::TextureView& target, const ClockPipelines& pipelines,
                     const gpu::Color& background, std::span<const std::optional<GpuTexture>> layers,
                     const ElementRenderers& elements, const TimeOfDay& time,
                     std::span<const gpu::ScissorRect> draw_rects = {},
                     std::optional<WindowRect> layer_area = std::nullopt);

// The window pixels that a layer texture drawn over `area` (the pixels of
// the Vertex Buffer's quad) can touch: those of its visible texels, a pixel
// wider, where it is drawn 1:1 on `area`; else the whole area.
WindowRect layer_reach(const GpuTexture& layer, const WindowRect& area);

// How a layer texture is sampled: nearest where it is drawn 1:1 on whole
// pixels (the texture has the layer's size and the layer lies centred on
// pixel edges), which gives the pixels of linear sampling at less cost;
// linear otherwise (a preview stretched over the layer).
gpu::FilterMode layer_filter(PixelSize texture, PixelSize layer, PixelSize window);

// A "Layer" texture for each pixmap, sampled by layer_filter, with the box
// of its visible texels; absent where the pixmap is absent. Drawing thread.
LayerTextures create_layer_textures(const gpu::Device& device, const gpu::Queue& queue, const LayerPixmaps& pixmaps,
                                    PixelSize layer, PixelSize window);

}  // namespace quorvella
