// A GPU API of the WebGPU kind on OpenGL 3.3 core: instance, adapter, device
// and queue, surface, textures, samplers, buffers, bind groups, pipelines,
// command encoders and render passes, with WebGPU's objects and rules.
//
// Objects are handles: a copy refers to the same GPU object, which lives while
// a handle or an object made from it (a bind group holds its views, a
// pipeline its layout) refers to it. A default-constructed handle refers to
// nothing. Every object carries the label it was made with.
//
// Errors. What the caller must handle comes back as a Result: no adapter
// (request_adapter), no surface (create_surface), no device (request_device),
// no texture from the surface (get_current_texture). Everything else follows
// WebGPU's validation model: a misuse is a bug of the caller, reported to the
// device's error handler (and logged at error level in debug builds); the
// object made by a failed call is invalid, an operation that fails does
// nothing, and an encoder with an error gives a command buffer that submit
// rejects.
//
// Threads. The device and the queue may be used from any thread, except that
// the thread that requested the device is its drawing thread: submit and the
// surface's configure, get_current_texture and present belong to it. Other
// threads get a GL context of their own (GlContext::create_shared), current
// on that thread until it ends; what they upload is fenced, and the drawing
// context waits on the fence on the GPU before its next use, so a frame never
// waits for a worker. GL names are deleted on the drawing thread. The layer
// makes its contexts current itself: other code may make other contexts
// current on a thread between the layer's calls (the layer then makes its own
// current again), but nothing else may make the layer's contexts current or
// release them.
//
// Shaders are GLSL 330 core texts holding both stages; see ShaderModuleDescriptor.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.h"
#include "platform/gpu/gl_context.h"

namespace quorvella::gpu {

static_assert(std::endian::native == std::endian::little, "GPU buffer formats are little-endian");

namespace detail {
struct Access;
struct AdapterState;
struct BindGroupLayoutState;
struct BindGroupState;
struct BufferState;
struct EncoderState;
struct DeviceState;
struct PipelineLayoutState;
struct RenderPipelineState;
struct SamplerState;
struct ShaderModuleState;
struct SurfaceState;
struct TextureState;
}  // namespace detail

// Bit sets of the enums that opt in below.
template <typename E>
struct IsFlags : std::false_type {};
template <typename E>
  requires IsFlags<E>::value
constexpr E operator|(E a, E b) {
  return E(std::underlying_type_t<E>(a) | std::underlying_type_t<E>(b));
}
template <typename E>
  requires IsFlags<E>::value
constexpr E operator&(E a, E b) {
  return E(std::underlying_type_t<E>(a) & std::underlying_type_t<E>(b));
}
// Whether every bit of `bits` is in `set`.
template <typename E>
  requires IsFlags<E>::value
constexpr bool contains(E set, E bits) {
  return (set & bits) == bits;
}

// The bytes of a value of a GPU-buffer format.
template <typename T>
  requires std::is_trivially_copyable_v<T>
std::span<const std::byte> bytes_of(const T& value) {
  return std::as_bytes(std::span<const T, 1>(&value, 1));
}

// What the object handles share: the object referred to, and its label.
template <typename State>
class Handle {
 public:
  // The label it was made with; empty for a handle that refers to nothing.
  std::string_view label() const;
  explicit operator bool() const { return state_ != nullptr; }
  friend bool operator==(const Handle&, const Handle&) = default;

