// Textures of rasterised pixmaps, ready for the static and dynamic pipelines;
// the probe for a graphics adapter.
#pragma once

#include <optional>
#include <string_view>

#include "base/result.h"
#include "platform/gpu/gpu.h"
#include "svg/raster.h"
#include "task.h"

namespace quorvella {

struct GpuTexture {
  gpu::BindGroup bind_group{};  // "texture_bind_group": the view at binding 0, the sampler at 1
  gpu::Texture texture{};
  gpu::TextureView view{};
  // Where known (layers): the box of its texels that are not wholly
  // transparent; of no area when there are none.
  std::optional<gpu::ScissorRect> visible{};
};

// The layout of "texture_bind_group": a filterable 2D float texture at
// binding 0 and a filtering sampler at binding 1, both for the fragment stage.
gpu::BindGroupLayoutDescriptor texture_bind_group_layout_descriptor();

// Clamping to the edge on all axes, `filter` in and between texels, nearest
// between mip levels, levels of detail 0 to 32, anisotropy 1.
gpu::SamplerDescriptor clamping_sampler(std::string label, gpu::FilterMode filter);

// The premultiplied pixels, unchanged, in a linear RGBA8 texture labelled
// `label`, with a clamping sampler that filters linearly (or by `filter`:
// nearest sampling gives the same pixels for a texture drawn 1:1 on whole
// pixels, at less cost). Any thread; the pixmap has at least 1 x 1 pixels.
// GPU misuse is the GPU layer's to report.
GpuTexture create_texture(const gpu::Device& device, const gpu::Queue& queue, const Pixmap& pixels,
                          std::string_view label, gpu::FilterMode filter = gpu::FilterMode::Linear);

// The box of the pixmap's texels whose alpha is not 0 (premultiplied: they
// alone add colour); of no area when there are none. Scans from the edges
// inward: an opaque pixmap costs a look at each row's ends.
gpu::ScissorRect visible_box(const Pixmap& pixmap);

// The texture with its default view and a "texture_bind_group" that
// samples it by `filter`, clamping: ready for the static pipeline.
GpuTexture texture_to_draw(const gpu::Device& device, gpu::Texture texture, gpu::FilterMode filter);

// Whether the instance finds any adapter (default power preference, no
// fallback, no surface); one that is found is dropped at once. Errors:
// "Failed to find adapter: {}" with the GPU API's text. Event-loop thread.
async::Task<Status> probe_adapter(gpu::Instance instance);

}  // namespace quorvella
