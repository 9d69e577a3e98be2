// Runs recorded passes on the drawing context.
#include <algorithm>

#include "platform/gpu/detail.h"

namespace quorvella::gpu::detail {
namespace {

// Unlisted factors fall back to GL_ONE.
GLenum gl_factor(BlendFactor factor) {
  switch (factor) {
    case BlendFactor::Zero:
      return GL_ZERO;
    case BlendFactor::One:
      return GL_ONE;
    case BlendFactor::Src:
      return GL_SRC_COLOR;
    case BlendFactor::OneMinusSrc:
      return GL_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha:
      return GL_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha:
      return GL_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst:
      return GL_DST_COLOR;
    case BlendFactor::OneMinusDst:
      return GL_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha:
      return GL_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha:
      return GL_ONE_MINUS_DST_ALPHA;
    case BlendFactor::SrcAlphaSaturated:
      return GL_SRC_ALPHA_SATURATE;
    case BlendFactor::Constant:
      return GL_CONSTANT_COLOR;
    case BlendFactor::OneMinusConstant:
      return GL_ONE_MINUS_CONSTANT_COLOR;
  }
  return GL_ONE;
}

// Unlisted operations fall back to GL_FUNC_ADD.
GLenum gl_operation(BlendOperation operation) {
  switch (operation) {
    case BlendOperation::Add:
      return GL_FUNC_ADD;
    case BlendOperation::Subtract:
      return GL_FUNC_SUBTRACT;
    case BlendOperation::ReverseSubtract:
      return GL_FUNC_REVERSE_SUBTRACT;
    case BlendOperation::Min:
      return GL_MIN;
    case BlendOperation::Max:
      return GL_MAX;
  }
  return GL_FUNC_ADD;
}

// Unlisted topologies fall back to GL_TRIANGLES.
GLenum gl_mode(PrimitiveTopology topology) {
  switch (topology) {
    case PrimitiveTopology::PointList:
      return GL_POINTS;
    case PrimitiveTopology::LineList:
      return GL_LINES;
    case PrimitiveTopology::LineStrip:
      return GL_LINE_STRIP;
    case PrimitiveTopology::TriangleList:
      return GL_TRIANGLES;
    case PrimitiveTopology::TriangleStrip:
      return GL_TRIANGLE_STRIP;
  }
  return GL_TRIANGLES;
}

// Counts components as four bytes each, matching the GL_FLOAT type bind_vertex_buffers passes: a
// 12-byte format gives 3.
GLint components(VertexFormat format) { return GLint(vertex_format_size(format) / 4); }

// What the pass has set while it runs.
struct PassState {
  const RenderPipelineState* pipeline = nullptr;
  // Indexed by bind group number; the four slots match the four groups request_device allows.
  std::array<const SetBindGroup*, 4> groups{};
  // Indexed by vertex buffer slot; eight slots, the most request_device allows.
  std::array<const SetVertexBuffer*, 8> vertex{};
  const SetIndexBuffer* index = nullptr;
  bool flipped = false;  // drawing into a texture: y turns over
  // Uploaded to each pipeline's target uniform; bind_target overwrites the default for each pass.
  std::array<float, 3> target{1, -1, 0};
  GLint drawable_height = 0;                  // rows counted from the bottom, when not flipped
  std::optional<ScissorRect> region{};        // the draw rectangle being drawn
  std::optional<ScissorRect> bounds{};        // what the next draws touch at most
};

// GL's rows of a rectangle of the target: textures that shaders sample keep
// WebGPU's rows, the drawable and the others count them from the bottom.
void set_scissor(const PassState& state, const ScissorRect& rect) {
  // For bottom-up rows the rectangle's bottom row is counted up: drawable_height 600, y 100,
  // height 50 gives GL y 450. Flipped targets use y unchanged.
  GLint y = state.flipped ? GLint(rect.y) : state.drawable_height - GLint(rect.y) - GLint(rect.height);
  glScissor(GLint(rect.x), y, GLsizei(rect.width), GLsizei(rect.height));
}

ScissorRect intersection(const ScissorRect& a, const ScissorRect& b) {
  // Ends are summed in 64 bits so x+width cannot overflow; no overlap gives an all-zero rectangle.
  // Example: {0,0,100,100} and {50,80,100,100} give {50,80,50,20}.
  std::uint64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  std::uint64_t x1 = std::min(std::uint64_t(a.x) + a.width, std::uint64_t(b.x) + b.width);
  std::uint64_t y1 = std::min(std::uint64_t(a.y) + a.height, std::uint64_t(b.y) + b.height);
  if (x1 <= x0 || y1 <= y0) return {};
  return {std::uint32_t(x0), std::uint32_t(y0), std::uint32_t(x1 - x0), std::uint32_t(y1 - y0)};
}

// Visitor run over each PassCommand; it records bindings in PassState and issues GL calls only
// when the shared DrawCache, kept on the device across passes, shows the state differs.
class PassRunner {
 public:
  PassRunner(DeviceState& device, PassState& state) : device_(device), cache_(device.draw.cache), state_(state) {}

