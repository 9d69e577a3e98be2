/*
 * Builds a HeadlessGpu in dependency order: an offscreen GL context of the given size, a surface
 * over it, an adapter chosen to be compatible with that surface, then its device and queue.
 * Finally it configures the surface for that device.
 */
#include "platform/gpu/headless.h"

namespace quorvella::gpu {

Result<HeadlessGpu> HeadlessGpu::create(Extent2D size, const DeviceDescriptor& descriptor) {
  HeadlessGpu gpu;
  TRY_ASSIGN(gpu.context, HeadlessGlContext::create(size));
  TRY_ASSIGN(gpu.surface, gpu.instance.create_surface(gpu.context));
  RequestAdapterOptions options;
  // Asks for an adapter that can draw into this surface.
  options.compatible_surface = &gpu.surface;
  TRY_ASSIGN(gpu.adapter, gpu.instance.request_adapter(options));
  TRY_ASSIGN(auto device_and_queue, gpu.adapter.request_device(descriptor));
  gpu.device = std::move(device_and_queue.first);
  gpu.queue = std::move(device_and_queue.second);
  SurfaceCapabilities capabilities = gpu.surface.get_capabilities(gpu.adapter);
  // front() needs each capability list to be non-empty.
  gpu.configuration = SurfaceConfiguration{
      .usage = TextureUsage::RenderAttachment,
      .format = capabilities.formats.front(),
      .width = size.width,
      .height = size.height,
      .present_mode = capabilities.present_modes.front(),
      .alpha_mode = capabilities.alpha_modes.front(),
  };
  gpu.surface.configure(gpu.device, gpu.configuration);
  return gpu;
}

}  // namespace quorvella::gpu