 protected:
  friend struct detail::Access;
  std::shared_ptr<State> state_{};
};

// ---- Instance and adapter

enum class Backend { Noop, Vulkan, Metal, Dx12, Gl, BrowserWebGpu };
enum class DeviceType { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };
// "Gl", "Cpu", ...: the names of the enumerators.
std::string_view backend_name(Backend backend);
std::string_view device_type_name(DeviceType type);

struct AdapterInfo {
  std::string name{};  // the GL renderer
  Backend backend = Backend::Gl;
  DeviceType device_type = DeviceType::Other;
};

enum class PowerPreference { None, LowPower, HighPerformance };

// WebGPU's default limits, except the uniform binding size (what every GL
// 3.3 context offers) and the one colour attachment of a pass.
struct Limits {
  std::uint32_t max_texture_dimension_2d = 8192;
  std::uint32_t max_bind_groups = 4;
  std::uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  std::uint32_t max_sampled_textures_per_shader_stage = 16;
  std::uint32_t max_samplers_per_shader_stage = 16;
  std::uint32_t max_uniform_buffers_per_shader_stage = 12;
  std::uint64_t max_uniform_buffer_binding_size = 16384;
  std::uint32_t min_uniform_buffer_offset_alignment = 256;
  std::uint32_t max_vertex_buffers = 8;
  std::uint64_t max_buffer_size = 256u << 20;
  std::uint32_t max_vertex_attributes = 16;
  std::uint32_t max_vertex_buffer_array_stride = 2048;
  std::uint32_t max_color_attachments = 1;
};

class Surface;
class Device;
class Queue;

struct RequestAdapterOptions {
  PowerPreference power_preference = PowerPreference::None;
  // Only a CPU adapter will do.
  bool force_fallback_adapter = false;
  // The adapter draws with this surface's context; without one it draws with
  // a headless context of its own.
  const Surface* compatible_surface = nullptr;
};

// Where a device keeps the programs it links, for the processes after it.
// Any thread may call it; what it cannot keep it forgets in silence.
class ProgramCache {
 public:
  virtual ~ProgramCache() = default;
  // What `store` was last given for the key; none when nothing is kept.
  virtual std::optional<std::vector<std::byte>> load(std::string_view key) = 0;
  virtual void store(std::string_view key, std::span<const std::byte> value) = 0;
};

// The program cache in the user's cache folder (env::cache_folder(),
// "quorvella/programs"), one for the process; none when there is no folder.
std::shared_ptr<ProgramCache> user_program_cache();

struct DeviceDescriptor {
  std::string label{};
  Limits required_limits{};
  // Pipelines take their linked programs from it where the driver can, and
  // put those they link into it.
  std::shared_ptr<ProgramCache> program_cache{};
};

class Adapter {
 public:
  Adapter() = default;
  const AdapterInfo& info() const;
  // The device and its queue, or the error text. An adapter makes one device.
  // The calling thread becomes the device's drawing thread.
  [[nodiscard]] Result<std::pair<Device, Queue>> request_device(const DeviceDescriptor& descriptor = {}) const;

 private:
  friend struct detail::Access;
  std::shared_ptr<detail::AdapterState> state_{};
};

struct InstanceDescriptor {};

class Instance {
 public:
  explicit Instance(const InstanceDescriptor& descriptor = {});
  // A surface that presents through the context's drawable (a window's, or a
  // headless one). Fails when there is no context or it cannot be made current.
  [[nodiscard]] Result<Surface> create_surface(std::shared_ptr<GlContext> context) const;
  // Fails with the reason when no adapter fits the options.
  [[nodiscard]] Result<Adapter> request_adapter(const RequestAdapterOptions& options = {}) const;
};

// ---- Resources

enum class TextureFormat { Rgba8Unorm, Rgba8UnormSrgb, Bgra8Unorm, Bgra8UnormSrgb };
std::string_view format_name(TextureFormat format);
// Whether the format stores sRGB-encoded colour.
bool is_srgb(TextureFormat format);

enum class BufferUsage : std::uint32_t {
  None = 0,
  CopySrc = 1 << 2,
  CopyDst = 1 << 3,
  Index = 1 << 4,
  Vertex = 1 << 5,
  Uniform = 1 << 6,
};
template <>
struct IsFlags<BufferUsage> : std::true_type {};

enum class TextureUsage : std::uint32_t {
  None = 0,
  CopySrc = 1 << 0,
  CopyDst = 1 << 1,
  TextureBinding = 1 << 2,
  RenderAttachment = 1 << 4,
};
template <>
struct IsFlags<TextureUsage> : std::true_type {};

enum class ShaderStage : std::uint32_t { None = 0, Vertex = 1, Fragment = 2 };
template <>
struct IsFlags<ShaderStage> : std::true_type {};

enum class ColorWrite : std::uint32_t { None = 0, Red = 1, Green = 2, Blue = 4, Alpha = 8, All = 15 };
template <>
struct IsFlags<ColorWrite> : std::true_type {};

struct Extent3D {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t depth_or_array_layers = 1;
  friend bool operator==(const Extent3D&, const Extent3D&) = default;
};

struct Origin3D {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t z = 0;
};

struct Color {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

struct BufferDescriptor {
  std::string label{};
  std::uint64_t size = 0;
  BufferUsage usage = BufferUsage::None;
};

// A buffer with initial contents, its size rounded up to a multiple of 4 bytes.
struct BufferInitDescriptor {
  std::string label{};
  std::span<const std::byte> contents{};
  BufferUsage usage = BufferUsage::None;
};

// Buffers live on the GPU only: they are never mapped. New ones hold zeros.
class Buffer : public Handle<detail::BufferState> {
 public:
  std::uint64_t size() const;
  BufferUsage usage() const;
};

// Two-dimensional textures of one array layer and one sample.
struct TextureDescriptor {
  std::string label{};
  Extent3D size{};  // depth_or_array_layers 1
  std::uint32_t mip_level_count = 1;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  TextureUsage usage = TextureUsage::None;
};

// Views cover the whole texture in its own format.
struct TextureViewDescriptor {
  std::string label{};
};

class TextureView;

// New textures read as transparent black until written or drawn into.
class Texture : public Handle<detail::TextureState> {
 public:
  Extent3D size() const;
  std::uint32_t mip_level_count() const;
  TextureFormat format() const;
  TextureUsage usage() const;
  TextureView create_view(const TextureViewDescriptor& descriptor = {}) const;
};

class TextureView {
 public:
  TextureView() = default;
  std::string_view label() const;
  // The texture it shows.
  const Texture& texture() const { return texture_; }
  explicit operator bool() const { return texture_ && valid_; }