  void operator()(const SetPipeline& command) {
    RenderPipelineState& pipeline = *command.pipeline;
    state_.pipeline = &pipeline;
    GLuint program = pipeline.program.name();
    if (cache_.program != program) {
      glUseProgram(program);
      cache_.program = program;
    }
    // The value last uploaded is kept per pipeline, so the uniform is sent again only when this
    // pass's target differs from it.
    if (pipeline.target_location >= 0 && (!pipeline.target_set || pipeline.target_value != state_.target)) {
      glUniform3f(pipeline.target_location, state_.target[0], state_.target[1], state_.target[2]);
      pipeline.target_value = state_.target;
      pipeline.target_set = true;
    }
    // Blend, colour mask and culling are set on every SetPipeline, with no cache check.
    const ColorTargetState& target = pipeline.target;
    if (target.blend) {
      glEnable(GL_BLEND);
      glBlendFuncSeparate(gl_factor(target.blend->color.src_factor), gl_factor(target.blend->color.dst_factor),
                          gl_factor(target.blend->alpha.src_factor), gl_factor(target.blend->alpha.dst_factor));
      glBlendEquationSeparate(gl_operation(target.blend->color.operation), gl_operation(target.blend->alpha.operation));
    } else {
      glDisable(GL_BLEND);
    }
    glColorMask(contains(target.write_mask, ColorWrite::Red), contains(target.write_mask, ColorWrite::Green),
                contains(target.write_mask, ColorWrite::Blue), contains(target.write_mask, ColorWrite::Alpha));
    const PrimitiveState& primitive = pipeline.primitive;
    if (primitive.cull_mode == CullMode::None) {
      glDisable(GL_CULL_FACE);
    } else {
      glEnable(GL_CULL_FACE);
      glCullFace(primitive.cull_mode == CullMode::Front ? GL_FRONT : GL_BACK);
    }
    // Turning y over turns the winding over too.
    bool ccw = (primitive.front_face == FrontFace::Ccw) != state_.flipped;
    glFrontFace(ccw ? GL_CCW : GL_CW);
  }

  void operator()(const SetBindGroup& command) {
    // Only a pointer is kept: the command must outlive the pass run. Sampled textures get
    // initialized now, before any draw reads them.
    state_.groups[command.index] = &command;
    for (const BoundEntry& entry : command.group->entries)
      if (entry.texture) ensure_initialized(device_, *entry.texture);
  }

  void operator()(const SetVertexBuffer& command) { state_.vertex[command.slot] = &command; }
  void operator()(const SetIndexBuffer& command) { state_.index = &command; }

  void operator()(const SetBlendConstant& command) {
    glBlendColor(float(command.color.r), float(command.color.g), float(command.color.b), float(command.color.a));
  }

  void operator()(const SetScissorRect& command) {
    glEnable(GL_SCISSOR_TEST);
    // The scissor is narrowed to the current draw rectangle, so it can never widen drawing beyond
    // it; with no overlap the rectangle is empty and nothing is drawn.
    set_scissor(state_, state_.region ? intersection(*state_.region, command.rect) : command.rect);
  }

  // Read only by outside_region to skip draws.
  void operator()(const SetDrawBounds& command) { state_.bounds = command.bounds; }

  void operator()(const Draw& command) {
    // Empty draws and draws wholly outside the draw rectangle cost nothing; a pipeline must have
    // been set before any draw.
    if (command.vertex_count == 0 || command.instance_count == 0 || outside_region()) return;
    bind();
    glDrawArraysInstanced(gl_mode(state_.pipeline->primitive.topology), GLint(command.first_vertex),
                          GLsizei(command.vertex_count), GLsizei(command.instance_count));
  }

