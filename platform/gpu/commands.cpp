// Command encoders and render passes: recorded and checked on any thread,
// run on the drawing thread when the queue submits them.
#include <algorithm>

#include "platform/gpu/detail.h"

namespace quorvella::gpu {

using detail::Access;
using detail::describe;
using detail::describe_rect;
using detail::DeviceState;
using detail::EncoderState;
using detail::within;

namespace {

// Bytes per index: 2 for Uint16 and 4 for any other format. The same number serves as the offset
// alignment in set_index_buffer and as the element size in the index range check of check_draw.
std::uint64_t index_size(IndexFormat format) { return format == IndexFormat::Uint16 ? 2 : 4; }

// Unlike detail::usable, which only reports to the device, this goes through encoder.fail, so a
// failed check also marks the encoder invalid and submit will refuse its command buffer.
template <typename State>
bool usable(EncoderState& encoder, const std::shared_ptr<State>& object, std::string_view what, std::string_view kind) {
  std::optional<std::string> why = detail::unusable(*encoder.device, object, kind);
  if (why) encoder.fail("{}: {}", what, *why);
  return !why;
}

// Reads passes.back(), so it may only be called while a pass exists, as on the paths after
// recording().
std::string pass_name(const EncoderState& encoder) {
  return fmt::format("{} in {}", describe("RenderPass", encoder.passes.back().label),
                     describe("CommandEncoder", encoder.label));
}

// The encoder of an open pass that has had no error, or none.
EncoderState* recording(const std::shared_ptr<EncoderState>& encoder) {
  // Once any command of the encoder has failed, this gives null and every later pass command is
  // dropped without a further report. The same happens after end() or a move, since the handle's
  // encoder is then null.
  if (encoder == nullptr || !encoder->pass_open || !encoder->valid) return nullptr;
  return encoder.get();
}

// The length defaults to the rest of the buffer. The first test rejects offset > size, so size -
// offset cannot wrap, and offset == size is accepted with length 0. Example: a 100-byte buffer,
// offset 96, alignment 4 gives 4 bytes; an explicit size of 8 fails.
bool buffer_range(EncoderState& encoder, const std::shared_ptr<detail::BufferState>& buffer, std::uint64_t offset,
                  std::optional<std::uint64_t> size, std::uint64_t alignment, detail::RecordState::BufferRange& out,
                  std::string_view what) {
  if (offset % alignment != 0 || offset > buffer->size) {
    encoder.fail("{}: offset {} is not aligned to {} within {} bytes", what, offset, alignment, buffer->size);
    return false;
  }
  std::uint64_t length = size.value_or(buffer->size - offset);
  if (length > buffer->size - offset) {
    encoder.fail("{}: {} bytes at {} do not fit into {} bytes", what, length, offset, buffer->size);
    return false;
  }
  out = {buffer, offset, length};
  return true;
}

// count and first are vertices for draw and indices for draw_indexed. Each check is made against
// what the pass has recorded so far, and the first failure marks the encoder invalid.
bool check_draw(EncoderState& encoder, bool indexed, std::uint64_t count, std::uint64_t first,
                std::uint32_t instance_count, std::uint32_t first_instance) {
  const detail::RecordState& record = encoder.record;
  std::string what = fmt::format("{}: {}", pass_name(encoder), indexed ? "draw_indexed" : "draw");
  if (record.pipeline == nullptr) {
    encoder.fail("{}: no pipeline is set", what);
    return false;
  }
  if (first_instance != 0) {
    encoder.fail("{}: the first instance must be 0", what);
    return false;
  }
  // Every group the pipeline layout names must be bound with a compatible layout. Bound groups
  // past the layout's count are not checked.
  const auto& groups = record.pipeline->layout->groups;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const auto& bound = g < record.groups.size() ? record.groups[g].group : nullptr;
    if (bound == nullptr) {
      encoder.fail("{}: {} needs a bind group at index {}", what, describe("RenderPipeline", record.pipeline->label),
                   g);
      return false;
    }
    if (!bound->layout->compatible(*groups[g])) {
      encoder.fail("{}: {} at index {} does not match {} of the pipeline's layout", what,
                   describe("BindGroup", bound->label), g, describe("BindGroupLayout", groups[g]->label));
      return false;
    }
  }
  // Indexes record.groups directly and relies on the loop above having found each group bound. A
  // uniform binding with fewer bytes than the shader's block fails the draw.
  for (const detail::BlockBinding& block : record.pipeline->blocks) {
    const detail::BoundEntry& entry = record.groups[block.group].group->entries[block.entry];
    if (entry.size < block.min_size) {
      encoder.fail("{}: the uniform buffer at ({}, {}) has {} bytes, the shader reads {}", what, block.group,
                   entry.binding, entry.size, block.min_size);
      return false;
    }
  }
  const auto& layouts = record.pipeline->vertex_buffers;
  for (std::size_t slot = 0; slot < layouts.size(); ++slot) {
    const VertexBufferLayout& layout = layouts[slot];
    // A slot whose layout has no attributes is never read, so it needs no buffer.
    if (layout.attributes.empty()) continue;
    const auto* bound = slot < record.vertex.size() ? &record.vertex[slot] : nullptr;
    if (bound == nullptr || bound->buffer == nullptr) {
      encoder.fail("{}: vertex buffer {} is not set", what, slot);
      return false;
    }
    // end is the furthest byte one element reads. Example: Float32x2 at 0 and Float32x4 at 8 give
    // max(8, 8 + 16) = 24.
    std::uint64_t end = 0;
    for (const VertexAttribute& attribute : layout.attributes)
      end = std::max(end, attribute.offset + detail::vertex_format_size(attribute.format));
    std::uint64_t elements = 0;
    // Instance-step slots read instance_count elements, and non-indexed vertex-step slots read
    // first + count elements. Indexed vertex-step slots stay at 0 and are not checked, because the
    // vertices read depend on the index values.
    if (layout.step_mode == VertexStepMode::Instance) {
      elements = instance_count;
    } else if (!indexed) {
      elements = count == 0 ? 0 : first + count;
    }
    // The last element begins at (elements - 1) * stride. Example: stride 24, end 24, first 2,
    // count 3 gives 5 elements, so 4 * 24 + 24 = 120 bytes are needed in the bound range.
    if (elements > 0 && (elements - 1) * layout.array_stride + end > bound->size) {
      encoder.fail("{}: vertex buffer {} holds {} bytes, the draw reads {}", what, slot, bound->size,
                   (elements - 1) * layout.array_stride + end);
      return false;
    }
  }
  if (indexed) {
    if (record.index.buffer == nullptr) {
      encoder.fail("{}: no index buffer is set", what);
      return false;
    }
    // Compares against the bound range, not the whole buffer. Example: Uint16, first 10, count 6
    // gives 16 * 2 = 32 bytes, which must fit into record.index.size.
    if ((first + count) * index_size(record.index_format) > record.index.size) {
      encoder.fail("{}: indices {} to {} lie beyond the index buffer of {} bytes", what, first, first + count,
                   record.index.size);
      return false;
    }
  }
  return true;
}

}  // namespace