 private:
  friend struct detail::Access;
  Texture texture_{};
  std::string label_{};
  bool valid_ = false;
};

enum class AddressMode { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode { Nearest, Linear };

// No comparison samplers and no border colours.
struct SamplerDescriptor {
  std::string label{};
  AddressMode address_mode_u = AddressMode::ClampToEdge;
  AddressMode address_mode_v = AddressMode::ClampToEdge;
  AddressMode address_mode_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0;
  float lod_max_clamp = 32;
  std::uint16_t anisotropy_clamp = 1;
};

class Sampler : public Handle<detail::SamplerState> {};

// ---- Bind groups and layouts

// A uniform buffer.
struct BufferBindingLayout {
  bool has_dynamic_offset = false;
  std::uint64_t min_binding_size = 0;  // 0: none
  friend bool operator==(const BufferBindingLayout&, const BufferBindingLayout&) = default;
};

enum class SamplerBindingType { Filtering, NonFiltering };
struct SamplerBindingLayout {
  SamplerBindingType type = SamplerBindingType::Filtering;
  friend bool operator==(const SamplerBindingLayout&, const SamplerBindingLayout&) = default;
};

// A two-dimensional texture of float samples, not multisampled.
struct TextureBindingLayout {
  bool filterable = true;
  friend bool operator==(const TextureBindingLayout&, const TextureBindingLayout&) = default;
};

using BindingType = std::variant<BufferBindingLayout, SamplerBindingLayout, TextureBindingLayout>;

// One binding, no arrays.
struct BindGroupLayoutEntry {
  std::uint32_t binding = 0;
  ShaderStage visibility = ShaderStage::None;
  BindingType type{};
  friend bool operator==(const BindGroupLayoutEntry&, const BindGroupLayoutEntry&) = default;
};

struct BindGroupLayoutDescriptor {
  std::string label{};
  std::vector<BindGroupLayoutEntry> entries{};
};

// Layouts with equal entries are interchangeable.
class BindGroupLayout : public Handle<detail::BindGroupLayoutState> {};

struct BufferBinding {
  Buffer buffer{};
  std::uint64_t offset = 0;
  std::optional<std::uint64_t> size{};  // none: to the end of the buffer
};

using BindingResource = std::variant<BufferBinding, Sampler, TextureView>;

struct BindGroupEntry {
  std::uint32_t binding = 0;
  BindingResource resource{};
};

struct BindGroupDescriptor {
  std::string label{};
  BindGroupLayout layout{};
  std::vector<BindGroupEntry> entries{};
};

class BindGroup : public Handle<detail::BindGroupState> {};

// No push-constant ranges.
struct PipelineLayoutDescriptor {
  std::string label{};
  std::vector<BindGroupLayout> bind_group_layouts{};
};

class PipelineLayout : public Handle<detail::PipelineLayoutState> {};

// ---- Shaders and pipelines

// A GLSL 330 core text that holds both stages. It starts with "#version 330
// core"; the layer compiles it once per stage with QV_VERTEX_STAGE or
// QV_FRAGMENT_STAGE defined, and adds a main() that calls the entry point
// named in the pipeline (a void function without parameters).
//
// Coordinates follow WebGPU: clip space has y up and the framebuffer y down,
// so texture row 0 is the top row whether a texture was written or drawn
// into, and the fragment stage reads WebGPU's fragment position (pixel
// centres, origin at the top left) from `qv_frag_coord` instead of
// gl_FragCoord. The layer flips y when a pass draws into a texture that shaders
// sample; one that no shader samples keeps the drawable's rows, so that a
// copy between it and the surface needs no turn.
//
// Bindings. The text names each resource's WebGPU (group, binding) pair:
//
//   #pragma texture(0, 0) t_texture sampler(0, 1)   a sampler2D sampled with
//                                                   the sampler at (0, 1)
//   #pragma texture(0, 0) old_frame                 a sampler2D read with texelFetch
//   #pragma uniform(1, 0) Transform                 a std140 uniform block
//
// A pipeline maps them onto GL in one way: its layout's texture entries, in
// order of group and then binding, take the texture units 0, 1, 2, ...; its
// uniform-buffer entries take the uniform block bindings 0, 1, 2, ... the same
// way; a sampler entry takes no unit of its own and is bound to the unit of
// every texture that is sampled with it.
struct ShaderModuleDescriptor {
  std::string label{};
  std::string_view source{};
};

class ShaderModule : public Handle<detail::ShaderModuleState> {};

enum class VertexFormat { Float32, Float32x2, Float32x3, Float32x4 };
enum class VertexStepMode { Vertex, Instance };

struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32;
  std::uint64_t offset = 0;
  std::uint32_t shader_location = 0;
};

struct VertexBufferLayout {
  std::uint64_t array_stride = 0;
  VertexStepMode step_mode = VertexStepMode::Vertex;
  std::vector<VertexAttribute> attributes{};
};

struct VertexState {
  ShaderModule module{};
  std::string entry_point{};
  std::vector<VertexBufferLayout> buffers{};
};

enum class PrimitiveTopology { PointList, LineList, LineStrip, TriangleList, TriangleStrip };
enum class FrontFace { Ccw, Cw };
enum class CullMode { None, Front, Back };

// Polygons are filled; strips have no index format.
struct PrimitiveState {
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  FrontFace front_face = FrontFace::Ccw;
  CullMode cull_mode = CullMode::None;
};

// One sample: the count stays 1, the mask all ones, no alpha to coverage.
struct MultisampleState {
  std::uint32_t count = 1;
  std::uint32_t mask = ~0u;
  bool alpha_to_coverage_enabled = false;
};

enum class BlendFactor {
  Zero,
  One,
  Src,
  OneMinusSrc,
  SrcAlpha,
  OneMinusSrcAlpha,
  Dst,
  OneMinusDst,
  DstAlpha,
  OneMinusDstAlpha,
  SrcAlphaSaturated,
  Constant,
  OneMinusConstant,
};
enum class BlendOperation { Add, Subtract, ReverseSubtract, Min, Max };

struct BlendComponent {
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
  BlendOperation operation = BlendOperation::Add;
  friend bool operator==(const BlendComponent&, const BlendComponent&) = default;
};

struct BlendState {
  BlendComponent color{};
  BlendComponent alpha{};
  friend bool operator==(const BlendState&, const BlendState&) = default;
};

// Source x 1 + destination x (1 - source alpha), for colour and alpha.
inline constexpr BlendState kPremultipliedAlphaBlending{
    {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
    {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
};

struct ColorTargetState {
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::optional<BlendState> blend{};
  ColorWrite write_mask = ColorWrite::All;
};

struct FragmentState {
  ShaderModule module{};
  std::string entry_point{};
  std::vector<ColorTargetState> targets{};
};

// No depth or stencil, no multiview.
struct RenderPipelineDescriptor {
  std::string label{};
  PipelineLayout layout{};
  VertexState vertex{};
  PrimitiveState primitive{};
  MultisampleState multisample{};
  std::optional<FragmentState> fragment{};
};

class RenderPipeline : public Handle<detail::RenderPipelineState> {};

// ---- Commands

struct CommandEncoderDescriptor {
  std::string label{};
};

enum class LoadOp { Clear, Load };
enum class StoreOp { Store, Discard };

// No resolve target.
struct RenderPassColorAttachment {
  TextureView view{};
  LoadOp load_op = LoadOp::Clear;
  Color clear_value{};
  StoreOp store_op = StoreOp::Store;
};

// A rectangle of an attachment's pixels, from its top-left corner.
struct ScissorRect {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const ScissorRect&, const ScissorRect&) = default;
};

// One colour attachment; no depth or stencil, no timestamps, no occlusion queries.
struct RenderPassDescriptor {
  std::string label{};
  std::vector<RenderPassColorAttachment> color_attachments{};
  // Ours, beyond WebGPU: when not empty, the pass is drawn once inside each
  // rectangle and nowhere else, its clear included (a clear then clears only
  // inside them). Each lies within the attachment; one of no area draws
  // nothing.
  std::vector<ScissorRect> draw_rects{};
};

enum class IndexFormat { Uint16, Uint32 };

class CommandBuffer : public Handle<detail::EncoderState> {};

class CommandEncoder;

// Records into its encoder until end(), which its destructor calls too. The
// bindings and the pipeline set in a pass last until the pass ends.
class RenderPass {
 public:
  RenderPass() = default;
  RenderPass(RenderPass&& other) noexcept;
  RenderPass& operator=(RenderPass&& other) noexcept;
  ~RenderPass();

  void set_pipeline(const RenderPipeline& pipeline);
  void set_bind_group(std::uint32_t index, const BindGroup& group, std::span<const std::uint32_t> dynamic_offsets = {});
  void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0,
                         std::optional<std::uint64_t> size = std::nullopt);
  void set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset = 0,
                        std::optional<std::uint64_t> size = std::nullopt);
  void set_blend_constant(const Color& color);
  // Discards what the following draws put outside the rectangle, which lies
  // within the attachment; in a pass with draw rectangles, each of them
  // limits the draws too.
  void set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
  // Ours, beyond WebGPU: the pixels that the following draws touch at most
  // (none: any). In a pass with draw rectangles, a draw whose bounds miss
  // the rectangle being drawn is not run there, which saves the driver's
  // work on it; bounds that hold what the draws touch leave every pixel as
  // it would be without them.
  void set_draw_bounds(std::optional<ScissorRect> bounds);
  // first_instance must be 0 on GL 3.3.
  void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1, std::uint32_t first_vertex = 0,
            std::uint32_t first_instance = 0);
  void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count = 1, std::uint32_t first_index = 0,
                    std::int32_t base_vertex = 0, std::uint32_t first_instance = 0);
  void end();

 private:
  friend struct detail::Access;
  std::shared_ptr<detail::EncoderState> encoder_{};
};