  void operator()(const DrawIndexed& command) {
    if (command.index_count == 0 || command.instance_count == 0 || outside_region()) return;
    bind();
    const SetIndexBuffer& index = *state_.index;
    GLuint buffer = index.buffer->gl.name();
    if (cache_.element_buffer != buffer) {
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
      cache_.element_buffer = buffer;
    }
    bool wide = index.format == IndexFormat::Uint32;
    // Byte offset into the element buffer: Uint16 indices, index.offset 64 and first_index 10 give
    // 64 + 20 = 84.
    std::uintptr_t offset = index.offset + std::uintptr_t(command.first_index) * (wide ? 4 : 2);
    glDrawElementsInstancedBaseVertex(gl_mode(state_.pipeline->primitive.topology), GLsizei(command.index_count),
                                      wide ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(offset),
                                      GLsizei(command.instance_count), command.base_vertex);
  }

 private:
  // Whether the draw's bounds miss the draw rectangle being drawn.
  bool outside_region() const {
    // Without both a region and bounds, nothing is skipped.
    if (!state_.region || !state_.bounds) return false;
    const ScissorRect both = intersection(*state_.region, *state_.bounds);
    return both.width == 0 || both.height == 0;
  }

  // The group must have been set at that index, or the null pointer is followed.
  const BoundEntry& entry(std::uint32_t group, std::uint32_t index) const {
    return state_.groups[group]->group->entries[index];
  }

  // The pipeline's textures, samplers, uniform buffers and vertex buffers.
  void bind() {
    const RenderPipelineState& pipeline = *state_.pipeline;
    for (const UnitBinding& unit : pipeline.units) {
      GLuint texture = entry(unit.group, unit.entry).texture->gl.name();
      GLuint sampler = unit.sampler ? entry(unit.sampler->first, unit.sampler->second).sampler->gl.name() : 0;
      DrawCache::Unit& cached = cache_.units[unit.unit];
      // Unit, texture binding and sampler are set only when either name differs from what the
      // cache holds for that unit.
      if (cached.texture != texture || cached.sampler != sampler) {
        glActiveTexture(GL_TEXTURE0 + unit.unit);
        glBindTexture(GL_TEXTURE_2D, texture);
        glBindSampler(unit.unit, sampler);
        cached = {texture, sampler};
      }
    }
    for (const BlockBinding& block : pipeline.blocks) {
      const BoundEntry& bound = entry(block.group, block.entry);
      std::uint64_t offset = bound.offset;
      // A dynamic offset adds to the entry's own: offset 256 with a dynamic offset of 512 binds at
      // 768.
      if (block.dynamic_index) offset += state_.groups[block.group]->offsets[*block.dynamic_index];
      DrawCache::Block wanted{bound.buffer->gl.name(), GLintptr(offset), GLsizeiptr(bound.size)};
      DrawCache::Block& cached = cache_.blocks[block.point];
      if (cached.buffer != wanted.buffer || cached.offset != wanted.offset || cached.size != wanted.size) {
        glBindBufferRange(GL_UNIFORM_BUFFER, block.point, wanted.buffer, wanted.offset, wanted.size);
        cached = wanted;
      }
    }
    bind_vertex_buffers(pipeline);
  }

  void bind_vertex_buffers(const RenderPipelineState& pipeline) {
    // Slots the pipeline does not use, or that have no buffer set, stay {0, 0} so the comparison
    // below stays exact.
    std::array<DrawCache::VertexSlot, 8> slots{};
    for (std::size_t slot = 0; slot < pipeline.vertex_buffers.size(); ++slot)
      if (state_.vertex[slot] != nullptr)
        slots[slot] = {state_.vertex[slot]->buffer->gl.name(), state_.vertex[slot]->offset};
    auto same = [](const DrawCache::VertexSlot& a, const DrawCache::VertexSlot& b) {
      return a.buffer == b.buffer && a.offset == b.offset;
    };
    // Same pipeline and same buffers and offsets means every attribute pointer is already in
    // place.
    if (cache_.vertex_pipeline == &pipeline &&
        std::equal(slots.begin(), slots.end(), cache_.vertex_slots.begin(), same))
      return;
    std::uint32_t enabled = 0;
    for (std::size_t slot = 0; slot < pipeline.vertex_buffers.size(); ++slot) {
      const VertexBufferLayout& layout = pipeline.vertex_buffers[slot];
      if (layout.attributes.empty()) continue;
      // glVertexAttribPointer captures the buffer bound to GL_ARRAY_BUFFER at call time, so the
      // slot's buffer is bound first.
      glBindBuffer(GL_ARRAY_BUFFER, slots[slot].buffer);
      for (const VertexAttribute& attribute : layout.attributes) {
        GLuint location = attribute.shader_location;
        glVertexAttribPointer(location, components(attribute.format), GL_FLOAT, GL_FALSE, GLsizei(layout.array_stride),
                              reinterpret_cast<const void*>(std::uintptr_t(slots[slot].offset + attribute.offset)));
        glVertexAttribDivisor(location, layout.step_mode == VertexStepMode::Instance ? 1 : 0);
        // Each enabled location is a bit in a 32-bit mask, which is why the loop below covers
        // locations 0 to 31.
        enabled |= 1u << location;
      }
    }
    // Only locations whose state changed from the cached mask are enabled or disabled.
    for (GLuint location = 0; location < 32; ++location) {
      bool want = (enabled >> location) & 1;
      bool has = (cache_.enabled_attributes >> location) & 1;
      if (want && !has) glEnableVertexAttribArray(location);
      if (!want && has) glDisableVertexAttribArray(location);
    }
    cache_.enabled_attributes = enabled;
    cache_.vertex_pipeline = &pipeline;
    cache_.vertex_slots = slots;
  }