// The new encoder starts valid, unfinished, without a pass and unsubmitted, as EncoderState's
// defaults give.
CommandEncoder Device::create_command_encoder(const CommandEncoderDescriptor& descriptor) const {
  QV_ASSERT(state_ != nullptr, "create_command_encoder() of a device handle that refers to nothing");
  auto state = detail::new_object<EncoderState>(state_, descriptor.label);
  return Access::make<CommandEncoder>(std::move(state));
}

// A finished encoder, or one with a pass open, gets an empty RenderPass whose commands all do
// nothing. In every other case the pass is pushed and opened before any validation, so even a
// rejected pass must be ended before finish().
RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& descriptor) {
  QV_ASSERT(state_ != nullptr, "begin_render_pass() of an encoder handle that refers to nothing");
  EncoderState& encoder = *state_;
  std::string what =
      fmt::format("{} in {}", describe("RenderPass", descriptor.label), describe("CommandEncoder", encoder.label));
  if (encoder.finished || encoder.pass_open) {
    encoder.fail("{}: the encoder {}", what, encoder.finished ? "is finished" : "has a pass open");
    return RenderPass();
  }
  encoder.passes.emplace_back();
  encoder.passes.back().label = descriptor.label;
  encoder.pass_open = true;
  // Clears what the previous pass set, so no pipeline, group or buffer carries over into a new
  // pass.
  encoder.record = {};
  RenderPass pass = Access::make_pass(state_);
  // An encoder that already failed still opens the pass, but nothing is checked, and recording()
  // drops the pass's commands.
  if (!encoder.valid) return pass;
  if (descriptor.color_attachments.size() != 1) {
    encoder.fail("{}: {} colour attachments, one is needed", what, descriptor.color_attachments.size());
    return pass;
  }
  const RenderPassColorAttachment& attachment = descriptor.color_attachments.front();
  const auto& texture = Access::state(attachment.view.texture());
  if (!usable(encoder, texture, what, "Texture")) return pass;
  // The attachment needs a valid view of a texture with the RenderAttachment usage and exactly one
  // mip level.
  if (!Access::view_valid(attachment.view) || !contains(texture->usage, TextureUsage::RenderAttachment) ||
      texture->mip_level_count != 1) {
    encoder.fail("{}: {} is not a render attachment of one mip level", what, describe("Texture", texture->label));
    return pass;
  }
  for (const ScissorRect& rect : descriptor.draw_rects) {
    if (!within(rect, texture->size)) {
      encoder.fail("{}: the draw rectangle {} lies outside {} x {}", what, describe_rect(rect), texture->size.width,
                   texture->size.height);
      return pass;
    }
  }
  // The target and the load and store data are filled only after every check passes. A rejected
  // pass keeps a null target, but the encoder is then invalid, so no command reaches it.
  detail::PassRecord& record = encoder.passes.back();
  record.target = texture;
  record.load_op = attachment.load_op;
  record.clear_value = attachment.clear_value;
  record.store_op = attachment.store_op;
  record.draw_rects = descriptor.draw_rects;
  return pass;
}

