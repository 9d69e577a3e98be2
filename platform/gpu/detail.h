// The objects behind the handles of gpu.h, and the GL contexts they use.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/gpu/gl_object.h"
#include "platform/gpu/glsl.h"
#include "platform/gpu/gpu.h"

namespace quorvella::gpu::detail {

// Opens the handles to the layer's own code.
struct Access {
  template <typename Handle>
  static auto& state(Handle& handle) {
    return handle.state_;
  }
  template <typename Handle>
  static const auto& state(const Handle& handle) {
    return handle.state_;
  }
  template <typename Handle, typename State>
  static Handle make(std::shared_ptr<State> state) {
    Handle handle{};
    handle.state_ = std::move(state);
    return handle;
  }
  static TextureView make_view(Texture texture, std::string label, bool valid) {
    TextureView view{};
    view.texture_ = std::move(texture);
    view.label_ = std::move(label);
    view.valid_ = valid;
    return view;
  }
  static SurfaceTexture make_surface_texture(Texture texture, std::shared_ptr<SurfaceState> surface, bool kept) {
    SurfaceTexture frame{};
    frame.texture_ = std::move(texture);
    frame.surface_ = std::move(surface);
    frame.holds_last_frame_ = kept;
    return frame;
  }
  static RenderPass make_pass(std::shared_ptr<EncoderState> encoder) {
    RenderPass pass{};
    pass.encoder_ = std::move(encoder);
    return pass;
  }
  static bool view_valid(const TextureView& view) { return view.valid_; }
  static const std::shared_ptr<EncoderState>& encoder_of(const RenderPass& pass) { return pass.encoder_; }
};

// A context with a number of its own: the thread-local record of what is
// current goes by the number, which is never reused.
struct ContextSlot {
  std::shared_ptr<GlContext> context{};
  std::uint64_t serial = 0;

  explicit operator bool() const { return context != nullptr; }
  static ContextSlot of(std::shared_ptr<GlContext> context);
};

// Makes the context current on the calling thread unless it already is.
[[nodiscard]] Status bind_context(const ContextSlot& slot);
// Leaves the calling thread without it, when it is current here.
void unbind_context(const ContextSlot& slot);

// The GL names currently bound in the drawing context, so that a draw
// issues only the calls that change something. Drawing thread only.
struct DrawCache {
  static constexpr GLuint kUnknown = ~0u;
  struct Unit {
    GLuint texture = kUnknown;
    GLuint sampler = kUnknown;
  };
  struct Block {
    GLuint buffer = kUnknown;
    GLintptr offset = 0;
    GLsizeiptr size = 0;
  };
  struct VertexSlot {
    GLuint buffer = 0;
    std::uint64_t offset = 0;
  };

  GLuint program = kUnknown;
  GLuint element_buffer = kUnknown;
  std::vector<Unit> units{};
  std::vector<Block> blocks{};
  const RenderPipelineState* vertex_pipeline = nullptr;
  std::array<VertexSlot, 8> vertex_slots{};  // as bound for vertex_pipeline
  std::uint32_t enabled_attributes = 0;      // bit per location

  void invalidate();
};

// What only the drawing context holds: its vertex array and the framebuffers
// of the textures drawn into. Drawing thread only.
struct DrawState {
  GlObject vertex_array{};
  std::unordered_map<std::uint64_t, GlObject> framebuffers{};  // by texture serial
  DrawCache cache{};
  bool ready = false;

  // Lets go of every name without deleting it.
  void forget();
};

class GlWork;

struct DeviceState : std::enable_shared_from_this<DeviceState> {
  ContextSlot primary{};
  std::thread::id drawing_thread{};
  std::string label{};
  Limits limits{};
  AdapterInfo info{};
  bool debug_labels = false;  // KHR_debug: GL objects carry the labels
  GLint texture_units = 16;
  GLint uniform_offset_alignment = 256;
  // Where linked programs are kept, and what their keys begin with (the
  // driver's name and version); none when the driver gives no binaries.
  std::shared_ptr<ProgramCache> program_cache{};
  std::string program_key{};