struct ImageCopyTexture;

// Records passes and copies; nothing runs before the queue submits the
// command buffer. One thread at a time.
class CommandEncoder {
 public:
  CommandEncoder() = default;
  // The encoder takes no other command until the pass has ended.
  RenderPass begin_render_pass(const RenderPassDescriptor& descriptor);
  // Copies a box of texels of mip level 0 between two textures (surface
  // textures too) of one format: the source usable as CopySrc, the
  // destination as CopyDst, each box within its texture, depth 1.
  void copy_texture_to_texture(const ImageCopyTexture& source, const ImageCopyTexture& destination,
                               const Extent3D& copy_size);
  // The encoder is spent afterwards.
  CommandBuffer finish();

 private:
  friend struct detail::Access;
  std::shared_ptr<detail::EncoderState> state_{};
};

// ---- Device and queue

struct ImageCopyTexture {
  Texture texture{};
  std::uint32_t mip_level = 0;
  Origin3D origin{};
};

struct ImageDataLayout {
  std::uint64_t offset = 0;
  std::optional<std::uint32_t> bytes_per_row{};   // needed for more than one row
  std::optional<std::uint32_t> rows_per_image{};  // unused: one image
};

class Device {
 public:
  Device() = default;
  const Limits& limits() const;
  const AdapterInfo& adapter_info() const;
  // Called with every validation error, on the thread that made it; any thread.
  void on_uncaptured_error(std::function<void(std::string_view message)> handler) const;