void CommandEncoder::copy_texture_to_texture(const ImageCopyTexture& source, const ImageCopyTexture& destination,
                                             const Extent3D& copy_size) {
  QV_ASSERT(state_ != nullptr, "copy_texture_to_texture() of an encoder handle that refers to nothing");
  EncoderState& encoder = *state_;
  std::string what = fmt::format("{}: copy_texture_to_texture", describe("CommandEncoder", encoder.label));
  // An encoder that already failed returns without another report. Otherwise misuse is reported
  // and marks the encoder invalid.
  if (!encoder.valid) return;
  if (encoder.finished || encoder.pass_open)
    return encoder.fail("{}: the encoder {}", what, encoder.finished ? "is finished" : "has a pass open");
  const auto& from = Access::state(source.texture);
  const auto& to = Access::state(destination.texture);
  if (!usable(encoder, from, what, "Texture") || !usable(encoder, to, what, "Texture")) return;
  // A texture cannot be both source and destination.
  if (from == to) return encoder.fail("{}: {} is both source and destination", what, describe("Texture", from->label));
  if (!contains(from->usage, TextureUsage::CopySrc))
    return encoder.fail("{}: {} is not usable as a copy source", what, describe("Texture", from->label));
  if (!contains(to->usage, TextureUsage::CopyDst))
    return encoder.fail("{}: {} is not usable as a copy destination", what, describe("Texture", to->label));
  if (from->format != to->format)
    return encoder.fail("{}: {} is {}, {} is {}", what, describe("Texture", from->label), format_name(from->format),
                        describe("Texture", to->label), format_name(to->format));
  if (source.mip_level != 0 || destination.mip_level != 0)
    return encoder.fail("{}: only mip level 0 is copied", what);
  // Each side must have a z origin of 0, one layer, and a copy rectangle that lies within that
  // texture's size.
  for (const auto* side : {&source, &destination}) {
    const auto& texture = Access::state(side->texture);
    ScissorRect box{side->origin.x, side->origin.y, copy_size.width, copy_size.height};
    if (side->origin.z != 0 || copy_size.depth_or_array_layers != 1 || !within(box, texture->size))
      return encoder.fail("{}: {} x {} x {} at ({}, {}, {}) does not fit into {} of {} x {}", what, copy_size.width,
                          copy_size.height, copy_size.depth_or_array_layers, side->origin.x, side->origin.y,
                          side->origin.z, describe("Texture", texture->label), texture->size.width,
                          texture->size.height);
  }
  // after_passes is the number of passes recorded so far, which keeps the order of copies and
  // passes as recorded when the buffer runs.
  encoder.copies.push_back(
      {encoder.passes.size(), from, source.origin, to, destination.origin, copy_size});
}