  std::mutex mutex{};
  std::function<void(std::string_view)> error_handler;  // guarded
  std::vector<GlSync> fences{};                         // guarded: uploads of other threads
  std::vector<GlObject> garbage{};                      // guarded: names to delete on the drawing thread
  std::vector<std::uint64_t> dead_textures{};           // guarded: serials whose framebuffers go
  std::atomic<bool> pending{false};                     // fences or garbage are waiting
  std::vector<ContextSlot> idle_workers{};              // guarded: worker contexts current nowhere

  DrawState draw{};

  DeviceState() = default;
  DeviceState(const DeviceState&) = delete;
  DeviceState& operator=(const DeviceState&) = delete;
  ~DeviceState();

  bool on_drawing_thread() const { return std::this_thread::get_id() == drawing_thread; }

  // A validation error: to the handler, and to the log in debug builds.
  void report(std::string message);
  template <typename... Args>
  void reportf(fmt::format_string<Args...> format, Args&&... args) {
    report(fmt::format(format, std::forward<Args>(args)...));
  }

  // Makes a context of this device current on the calling thread for GL
  // work: the drawing context on the drawing thread (which first waits for
  // the other threads' uploads and deletes what was dropped), a shared one
  // elsewhere (whose work is fenced when the GlWork ends). Reports the error
  // and gives none when no context can be had.
  std::optional<GlWork> enter(std::string_view what);

  // A worker context made now and left with the idle ones (Device::prepare_worker_context).
  void prepare_worker_context();
  // A worker context current nowhere, kept for the next worker while fewer
  // than the most wait; else it goes (after the lock).
  void keep_idle_worker(ContextSlot slot);

  // Hands a GL name over for deleting on the drawing thread.
  void discard(GlObject object);
  void discard_texture(std::uint64_t serial, GlObject object);

  // Drawing thread, context current: waits for fences, deletes garbage.
  void drain();
  // Drawing thread, context current: the vertex array and the first state.
  void prepare_draw_state();
  void label_object(GLenum identifier, GLuint name, std::string_view label) const;
};

class GlWork {
 public:
  GlWork(DeviceState& device, bool worker) : device_(&device), worker_(worker) {}
  GlWork(GlWork&& other) noexcept : device_(std::exchange(other.device_, nullptr)), worker_(other.worker_) {}
  GlWork& operator=(GlWork&&) = delete;
  ~GlWork();

  bool worker() const { return worker_; }

 private:
  DeviceState* device_{};
  bool worker_{};
};

// What every object has: its device, label and whether it was made without error.
struct ObjectBase {
  std::shared_ptr<DeviceState> device{};
  std::string label{};
  bool valid = false;
};

// The object's state for a new handle.
template <typename State>
std::shared_ptr<State> new_object(const std::shared_ptr<DeviceState>& device, std::string label) {
  QV_ASSERT(device != nullptr, "a device handle that refers to nothing");
  auto state = std::make_shared<State>();
  state->device = device;
  state->label = std::move(label);
  return state;
}

// The quoted label for messages: "Buffer \"Vertex Buffer\"".
std::string describe(std::string_view kind, std::string_view label);

// Whether the rectangle lies within a texture of the size.
inline bool within(const ScissorRect& rect, const Extent3D& size) {
  return rect.x <= size.width && rect.width <= size.width - rect.x && rect.y <= size.height &&
         rect.height <= size.height - rect.y;
}

// The rectangle for messages: "4 x 2 at (1, 3)".
inline std::string describe_rect(const ScissorRect& rect) {
  return fmt::format("{} x {} at ({}, {})", rect.width, rect.height, rect.x, rect.y);
}

// Why the object cannot be used on the device, or nothing.
template <typename State>
std::optional<std::string> unusable(const DeviceState& device, const std::shared_ptr<State>& object,
                                    std::string_view kind) {
  if (object == nullptr) return fmt::format("the {} handle refers to nothing", kind);
  if (object->device.get() != &device)
    return fmt::format("{} belongs to another device", describe(kind, object->label));
  if (!object->valid) return fmt::format("{} is invalid", describe(kind, object->label));
  return std::nullopt;
}

// Reports why the object cannot be used, if it cannot.
template <typename State>
bool usable(DeviceState& device, const std::shared_ptr<State>& object, std::string_view what, std::string_view kind) {
  std::optional<std::string> why = unusable(device, object, kind);
  if (why) device.reportf("{}: {}", what, *why);
  return !why;
}

struct AdapterState {
  ContextSlot context{};
  AdapterInfo info{};
  std::shared_ptr<SurfaceState> surface{};  // the one it was requested for
  std::atomic<bool> consumed{false};
};

struct BufferState : ObjectBase {
  GlObject gl{};
  std::uint64_t size = 0;
  BufferUsage usage = BufferUsage::None;
  ~BufferState();
};

struct SurfaceState;

struct TextureState : ObjectBase {
  GlObject gl{};
  Extent3D size{};
  std::uint32_t mip_level_count = 1;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  TextureUsage usage = TextureUsage::None;
  std::uint64_t serial = 0;
  // Rows stored bottom to top, as a drawable stores them: a texture that no
  // shader samples, so that copies between it and the surface need no turn
  // (which GL drivers may do by drawing). Others store the top row first.
  bool bottom_up = false;
  // Until written or drawn into, it is cleared before it is read.
  std::atomic<bool> initialized{false};
  // A surface's texture stands for its context's drawable in one frame.
  std::shared_ptr<SurfaceState> surface{};
  std::uint64_t frame = 0;
  ~TextureState();
};

struct SamplerState : ObjectBase {
  GlObject gl{};
  bool filtering = false;  // some filter is linear
  ~SamplerState();
};

struct BindGroupLayoutState : ObjectBase {
  std::vector<BindGroupLayoutEntry> entries{};  // by binding
  std::uint32_t dynamic_count = 0;

