// Instance, adapters and devices.
#include <algorithm>
#include <array>
#include <cctype>

#include "platform/gpu/detail.h"
#include "platform/gpu/headless.h"

namespace quorvella::gpu {

using detail::Access;
using detail::ContextSlot;

// Maps each listed backend to its printed name; a value outside the listed enumerators falls
// through the switch and prints as "Noop".
std::string_view backend_name(Backend backend) {
  switch (backend) {
    case Backend::Noop:
      return "Noop";
    case Backend::Vulkan:
      return "Vulkan";
    case Backend::Metal:
      return "Metal";
    case Backend::Dx12:
      return "Dx12";
    case Backend::Gl:
      return "Gl";
    case Backend::BrowserWebGpu:
      return "BrowserWebGpu";
  }
  return "Noop";
}

// Printed name of a device type; values outside the listed enumerators come back as "Other".
std::string_view device_type_name(DeviceType type) {
  switch (type) {
    case DeviceType::Other:
      return "Other";
    case DeviceType::IntegratedGpu:
      return "IntegratedGpu";
    case DeviceType::DiscreteGpu:
      return "DiscreteGpu";
    case DeviceType::VirtualGpu:
      return "VirtualGpu";
    case DeviceType::Cpu:
      return "Cpu";
  }
  return "Other";
}

// Printed name of a texture format; values outside the four listed come back as "Rgba8Unorm".
std::string_view format_name(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8Unorm:
      return "Rgba8Unorm";
    case TextureFormat::Rgba8UnormSrgb:
      return "Rgba8UnormSrgb";
    case TextureFormat::Bgra8Unorm:
      return "Bgra8Unorm";
    case TextureFormat::Bgra8UnormSrgb:
      return "Bgra8UnormSrgb";
  }
  return "Rgba8Unorm";
}

// True only for the two Srgb variants; run_pass uses it to turn GL_FRAMEBUFFER_SRGB on or off for
// the pass's target.
bool is_srgb(TextureFormat format) {
  return format == TextureFormat::Rgba8UnormSrgb || format == TextureFormat::Bgra8UnormSrgb;
}

// An empty handle gives an empty view; otherwise the view points into the state's label and stays
// valid only while that state lives.
template <typename State>
std::string_view Handle<State>::label() const {
  return state_ ? std::string_view(state_->label) : std::string_view();
}

// Explicit instantiations, so label() defined in this file is available to the nine handle kinds
// listed here.
template class Handle<detail::BufferState>;
template class Handle<detail::TextureState>;
template class Handle<detail::SamplerState>;
template class Handle<detail::BindGroupLayoutState>;
template class Handle<detail::BindGroupState>;
template class Handle<detail::PipelineLayoutState>;
template class Handle<detail::ShaderModuleState>;
template class Handle<detail::RenderPipelineState>;
template class Handle<detail::EncoderState>;

namespace {

// glGetString gives null when the query fails, which becomes an empty string; a context must be
// current for the query.
std::string gl_string(GLenum name) {
  const GLubyte* text = glGetString(name);
  return text == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(text));
}

// The cast to unsigned char keeps std::tolower away from negative char values, which it does not
// accept.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// GL names no device type; the renderer's name tells the common ones.
DeviceType device_type_of(const std::string& renderer) {
  // Matching is case-insensitive substring search, tried in order: software renderers first, then
  // virtual, then integrated. So a name containing both "software" and "intel" counts as Cpu,
  // "Mesa Intel(R) UHD" becomes IntegratedGpu, and DiscreteGpu is never returned.
  std::string name = lower(renderer);
  auto any = [&](std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return name.find(w) != name.npos; });
  };
  if (any({"llvmpipe", "softpipe", "swiftshader", "software", "gdi generic"})) return DeviceType::Cpu;
  if (any({"virgl", "virtio", "svga3d", "parallels"})) return DeviceType::VirtualGpu;
  if (any({"intel", "mali", "adreno", "powervr", "apple"})) return DeviceType::IntegratedGpu;
  return DeviceType::Other;
}