  Buffer create_buffer(const BufferDescriptor& descriptor) const;
  Buffer create_buffer_init(const BufferInitDescriptor& descriptor) const;
  Texture create_texture(const TextureDescriptor& descriptor) const;
  Sampler create_sampler(const SamplerDescriptor& descriptor = {}) const;
  BindGroupLayout create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor) const;
  BindGroup create_bind_group(const BindGroupDescriptor& descriptor) const;
  PipelineLayout create_pipeline_layout(const PipelineLayoutDescriptor& descriptor) const;
  ShaderModule create_shader_module(const ShaderModuleDescriptor& descriptor) const;
  RenderPipeline create_render_pipeline(const RenderPipelineDescriptor& descriptor) const;
  CommandEncoder create_command_encoder(const CommandEncoderDescriptor& descriptor = {}) const;

  // Makes a GL context for worker threads ahead of their first GL work: the
  // next worker of the device takes it instead of making its own (10-15 ms
  // on a software driver). Does nothing where contexts stay with the thread
  // that uses them, where two wait already, or where the driver refuses one
  // (the worker then makes its own and reports that). Any thread but the
  // drawing thread.
  void prepare_worker_context() const;

  friend bool operator==(const Device&, const Device&) = default;

 private:
  friend struct detail::Access;
  std::shared_ptr<detail::DeviceState> state_{};
};