  const BindGroupLayoutEntry* find(std::uint32_t binding) const;
  bool compatible(const BindGroupLayoutState& other) const { return this == &other || entries == other.entries; }
};

struct BoundEntry {
  std::uint32_t binding = 0;
  std::shared_ptr<BufferState> buffer{};
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  bool dynamic = false;
  std::shared_ptr<SamplerState> sampler{};
  std::shared_ptr<TextureState> texture{};
};

struct BindGroupState : ObjectBase {
  std::shared_ptr<BindGroupLayoutState> layout{};
  std::vector<BoundEntry> entries{};  // in the order of the layout's entries
};

struct PipelineLayoutState : ObjectBase {
  std::vector<std::shared_ptr<BindGroupLayoutState>> groups{};
};

struct ShaderModuleState : ObjectBase {
  std::string source{};
  std::vector<BindingDirective> directives{};
};

// Where a pipeline finds its GL bindings in the bound groups.
struct UnitBinding {
  GLuint unit = 0;
  std::uint32_t group = 0;
  std::uint32_t entry = 0;                                           // index into the group's entries
  std::optional<std::pair<std::uint32_t, std::uint32_t>> sampler{};  // group, entry
};

struct BlockBinding {
  GLuint point = 0;
  std::uint32_t group = 0;
  std::uint32_t entry = 0;
  std::optional<std::uint32_t> dynamic_index{};  // into the group's dynamic offsets
  std::uint64_t min_size = 0;                    // the block's size in the shader
};

struct RenderPipelineState : ObjectBase {
  GlObject program{};
  std::shared_ptr<PipelineLayoutState> layout{};
  std::vector<VertexBufferLayout> vertex_buffers{};
  PrimitiveState primitive{};
  ColorTargetState target{};
  std::vector<UnitBinding> units{};
  std::vector<BlockBinding> blocks{};
  GLint target_location = -1;
  std::array<float, 3> target_value{0, 0, 0};  // last qv_target set; drawing thread only
  bool target_set = false;
  ~RenderPipelineState();
};

struct SurfaceState {
  ContextSlot context{};
  std::mutex mutex{};
  std::optional<SurfaceConfiguration> configuration{};  // guarded
  std::shared_ptr<DeviceState> device{};                // guarded: the one it is configured with
  std::uint64_t frame = 0;                              // guarded: the frame out, when acquired
  bool acquired = false;                                // guarded
  bool kept = false;  // guarded: the drawable holds the frame last shown with present_rects
  bool resized = false;  // guarded: configured for another size since the last frame was acquired
  bool shows_rects = false;                             // the context can show rectangles
  std::vector<TextureFormat> formats{};                 // what the drawable can show