// Misuse is reported but the encoder is still marked finished and a buffer is returned. fail has
// left it invalid, so submit refuses it. A second finish() returns a buffer over the same state.
CommandBuffer CommandEncoder::finish() {
  QV_ASSERT(state_ != nullptr, "finish() of an encoder handle that refers to nothing");
  if (state_->finished || state_->pass_open)
    state_->fail("{}: the encoder {}", describe("CommandEncoder", state_->label),
                 state_->finished ? "is finished already" : "has a pass open");
  state_->finished = true;
  return Access::make<CommandBuffer>(state_);
}

// The moved-from pass is left with a null encoder, so its destructor and end() do nothing.
RenderPass::RenderPass(RenderPass&& other) noexcept : encoder_(std::move(other.encoder_)) {}

RenderPass& RenderPass::operator=(RenderPass&& other) noexcept {
  if (this != &other) {
    // Ends this pass before taking over the other one, so its encoder is not left with pass_open
    // set.
    end();
    encoder_ = std::move(other.encoder_);
  }
  return *this;
}

// Dropping a RenderPass ends it, which lets the encoder begin another pass or finish.
RenderPass::~RenderPass() { end(); }

// Ending twice is harmless. Clearing record lets go of the pipeline, groups and buffers it held,
// while the pass's commands stay in passes.back().
void RenderPass::end() {
  if (encoder_ == nullptr) return;
  encoder_->pass_open = false;
  encoder_->record = {};
  encoder_.reset();
}

// record.pipeline is what check_draw reads. Setting a new pipeline leaves the bound groups and
// buffers as they were.
void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
  EncoderState* encoder = recording(encoder_);
  if (encoder == nullptr) return;
  const auto& state = Access::state(pipeline);
  std::string what = pass_name(*encoder) + ": set_pipeline";
  if (!usable(*encoder, state, what, "RenderPipeline")) return;
  const auto& target = encoder->passes.back().target;
  if (target && state->target.format != target->format) {
    encoder->fail("{}: {} draws {}, the attachment is {}", what, describe("RenderPipeline", state->label),
                  format_name(state->target.format), format_name(target->format));
    return;
  }
  encoder->record.pipeline = state;
  encoder->passes.back().commands.emplace_back(detail::SetPipeline{state});
}

void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group,
                                std::span<const std::uint32_t> dynamic_offsets) {
  EncoderState* encoder = recording(encoder_);
  if (encoder == nullptr) return;
  const auto& state = Access::state(group);
  std::string what = fmt::format("{}: set_bind_group({})", pass_name(*encoder), index);
  const Limits& limits = encoder->device->limits;
  // The index is checked against the limit before groups is resized, which bounds the vector's
  // growth.
  if (index >= limits.max_bind_groups)
    return encoder->fail("{}: the limit is {} bind groups", what, limits.max_bind_groups);
  if (!usable(*encoder, state, what, "BindGroup")) return;
  // The offsets are taken in entry order by the entries marked dynamic. Example: dynamic flags
  // false, true, true with offsets {256, 512} give 256 to the second entry and 512 to the third.
  if (dynamic_offsets.size() != state->layout->dynamic_count)
    return encoder->fail("{}: {} dynamic offsets for the {} of {}", what, dynamic_offsets.size(),
                         state->layout->dynamic_count, describe("BindGroup", state->label));
  std::size_t next = 0;
  for (const detail::BoundEntry& entry : state->entries) {
    if (!entry.dynamic) continue;
    std::uint64_t offset = dynamic_offsets[next++];
    // Example: alignment 256, entry offset 0, size 64, a 512-byte buffer. An offset of 256 passes
    // (320 <= 512), and 512 fails (576 > 512).
    if (offset % limits.min_uniform_buffer_offset_alignment != 0 ||
        entry.offset + offset + entry.size > entry.buffer->size)
      return encoder->fail("{}: the dynamic offset {} of binding {} is not aligned to {} or runs past {} bytes", what,
                           offset, entry.binding, limits.min_uniform_buffer_offset_alignment, entry.buffer->size);
  }
  auto& groups = encoder->record.groups;
  // Lower indices left unset stay null, and check_draw reports them if the pipeline's layout needs
  // them.
  if (groups.size() <= index) groups.resize(index + 1);
  // Copied once here, then kept in record and moved into the command.
  std::vector<std::uint32_t> offsets(dynamic_offsets.begin(), dynamic_offsets.end());
  groups[index] = {state, offsets};
  encoder->passes.back().commands.emplace_back(detail::SetBindGroup{index, state, std::move(offsets)});
}