// Starts at 0 so a query GL rejects, leaving the value untouched, yields 0.
GLint gl_integer(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

// Whether the context's drawable stores sRGB-encoded colour.
bool drawable_is_srgb(const GlContext& context) {
  // The default framebuffer need not be 0: a context may present from a framebuffer object of its
  // own.
  GLint framebuffer = static_cast<GLint>(context.default_framebuffer());
  // The current draw binding is saved and restored below, so probing leaves the caller's binding
  // as it was.
  GLint previous = gl_integer(GL_DRAW_FRAMEBUFFER_BINDING);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
  GLint encoding = GL_LINEAR;
  // The window-system framebuffer (name 0) names its colour buffer GL_BACK_LEFT; a framebuffer
  // object uses GL_COLOR_ATTACHMENT0.
  glGetFramebufferAttachmentParameteriv(GL_DRAW_FRAMEBUFFER, framebuffer == 0 ? GL_BACK_LEFT : GL_COLOR_ATTACHMENT0,
                                        GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, &encoding);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, previous);
  // Drains any error the probe raised so later glGetError checks do not see it; if the query
  // failed, encoding stays GL_LINEAR and the answer is false.
  while (glGetError() != GL_NO_ERROR) {
  }
  return encoding == GL_SRGB;
}

}  // namespace

// The descriptor is not read.
Instance::Instance(const InstanceDescriptor&) {}

Result<Surface> Instance::create_surface(std::shared_ptr<GlContext> context) const {
  if (context == nullptr) return fail("there is no GL context to present with");
  auto state = std::make_shared<detail::SurfaceState>();
  state->context = ContextSlot::of(std::move(context));
  if (Status status = detail::bind_context(state->context); !status.ok())
    return fail("the GL context cannot be made current: {}", status.error().message);
  // Rgba8Unorm is always offered and comes first; the sRGB format is added only when the drawable
  // stores sRGB.
  state->formats = {TextureFormat::Rgba8Unorm};
  if (drawable_is_srgb(*state->context.context)) state->formats.push_back(TextureFormat::Rgba8UnormSrgb);
  state->shows_rects = state->context.context->shows_rects();
  // The context is released again before returning; on the failure above it was never made
  // current.
  detail::unbind_context(state->context);
  return Access::make<Surface>(std::move(state));
}

// With a surface, the adapter shares that surface's context; without one it makes a 1x1 headless
// context of its own.
Result<Adapter> Instance::request_adapter(const RequestAdapterOptions& options) const {
  auto state = std::make_shared<detail::AdapterState>();
  if (options.compatible_surface != nullptr) {
    const auto& surface = Access::state(*options.compatible_surface);
    QV_ASSERT(surface != nullptr, "request_adapter with a surface handle that refers to nothing");
    state->context = surface->context;
    state->surface = surface;
  } else {
    TRY_ASSIGN(std::shared_ptr<HeadlessGlContext> headless, HeadlessGlContext::create({1, 1}));
    state->context = ContextSlot::of(std::move(headless));
  }
  if (Status status = detail::bind_context(state->context); !status.ok())
    return fail("the GL context cannot be made current: {}", status.error().message);
  // Versions are compared as major*10+minor after the context is released: 4.1 gives 41 and
  // passes, 3.2 gives 32 and fails.
  GLint major = gl_integer(GL_MAJOR_VERSION);
  GLint minor = gl_integer(GL_MINOR_VERSION);
  state->info = AdapterInfo{gl_string(GL_RENDERER), Backend::Gl, DeviceType::Other};
  state->info.device_type = device_type_of(state->info.name);
  detail::unbind_context(state->context);
  if (major * 10 + minor < 33) return fail("the GL context has OpenGL {}.{}, 3.3 is needed", major, minor);
  // A fallback adapter must be one device_type_of classed as Cpu, so a hardware renderer fails
  // here.
  if (options.force_fallback_adapter && state->info.device_type != DeviceType::Cpu)
    return fail("no fallback adapter: {} is not a CPU adapter", state->info.name);
  return Access::make<Adapter>(std::move(state));
}

const AdapterInfo& Adapter::info() const {
  QV_ASSERT(state_ != nullptr, "info() of an adapter handle that refers to nothing");
  return state_->info;
}