  // Whether the texture of that frame is still the one out.
  bool current(std::uint64_t texture_frame);
};

// ---- Commands

struct SetPipeline {
  std::shared_ptr<RenderPipelineState> pipeline{};
};
struct SetBindGroup {
  std::uint32_t index = 0;
  std::shared_ptr<BindGroupState> group{};
  std::vector<std::uint32_t> offsets{};
};
struct SetVertexBuffer {
  std::uint32_t slot = 0;
  std::shared_ptr<BufferState> buffer{};
  std::uint64_t offset = 0;
};
struct SetIndexBuffer {
  std::shared_ptr<BufferState> buffer{};
  IndexFormat format = IndexFormat::Uint16;
  std::uint64_t offset = 0;
};
struct SetBlendConstant {
  Color color{};
};
struct SetScissorRect {
  ScissorRect rect{};
};
struct SetDrawBounds {
  std::optional<ScissorRect> bounds{};
};
struct Draw {
  std::uint32_t vertex_count = 0;
  std::uint32_t instance_count = 0;
  std::uint32_t first_vertex = 0;
};
struct DrawIndexed {
  std::uint32_t index_count = 0;
  std::uint32_t instance_count = 0;
  std::uint32_t first_index = 0;
  std::int32_t base_vertex = 0;
};

using PassCommand = std::variant<SetPipeline, SetBindGroup, SetVertexBuffer, SetIndexBuffer, SetBlendConstant,
                                 SetScissorRect, SetDrawBounds, Draw, DrawIndexed>;

struct PassRecord {
  std::string label{};
  std::shared_ptr<TextureState> target{};
  LoadOp load_op = LoadOp::Clear;
  Color clear_value{};
  StoreOp store_op = StoreOp::Store;
  std::vector<ScissorRect> draw_rects{};  // none: the whole target
  std::vector<PassCommand> commands{};
};

// A copy between two textures, run after the first `after_passes` passes.
struct CopyRecord {
  std::size_t after_passes = 0;
  std::shared_ptr<TextureState> source{};
  Origin3D source_origin{};
  std::shared_ptr<TextureState> destination{};
  Origin3D destination_origin{};
  Extent3D size{};
};

// What a pass has set, as recorded; checked by every draw.
struct RecordState {
  struct Group {
    std::shared_ptr<BindGroupState> group{};
    std::vector<std::uint32_t> offsets{};
  };
  struct BufferRange {
    std::shared_ptr<BufferState> buffer{};
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
  };
  std::shared_ptr<RenderPipelineState> pipeline{};
  std::vector<Group> groups{};
  std::vector<BufferRange> vertex{};
  BufferRange index{};
  IndexFormat index_format = IndexFormat::Uint16;
};

struct EncoderState {
  std::shared_ptr<DeviceState> device{};
  std::string label{};
  bool valid = true;
  bool finished = false;
  bool pass_open = false;
  bool submitted = false;
  std::vector<PassRecord> passes{};
  std::vector<CopyRecord> copies{};  // in recording order
  RecordState record{};

  // A validation error of the encoder: reported, and the command buffer will be refused.
  template <typename... Args>
  void fail(fmt::format_string<Args...> format, Args&&... args) {
    valid = false;
    device->report(fmt::format(format, std::forward<Args>(args)...));
  }
};

inline std::uint64_t vertex_format_size(VertexFormat format) {
  switch (format) {
    case VertexFormat::Float32:
      return 4;
    case VertexFormat::Float32x2:
      return 8;
    case VertexFormat::Float32x3:
      return 12;
    case VertexFormat::Float32x4:
      return 16;
  }
  return 4;
}

// A number for a new texture, never given twice.
std::uint64_t next_texture_serial();

// Clears a texture that was never written or drawn into. Context current.
void ensure_initialized(const DeviceState& device, TextureState& texture);

// GL's names for the formats and enums.
struct GlFormat {
  GLenum internal_format{};
  GLenum format{};
  GLenum type{};
};
GlFormat gl_format(TextureFormat format);

// Executes a command buffer on the drawing thread, context current.
void execute(DeviceState& device, const EncoderState& encoder);

}  // namespace quorvella::gpu::detail