void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset,
                                   std::optional<std::uint64_t> size) {
  EncoderState* encoder = recording(encoder_);
  if (encoder == nullptr) return;
  const auto& state = Access::state(buffer);
  std::string what = fmt::format("{}: set_vertex_buffer({})", pass_name(*encoder), slot);
  // The slot is checked against the limit before vertex is resized.
  if (slot >= encoder->device->limits.max_vertex_buffers)
    return encoder->fail("{}: the limit is {} vertex buffers", what, encoder->device->limits.max_vertex_buffers);
  if (!usable(*encoder, state, what, "Buffer")) return;
  if (!contains(state->usage, BufferUsage::Vertex))
    return encoder->fail("{}: {} is no vertex buffer", what, describe("Buffer", state->label));
  detail::RecordState::BufferRange range;
  // Vertex buffer offsets must be multiples of 4.
  if (!buffer_range(*encoder, state, offset, size, 4, range, what)) return;
  auto& vertex = encoder->record.vertex;
  if (vertex.size() <= slot) vertex.resize(slot + 1);
  vertex[slot] = range;
  // The command keeps only the offset. The range's size lives in record, for the draw checks
  // alone.
  encoder->passes.back().commands.emplace_back(detail::SetVertexBuffer{slot, state, offset});
}

void RenderPass::set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset,
                                  std::optional<std::uint64_t> size) {
  EncoderState* encoder = recording(encoder_);
  if (encoder == nullptr) return;
  const auto& state = Access::state(buffer);
  std::string what = pass_name(*encoder) + ": set_index_buffer";
  if (!usable(*encoder, state, what, "Buffer")) return;
  if (!contains(state->usage, BufferUsage::Index))
    return encoder->fail("{}: {} is no index buffer", what, describe("Buffer", state->label));
  detail::RecordState::BufferRange range;
  // The offset must be a multiple of the index size: 2 bytes for Uint16, 4 otherwise.
  if (!buffer_range(*encoder, state, offset, size, index_size(format), range, what)) return;
  encoder->record.index = range;
  encoder->record.index_format = format;
  encoder->passes.back().commands.emplace_back(detail::SetIndexBuffer{state, format, offset});
}

// No checks are made; the colour is recorded as given.
void RenderPass::set_blend_constant(const Color& color) {
  EncoderState* encoder = recording(encoder_);
  if (encoder == nullptr) return;
  encoder->passes.back().commands.emplace_back(detail::SetBlendConstant{color});
}

void RenderPass::set_scissor_rect(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
  EncoderState* encoder = recording(encoder_);
  if (encoder == nullptr) return;
  const ScissorRect rect{x, y, width, height};
  const auto& target = encoder->passes.back().target;
  // A pass without a target, which only a rejected pass has, skips the bounds check.
  if (target && !within(rect, target->size))
    return encoder->fail("{}: set_scissor_rect: {} lies outside {} x {}", pass_name(*encoder), describe_rect(rect),
                         target->size.width, target->size.height);
  encoder->passes.back().commands.emplace_back(detail::SetScissorRect{rect});
}