  DeviceState& device_;
  DrawCache& cache_;
  PassState& state_;
};

// The GL framebuffer of a texture drawn into or copied with: the drawable's
// for a surface texture, one of its own (made at first use) for others.
std::optional<GLuint> framebuffer_of(DeviceState& device, const TextureState& texture, std::string_view what) {
  // A surface texture draws into the primary context's default framebuffer. Others get one
  // framebuffer each, keyed by serial and reused.
  if (texture.surface) return device.primary.context->default_framebuffer();
  auto found = device.draw.framebuffers.find(texture.serial);
  if (found != device.draw.framebuffers.end()) return found->second.name();
  GlObject framebuffer = GlObject::create(GlKind::Framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer.name());
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture.gl.name(), 0);
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    device.reportf("{}: {} cannot be drawn into (framebuffer status 0x{:04x})", what,
                   describe("Texture", texture.label), status);
    // An incomplete framebuffer is reported and not stored in the map, so the next use tries
    // again.
    return std::nullopt;
  }
  return device.draw.framebuffers.emplace(texture.serial, std::move(framebuffer)).first->second.name();
}

GLint drawable_height(const DeviceState& device) { return GLint(device.primary.context->drawable_size().height); }

// How many rows GL counts from the bottom to the top of a texture whose rows
// are stored bottom to top (a surface's: its drawable's), or none.
std::optional<GLint> rows_from_bottom(const DeviceState& device, const TextureState& texture) {
  // Surface rows run bottom-up over the drawable's height; bottom_up textures over their own
  // height; all others are top-down and give none.
  if (texture.surface) return drawable_height(device);
  if (texture.bottom_up) return GLint(texture.size.height);
  return std::nullopt;
}

// Binds the pass's framebuffer and sets the viewport; false when it cannot be drawn into.
bool bind_target(DeviceState& device, TextureState& target, PassState& state, std::string_view what) {
  std::optional<GLuint> framebuffer = framebuffer_of(device, target, what);
  if (!framebuffer) return false;
  glBindFramebuffer(GL_FRAMEBUFFER, *framebuffer);
  GLsizei width = GLsizei(target.size.width);
  GLsizei height = GLsizei(target.size.height);
  if (std::optional<GLint> rows = rows_from_bottom(device, target)) {
    // The rows go bottom to top: the frame stands at the top of the drawable.
    state.drawable_height = *rows;
    // E.g. drawable 600 high and target 400 high: viewport starts at y 200, and the target uniform
    // becomes {1, -1, 600}.
    glViewport(0, state.drawable_height - height, width, height);
    state.flipped = false;
    state.target = {1.0f, -1.0f, float(state.drawable_height)};
  } else {
    glViewport(0, 0, width, height);
    state.flipped = true;
    state.target = {-1.0f, 1.0f, 0.0f};
  }
  return true;
}

void clear(const Color& color) {
  // glClear honours the colour mask, and a pipeline may have masked channels, so all four are
  // reopened first.
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(float(color.r), float(color.g), float(color.b), float(color.a));
  glClear(GL_COLOR_BUFFER_BIT);
}