Result<std::pair<Device, Queue>> Adapter::request_device(const DeviceDescriptor& descriptor) const {
  QV_ASSERT(state_ != nullptr, "request_device() of an adapter handle that refers to nothing");
  // The flag is set before any check, so even a request that fails below uses up the adapter; the
  // atomic exchange lets only one caller through.
  if (state_->consumed.exchange(true)) return fail("the adapter has made its device already");
  // On success the context stays current on this thread, which becomes the device's
  // drawing_thread.
  if (Status status = detail::bind_context(state_->context); !status.ok())
    return fail("the GL context cannot be made current on this thread: {}", status.error().message);

  const Limits& want = descriptor.required_limits;
  struct Check {
    const char* what;
    std::int64_t has;
    std::int64_t needs;
  };
  // Each row pairs what GL offers with what the descriptor asks; the first shortfall fails, e.g.
  // GL_MAX_TEXTURE_SIZE 8192 against 16384 gives "offers 8192 textures of pixels a side".
  const std::array checks = {
      Check{"textures of pixels a side", gl_integer(GL_MAX_TEXTURE_SIZE), want.max_texture_dimension_2d},
      Check{"texture units a stage", gl_integer(GL_MAX_TEXTURE_IMAGE_UNITS),
            want.max_sampled_textures_per_shader_stage},
      Check{"uniform blocks of bytes", gl_integer(GL_MAX_UNIFORM_BLOCK_SIZE),
            static_cast<std::int64_t>(want.max_uniform_buffer_binding_size)},
      Check{"uniform blocks a stage", gl_integer(GL_MAX_FRAGMENT_UNIFORM_BLOCKS),
            want.max_uniform_buffers_per_shader_stage},
      Check{"vertex attributes", gl_integer(GL_MAX_VERTEX_ATTRIBS), want.max_vertex_attributes},
  };
  for (const Check& check : checks)
    if (check.has < check.needs)
      return fail("the GL context offers {} {}, the device needs {}", check.has, check.what, check.needs);
  GLint alignment = gl_integer(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT);
  // The requested alignment must be a multiple of GL's: with GL at 256, asking 512 passes and 64
  // fails (64 % 256 = 64). A non-positive GL value fails before the modulo, so no division by
  // zero.
  if (alignment <= 0 || want.min_uniform_buffer_offset_alignment % static_cast<std::uint32_t>(alignment) != 0)
    return fail("the GL context aligns uniform buffers to {} bytes, the device needs {}", alignment,
                want.min_uniform_buffer_offset_alignment);
  // These caps are fixed whatever GL reports: one colour attachment, four bind groups, eight
  // vertex buffers.
  if (want.max_color_attachments > 1 || want.max_bind_groups > 4 || want.max_vertex_buffers > 8)
    return fail("the device offers one colour attachment, four bind groups and eight vertex buffers");

  auto device = std::make_shared<detail::DeviceState>();
  device->primary = state_->context;
  device->drawing_thread = std::this_thread::get_id();
  device->label = descriptor.label;
  device->limits = want;
  device->info = state_->info;
  // Debug labels need GL 4.3 or KHR_debug; epoxy reports versions as major*10+minor.
  device->debug_labels = epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_KHR_debug");
  device->texture_units = gl_integer(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS);
  device->uniform_offset_alignment = alignment;
  // Program binaries are cached only when the caller gave a cache and GL can retrieve binaries in
  // at least one format.
  if (descriptor.program_cache != nullptr &&
      (epoxy_gl_version() >= 41 || epoxy_has_gl_extension("GL_ARB_get_program_binary")) &&
      gl_integer(GL_NUM_PROGRAM_BINARY_FORMATS) > 0) {
    device->program_cache = descriptor.program_cache;
    // The key joins vendor, renderer and version, each ending in a newline, so stored binaries
    // match only the same driver.
    device->program_key = fmt::format("{}\n{}\n{}\n", gl_string(GL_VENDOR), gl_string(GL_RENDERER),
                                      gl_string(GL_VERSION));
  }
  device->prepare_draw_state();
  // Device and Queue share the one DeviceState.
  return std::pair{Access::make<Device>(device), Access::make<Queue>(device)};
}

const Limits& Device::limits() const {
  QV_ASSERT(state_ != nullptr, "limits() of a device handle that refers to nothing");
  return state_->limits;
}

const AdapterInfo& Device::adapter_info() const {
  QV_ASSERT(state_ != nullptr, "adapter_info() of a device handle that refers to nothing");
  return state_->info;
}

void Device::on_uncaptured_error(std::function<void(std::string_view)> handler) const {
  QV_ASSERT(state_ != nullptr, "on_uncaptured_error() of a device handle that refers to nothing");
  // The handler is swapped under the state's mutex.
  std::lock_guard lock(state_->mutex);
  state_->error_handler = std::move(handler);
}

void Device::prepare_worker_context() const {
  QV_ASSERT(state_ != nullptr, "prepare_worker_context() of a device handle that refers to nothing");
  state_->prepare_worker_context();
}

}  // namespace quorvella::gpu