// Recorded without checks, and nullopt is accepted.
void RenderPass::set_draw_bounds(std::optional<ScissorRect> bounds) {
  EncoderState* encoder = recording(encoder_);
  if (encoder == nullptr) return;
  encoder->passes.back().commands.emplace_back(detail::SetDrawBounds{bounds});
}

void RenderPass::draw(std::uint32_t vertex_count, std::uint32_t instance_count, std::uint32_t first_vertex,
                      std::uint32_t first_instance) {
  EncoderState* encoder = recording(encoder_);
  if (encoder == nullptr) return;
  // first_instance is checked in check_draw but not stored, since it must be 0.
  if (!check_draw(*encoder, false, vertex_count, first_vertex, instance_count, first_instance)) return;
  encoder->passes.back().commands.emplace_back(detail::Draw{vertex_count, instance_count, first_vertex});
}

void RenderPass::draw_indexed(std::uint32_t index_count, std::uint32_t instance_count, std::uint32_t first_index,
                              std::int32_t base_vertex, std::uint32_t first_instance) {
  EncoderState* encoder = recording(encoder_);
  if (encoder == nullptr) return;
  // base_vertex is stored without checks. The vertex-step buffers are not checked for indexed
  // draws.
  if (!check_draw(*encoder, true, index_count, first_index, instance_count, first_instance)) return;
  encoder->passes.back().commands.emplace_back(
      detail::DrawIndexed{index_count, instance_count, first_index, base_vertex});
}

// Wraps the one buffer in a span of one.
void Queue::submit(CommandBuffer command_buffer) const { submit(std::span<CommandBuffer>(&command_buffer, 1)); }

// Every buffer is checked before any runs, and the first fault returns with none executed. Only
// then are the contexts entered and the buffers run in order.
void Queue::submit(std::span<CommandBuffer> command_buffers) const {
  QV_ASSERT(state_ != nullptr, "submit() of a queue handle that refers to nothing");
  DeviceState& device = *state_;
  if (!device.on_drawing_thread()) return device.report("Queue::submit: only the drawing thread submits");
  for (const CommandBuffer& buffer : command_buffers) {
    const auto& encoder = Access::state(buffer);
    if (encoder == nullptr) return device.report("Queue::submit: a command buffer handle refers to nothing");
    std::string what = fmt::format("Queue::submit: {}", describe("CommandBuffer", encoder->label));
    if (encoder->device.get() != &device) return device.reportf("{} belongs to another device", what);
    if (!encoder->valid) return device.reportf("{} is invalid", what);
    if (encoder->submitted) return device.reportf("{} was submitted before", what);
    // A surface texture is spent once its surface no longer has that frame out.
    auto spent = [](const std::shared_ptr<detail::TextureState>& texture) {
      return texture->surface && !texture->surface->current(texture->frame);
    };
    for (const detail::PassRecord& pass : encoder->passes)
      if (spent(pass.target)) return device.reportf("{} draws into a surface texture that was presented or dropped", what);
    for (const detail::CopyRecord& copy : encoder->copies)
      if (spent(copy.source) || spent(copy.destination))
        return device.reportf("{} copies with a surface texture that was presented or dropped", what);
  }
  // On the drawing thread this makes the primary context current and waits for the other threads'
  // uploads before anything runs. If no context can be had, nothing runs.
  auto work = device.enter("Queue::submit");
  if (!work) return;
  for (CommandBuffer& buffer : command_buffers) {
    EncoderState& encoder = *Access::state(buffer);
    // Set before execute, so later submits of this buffer are refused.
    encoder.submitted = true;
    detail::execute(device, encoder);
    encoder.passes.clear();  // what they held may go now
    encoder.copies.clear();
  }
#ifndef NDEBUG
  // Debug builds only: reads the GL error queue until it is empty, and reports each error through
  // the device.
  for (GLenum error = glGetError(); error != GL_NO_ERROR; error = glGetError())
    device.reportf("Queue::submit: GL error 0x{:04x}", error);
#endif
}

}  // namespace quorvella::gpu