void run_pass(DeviceState& device, const PassRecord& pass) {
  TextureState& target = *pass.target;
  PassState state;
  if (!bind_target(device, target, state, describe("RenderPass", pass.label))) return;
  if (is_srgb(target.format)) {
    glEnable(GL_FRAMEBUFFER_SRGB);
  } else {
    glDisable(GL_FRAMEBUFFER_SRGB);
  }
  glDisable(GL_SCISSOR_TEST);
  // An uninitialized target is zeroed when its old contents would show: a Load, or draw rectangles
  // leaving parts untouched. A Clear with no rectangles covers everything anyway.
  bool initialized = target.surface || target.initialized.load();
  if (!initialized && (pass.load_op == LoadOp::Load || !pass.draw_rects.empty())) clear({});
  auto draw = [&](std::optional<ScissorRect> region) {
    // Each draw rectangle runs on a fresh copy, so bindings from one rectangle never leak into the
    // next.
    PassState run = state;
    run.region = region;
    if (region) {
      glEnable(GL_SCISSOR_TEST);
      set_scissor(run, *region);
    }
    // The scissor is already set, so a Clear touches only this rectangle.
    if (pass.load_op == LoadOp::Clear) clear(pass.clear_value);
    // Every run starts with a zero blend constant until a SetBlendConstant command changes it.
    glBlendColor(0, 0, 0, 0);
    PassRunner runner(device, run);
    for (const PassCommand& command : pass.commands) std::visit(runner, command);
  };
  if (pass.draw_rects.empty()) {
    draw(std::nullopt);
  } else {
    // Zero-sized rectangles are skipped; if all are zero-sized, no commands run.
    for (const ScissorRect& rect : pass.draw_rects)
      if (rect.width > 0 && rect.height > 0) draw(rect);
  }
  glDisable(GL_SCISSOR_TEST);
  // A Discard leaves the target uninitialized, so the next read or load zeroes it first.
  if (!target.surface) target.initialized.store(pass.store_op == StoreOp::Store);
}

// The GL rows of a box that starts at WebGPU row y: from its top edge to its bottom edge.
std::pair<GLint, GLint> box_rows(const DeviceState& device, const TextureState& texture, std::uint32_t y,
                                 std::uint32_t height) {
  // Returns the top edge then the bottom edge: 600 bottom-up rows, y 100, height 50 give {500,
  // 450}; a top-down texture gives {100, 150}.
  std::optional<GLint> rows = rows_from_bottom(device, texture);
  if (!rows) return {GLint(y), GLint(y + height)};
  return {*rows - GLint(y), *rows - GLint(y) - GLint(height)};
}

void run_copy(DeviceState& device, const CopyRecord& copy) {
  std::string what = fmt::format("copy from {} to {}", describe("Texture", copy.source->label),
                                 describe("Texture", copy.destination->label));
  ensure_initialized(device, *copy.source);
  const TextureState& to = *copy.destination;
  // A copy covering the whole destination overwrites every texel, so the destination is zeroed
  // first only for partial copies.
  bool whole = copy.destination_origin.x == 0 && copy.destination_origin.y == 0 && copy.size.width == to.size.width &&
               copy.size.height == to.size.height;
  if (!whole) ensure_initialized(device, *copy.destination);
  std::optional<GLuint> read = framebuffer_of(device, *copy.source, what);
  std::optional<GLuint> write = framebuffer_of(device, to, what);
  if (!read || !write) return;
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_FRAMEBUFFER_SRGB);  // texels as they are, whatever the encoding
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, *read);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, *write);
  auto [sy0, sy1] = box_rows(device, *copy.source, copy.source_origin.y, copy.size.height);
  auto [dy0, dy1] = box_rows(device, to, copy.destination_origin.y, copy.size.height);
  // When both boxes run bottom-up, swapping both pairs keeps the rows the same way round; when
  // only one does, the pairs stay as they are and the blit turns the rows over.
  if (sy0 > sy1 && dy0 > dy1) {  // alike: no turn, which drivers copy fastest
    std::swap(sy0, sy1);
    std::swap(dy0, dy1);
  }
  GLint sx = GLint(copy.source_origin.x), dx = GLint(copy.destination_origin.x), w = GLint(copy.size.width);
  glBlitFramebuffer(sx, sy0, sx + w, sy1, dx, dy0, dx + w, dy1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // Resets both read and draw bindings.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (!to.surface) copy.destination->initialized.store(true);
}

}  // namespace

// Copies are interleaved by after_passes: a copy with value i runs before pass i, and i equal to
// the pass count runs after all. The iterator only moves forward, so copies must be sorted by
// after_passes; e.g. two passes and copies {0, 2} run copy, pass 0, pass 1, copy.
void execute(DeviceState& device, const EncoderState& encoder) {
  auto copy = encoder.copies.begin();
  for (std::size_t i = 0; i <= encoder.passes.size(); ++i) {
    for (; copy != encoder.copies.end() && copy->after_passes == i; ++copy) run_copy(device, *copy);
    if (i < encoder.passes.size()) run_pass(device, encoder.passes[i]);
  }
}

}  // namespace quorvella::gpu::detail