// A worker thread's last GL step: the GL contexts it made current for
// devices go back to them, current nowhere, for the next worker thread. A
// thread that ends without it lets them go as it ends, which Wine's WGL
// does not always bear. Any thread but a device's drawing thread.
void release_worker_contexts();

// Writes take effect in the order of the calls, before the command buffers
// submitted after them.
class Queue {
 public:
  Queue() = default;
  // offset and size multiples of 4.
  void write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) const;
  void write_texture(const ImageCopyTexture& destination, std::span<const std::byte> data,
                     const ImageDataLayout& layout, const Extent3D& size) const;
  // Drawing thread only.
  void submit(std::span<CommandBuffer> command_buffers) const;
  void submit(CommandBuffer command_buffer) const;

 private:
  friend struct detail::Access;
  std::shared_ptr<detail::DeviceState> state_{};
};

// ---- Surface

enum class PresentMode { Fifo, FifoRelaxed, Immediate, Mailbox };
enum class CompositeAlphaMode { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };

struct SurfaceCapabilities {
  std::vector<TextureFormat> formats{};
  std::vector<PresentMode> present_modes{};
  std::vector<CompositeAlphaMode> alpha_modes{};
  TextureUsage usages = TextureUsage::None;
  // Ours: SurfaceTexture::present_rects works, so frames can keep what the last one showed.
  bool keeps_frames = false;
};

struct SurfaceConfiguration {
  TextureUsage usage = TextureUsage::RenderAttachment;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  PresentMode present_mode = PresentMode::Fifo;
  std::uint32_t desired_maximum_frame_latency = 2;
  CompositeAlphaMode alpha_mode = CompositeAlphaMode::Auto;
  std::vector<TextureFormat> view_formats{};
};

// The surface's texture of one frame. Drawing thread only. Dropped without
// present(), the frame is thrown away.
class SurfaceTexture {
 public:
  SurfaceTexture() = default;
  SurfaceTexture(SurfaceTexture&& other) noexcept;
  SurfaceTexture& operator=(SurfaceTexture&& other) noexcept;
  ~SurfaceTexture();

  const Texture& texture() const { return texture_; }
  void present();
  // Ours: shows only the rectangles of the texture (top-left origin, each
  // within it; none shows nothing) and keeps the texture: the surface's next
  // texture holds what this one holds. Only where the surface keeps frames.
  void present_rects(std::span<const ScissorRect> rects);
  // Whether the texture holds the last frame presented with present_rects
  // (no plain present and no configuration came between).
  bool holds_last_frame() const { return holds_last_frame_; }

 private:
  friend struct detail::Access;
  // What both presents share: the checks and the context; `show` shows the frame.
  void finish_frame(const char* what, bool keep, const std::function<void(GlContext&)>& show);

  Texture texture_{};
  std::shared_ptr<detail::SurfaceState> surface_{};
  bool holds_last_frame_ = false;
};

// Its texture is the drawable of its context, which the device drawing into
// it must draw with: configure it with the device of the adapter requested
// compatible with it.
class Surface {
 public:
  Surface() = default;
  SurfaceCapabilities get_capabilities(const Adapter& adapter) const;
  void configure(const Device& device, const SurfaceConfiguration& configuration) const;
  // Fails when the surface is not configured, its last texture is still out,
  // or the context is lost.
  [[nodiscard]] Result<SurfaceTexture> get_current_texture() const;

 private:
  friend struct detail::Access;
  std::shared_ptr<detail::SurfaceState> state_{};
};

}  // namespace quorvella::gpu
