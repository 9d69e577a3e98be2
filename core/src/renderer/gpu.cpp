/*
 * Builds the GPU objects for drawing a CPU pixmap as a texture, and probes for an adapter.
 * create_texture uploads tightly packed RGBA8 rows into a new texture and passes it to
 * texture_to_draw. texture_to_draw wraps it in a view, a clamping sampler and a bind group built
 * against the layout from texture_bind_group_layout_descriptor. The binding numbers 0 and 1 must
 * agree between that layout and the bind group's entries. visible_box is a separate CPU scan of a
 * pixmap's alpha bytes.
 */
#include "renderer/gpu.h"

namespace quorvella {

gpu::BindGroupLayoutDescriptor texture_bind_group_layout_descriptor() {
  return gpu::BindGroupLayoutDescriptor{
      .label = "texture_bind_group_layout",
      .entries =
          {
              {.binding = 0,
               .visibility = gpu::ShaderStage::Fragment,
               .type = gpu::TextureBindingLayout{.filterable = true}},
              {.binding = 1,
               .visibility = gpu::ShaderStage::Fragment,
               .type = gpu::SamplerBindingLayout{.type = gpu::SamplerBindingType::Filtering}},
          },
  };
}

gpu::SamplerDescriptor clamping_sampler(std::string label, gpu::FilterMode filter) {
  return gpu::SamplerDescriptor{
      .label = std::move(label),
      .address_mode_u = gpu::AddressMode::ClampToEdge,
      .address_mode_v = gpu::AddressMode::ClampToEdge,
      .address_mode_w = gpu::AddressMode::ClampToEdge,
      .mag_filter = filter,
      .min_filter = filter,
      .mipmap_filter = gpu::FilterMode::Nearest,
      .lod_min_clamp = 0,
      .lod_max_clamp = 32,
      .anisotropy_clamp = 1,
  };
}

namespace {

// Whether a texel of the row from x0 to x1 has an alpha that is not 0.
bool any_alpha(const std::uint8_t* row, std::uint32_t x0, std::uint32_t x1) {
  // ORs every alpha byte (offset 3 of each 4-byte texel) with no early exit; the result is
  // non-zero exactly when some alpha is.
  std::uint32_t seen = 0;
  for (std::uint32_t x = x0; x < x1; ++x) seen |= row[x * 4 + 3];
  return seen != 0;
}

}  // namespace

gpu::ScissorRect visible_box(const Pixmap& pixmap) {
  const std::uint32_t width = pixmap.width;
  auto row = [&](std::uint32_t y) { return &pixmap.data[std::size_t(y) * width * 4]; };
  std::uint32_t y0 = 0;
  while (y0 < pixmap.height && !any_alpha(row(y0), 0, width)) ++y0;
  // No visible row, which includes a pixmap of zero width or height, gives the empty rectangle.
  if (y0 == pixmap.height) return {};
  // Scanning up from the bottom needs no lower bound: row y0 is known to hold alpha, so y1 stops
  // at y0 + 1 at the least.
  std::uint32_t y1 = pixmap.height;
  while (!any_alpha(row(y1 - 1), 0, width)) --y1;
  std::uint32_t x0 = width;
  std::uint32_t x1 = 0;
  // Each row searches only the columns left of the best x0 and right of the best x1 found so far,
  // so after its first row an opaque pixmap costs nothing here. Example: a 4 x 3 pixmap whose only
  // visible texel is (2, 1) gives y0 = 1, y1 = 2, x0 = 2, x1 = 3, so {2, 1, 1, 1}.
  for (std::uint32_t y = y0; y < y1; ++y) {
    const std::uint8_t* texels = row(y);
    for (std::uint32_t x = 0; x < x0; ++x) {
      if (texels[x * 4 + 3] != 0) {
        x0 = x;
        break;
      }
    }
    for (std::uint32_t x = width; x > x1; --x) {
      if (texels[(x - 1) * 4 + 3] != 0) {
        x1 = x;
        break;
      }
    }
  }
  // x1 and y1 are exclusive, so the width and height are the plain differences.
  return {x0, y0, x1 - x0, y1 - y0};
}

GpuTexture create_texture(const gpu::Device& device, const gpu::Queue& queue, const Pixmap& pixels,
                          std::string_view label, gpu::FilterMode filter) {
  gpu::Texture texture = device.create_texture({
      .label = std::string(label),
      .size = {pixels.width, pixels.height, 1},
      .mip_level_count = 1,
      .format = gpu::TextureFormat::Rgba8Unorm,
      .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst,
  });
  // Rows are tightly packed at 4 bytes per texel, so bytes_per_row is 4 x width. This write needs
  // the CopyDst usage set above; sampling needs TextureBinding.
  queue.write_texture({.texture = texture, .mip_level = 0, .origin = {0, 0, 0}}, std::as_bytes(std::span(pixels.data)),
                      {.offset = 0, .bytes_per_row = 4 * pixels.width, .rows_per_image = pixels.height},
                      {pixels.width, pixels.height, 1});
  return texture_to_draw(device, std::move(texture), filter);
}

GpuTexture texture_to_draw(const gpu::Device& device, gpu::Texture texture, gpu::FilterMode filter) {
  gpu::TextureView view = texture.create_view();
  // Each call makes its own unlabelled sampler, and its own layout from the shared descriptor.
  gpu::Sampler sampler = device.create_sampler(clamping_sampler("", filter));
  gpu::BindGroupLayout layout = device.create_bind_group_layout(texture_bind_group_layout_descriptor());
  gpu::BindGroup bind_group = device.create_bind_group({
      .label = "texture_bind_group",
      .layout = layout,
      .entries = {{.binding = 0, .resource = view}, {.binding = 1, .resource = sampler}},
  });
  // The visible box stays unset here.
  return GpuTexture{std::move(bind_group), std::move(texture), std::move(view)};
}

async::Task<Status> probe_adapter(gpu::Instance instance) {
  Result<gpu::Adapter> adapter = instance.request_adapter({
      .power_preference = gpu::PowerPreference::None,
      .force_fallback_adapter = false,
      .compatible_surface = nullptr,
  });
  // Only the request's error text is passed on.
  if (!adapter.ok()) co_return fail("Failed to find adapter: {}", adapter.error().message);
  co_return Status{};
}

}  // namespace quorvella
