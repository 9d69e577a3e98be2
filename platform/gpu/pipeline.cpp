// Shader modules and render pipelines: GLSL programs with their bindings
// mapped onto texture units and uniform block bindings.
#include <algorithm>
#include <cstring>
#include <map>

#include "platform/gpu/detail.h"

namespace quorvella::gpu {

using detail::Access;
using detail::BindingDirective;
using detail::BindingSlot;
using detail::describe;
using detail::DeviceState;
using detail::GlKind;
using detail::GlObject;

namespace detail {

// Hands the program to the device's discard; a state with no device gives nothing back.
RenderPipelineState::~RenderPipelineState() {
  if (device) device->discard(std::move(program));
}

}  // namespace detail

namespace {

// Sizes the buffer from GL_INFO_LOG_LENGTH, with at least one byte so there is room even for an
// empty log. The text is cut at the first NUL, and trailing newlines and spaces are dropped, so
// "error\n" plus its terminator becomes "error".
std::string info_log(GLuint object, bool program) {
  GLint length = 0;
  if (program) {
    glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
  } else {
    glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
  }
  std::string text(std::size_t(std::max(length, 1)), '\0');
  if (program) {
    glGetProgramInfoLog(object, length, nullptr, text.data());
  } else {
    glGetShaderInfoLog(object, length, nullptr, text.data());
  }
  text.resize(std::strlen(text.c_str()));
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

// Every stage other than Vertex is named "fragment".
const char* stage_name(detail::Stage stage) { return stage == detail::Stage::Vertex ? "vertex" : "fragment"; }

// Takes one stage's text for the entry point from the module source, and prefixes a failure with
// the stage and module so the message shows which of the two failed.
Result<std::string> stage_text(const detail::ShaderModuleState& module, detail::Stage stage, std::string_view entry) {
  Result<std::string> text = detail::stage_source(module.source, stage, entry);
  if (!text.ok())
    return fail("the {} stage of {}: {}", stage_name(stage), describe("ShaderModule", module.label),
                text.error().message);
  return text;
}

// On a failed compile, the message carries the driver's info log with the stage and module named.
Result<GlObject> compile(const detail::ShaderModuleState& module, detail::Stage stage, const std::string& text) {
  GlObject shader = GlObject::create_shader(stage == detail::Stage::Vertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
  const char* source = text.c_str();
  glShaderSource(shader.name(), 1, &source, nullptr);
  glCompileShader(shader.name());
  GLint compiled = GL_FALSE;
  glGetShaderiv(shader.name(), GL_COMPILE_STATUS, &compiled);
  if (compiled != GL_TRUE)
    return fail("the {} stage of {} does not compile:\n{}", stage_name(stage), describe("ShaderModule", module.label),
                info_log(shader.name(), false));
  return shader;
}

// A program the driver links from what it once gave for the same key, or
// none: no such binary, or one it no longer takes.
std::optional<GlObject> cached_program(DeviceState& device, const std::string& key) {
  // A cached value is the binary format followed by the binary, as keep_program writes it. A value
  // no longer than the format alone holds no binary and counts as a miss.
  std::optional<std::vector<std::byte>> value = device.program_cache->load(key);
  if (!value || value->size() <= sizeof(GLenum)) return std::nullopt;
  GLenum format = 0;
  std::memcpy(&format, value->data(), sizeof format);
  GlObject program = GlObject::create(GlKind::Program);
  glProgramBinary(program.name(), format, value->data() + sizeof format, GLsizei(value->size() - sizeof format));
  GLint linked = GL_FALSE;
  glGetProgramiv(program.name(), GL_LINK_STATUS, &linked);
  // A binary the driver rejects leaves the program unlinked. That is a miss, and link then
  // compiles the sources instead.
  if (linked != GL_TRUE) return std::nullopt;
  return program;
}

// Asks for the binary's length first and puts the format in front of the binary. Nothing is stored
// when the driver reports no binary. For example, a 1000-byte binary with a 4-byte GLenum gives a
// 1004-byte value.
void keep_program(DeviceState& device, const std::string& key, GLuint program) {
  GLint length = 0;
  glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH, &length);
  if (length <= 0) return;
  std::vector<std::byte> value(sizeof(GLenum) + std::size_t(length));
  GLenum format = 0;
  GLsizei written = 0;
  glGetProgramBinary(program, length, &written, &format, value.data() + sizeof format);
  if (written <= 0) return;
  std::memcpy(value.data(), &format, sizeof format);
  // The driver may write less than the reported length, so the value is cut to what was written.
  value.resize(sizeof format + std::size_t(written));
  device.program_cache->store(key, value);
}

// The two stages linked into a program; with a program cache, taken from it
// where it can be and kept in it otherwise.
Result<GlObject> link(DeviceState& device, const detail::ShaderModuleState& vertex_module, std::string_view vertex_entry,
                      const detail::ShaderModuleState& fragment_module, std::string_view fragment_entry) {
  TRY_ASSIGN(const std::string vertex_text, stage_text(vertex_module, detail::Stage::Vertex, vertex_entry));
  TRY_ASSIGN(const std::string fragment_text, stage_text(fragment_module, detail::Stage::Fragment, fragment_entry));
  std::string key;
  if (device.program_cache != nullptr) {
    // Each stage text is preceded by its length, so two pairs whose texts split differently cannot
    // produce the same key. Without a cache the key stays empty, and the steps below use that to
    // skip the cache.
    key = fmt::format("{}vertex {}\n{}\nfragment {}\n{}", device.program_key, vertex_text.size(), vertex_text,
                      fragment_text.size(), fragment_text);
    // A cache hit skips compiling and linking entirely.
    if (std::optional<GlObject> program = cached_program(device, key)) return std::move(*program);
  }
  TRY_ASSIGN(GlObject vertex, compile(vertex_module, detail::Stage::Vertex, vertex_text));
  TRY_ASSIGN(GlObject fragment, compile(fragment_module, detail::Stage::Fragment, fragment_text));
  GlObject program = GlObject::create(GlKind::Program);
  GLuint name = program.name();
  // The retrievable hint has to be set before glLinkProgram for keep_program to get a binary back
  // afterwards.
  if (!key.empty()) glProgramParameteri(name, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
  glAttachShader(name, vertex.name());
  glAttachShader(name, fragment.name());
  glLinkProgram(name);
  // The linked program no longer needs the shaders, so they are detached. The vertex and fragment
  // objects end with this function.
  glDetachShader(name, vertex.name());
  glDetachShader(name, fragment.name());
  GLint linked = GL_FALSE;
  glGetProgramiv(name, GL_LINK_STATUS, &linked);
  // A failed link is not stored in the cache, because keep_program is only reached after a
  // successful link.
  if (linked != GL_TRUE) return fail("the stages do not link:\n{}", info_log(name, true));
  if (!key.empty()) keep_program(device, key, name);
  return program;
}

// Where a binding of the shaders sits in the pipeline layout.
struct LayoutSlot {
  // Index of the group in the layout.
  std::uint32_t group = 0;
  // Index into the group's entries, not the binding number, which is part of the SlotMap key
  // instead.
  std::uint32_t entry = 0;
  const BindGroupLayoutEntry* layout = nullptr;
  GLuint unit = 0;  // texture unit or uniform block binding
  // Position among the group's dynamic-offset buffers, counted in entry order and restarting at
  // each group.
  std::optional<std::uint32_t> dynamic_index{};
};

using SlotMap = std::map<std::pair<std::uint32_t, std::uint32_t>, LayoutSlot>;

// Texture entries take units 0, 1, 2, ... and uniform buffers block bindings
// 0, 1, 2, ..., in order of group and binding.
SlotMap map_layout(const detail::PipelineLayoutState& layout, GLuint& units, GLuint& blocks) {
  // Unit and block counters run across all groups; sampler entries take neither. Example: group 0
  // holding a texture, a buffer and a dynamic buffer, then group 1 holding a dynamic buffer and a
  // texture, gives texture units 0 and 1, block bindings 0, 1 and 2, and dynamic index 0 in each
  // group.
  SlotMap slots;
  units = 0;
  blocks = 0;
  for (std::uint32_t g = 0; g < layout.groups.size(); ++g) {
    std::uint32_t dynamic = 0;
    const auto& entries = layout.groups[g]->entries;
    for (std::uint32_t e = 0; e < entries.size(); ++e) {
      LayoutSlot slot{g, e, &entries[e]};
      if (std::holds_alternative<TextureBindingLayout>(entries[e].type)) slot.unit = units++;
      if (const auto* buffer = std::get_if<BufferBindingLayout>(&entries[e].type)) {
        slot.unit = blocks++;
        if (buffer->has_dynamic_offset) slot.dynamic_index = dynamic++;
      }
      // Two entries with the same binding in one group keep only the later one in the map, yet
      // both have used up a unit or a block.
      slots[{g, entries[e].binding}] = slot;
    }
  }
  return slots;
}

}  // namespace

// A handle is returned either way. Only a module whose binding directives parse is marked valid; a
// parse error is reported to the device.
ShaderModule Device::create_shader_module(const ShaderModuleDescriptor& descriptor) const {
  QV_ASSERT(state_ != nullptr, "create_shader_module() of a device handle that refers to nothing");
  auto state = detail::new_object<detail::ShaderModuleState>(state_, descriptor.label);
  state->source = std::string(descriptor.source);
  Result<std::vector<BindingDirective>> directives = detail::parse_binding_directives(state->source);
  if (!directives.ok()) {
    state_->reportf("{}: {}", describe("ShaderModule", state->label), directives.error().message);
  } else {
    state->directives = std::move(*directives);
    state->valid = true;
  }
  return Access::make<ShaderModule>(std::move(state));
}

// Each failed check reports to the device and returns the pipeline with valid still false. Checks
// on the descriptor, vertex buffers and bindings come first and need no GL. Linking and program
// introspection follow inside device.enter, and valid is set only at the very end.
RenderPipeline Device::create_render_pipeline(const RenderPipelineDescriptor& descriptor) const {
  QV_ASSERT(state_ != nullptr, "create_render_pipeline() of a device handle that refers to nothing");
  DeviceState& device = *state_;
  auto state = detail::new_object<detail::RenderPipelineState>(state_, descriptor.label);
  state->layout = Access::state(descriptor.layout);
  state->vertex_buffers = descriptor.vertex.buffers;
  state->primitive = descriptor.primitive;
  // The handle is made before any check so that every early return has one to return; it refers to
  // the same state that the steps below fill in.
  RenderPipeline pipeline = Access::make<RenderPipeline>(state);
  std::string what = describe("RenderPipeline", state->label);

  const auto& vertex_module = Access::state(descriptor.vertex.module);
  if (!detail::usable(device, state->layout, what, "PipelineLayout") ||
      !detail::usable(device, vertex_module, what, "ShaderModule"))
    return pipeline;
  if (!descriptor.fragment) {
    device.reportf("{}: needs a fragment stage, there is no depth attachment", what);
    return pipeline;
  }
  const auto& fragment_module = Access::state(descriptor.fragment->module);
  if (!detail::usable(device, fragment_module, what, "ShaderModule")) return pipeline;
  if (descriptor.fragment->targets.size() != 1) {
    device.reportf("{}: {} colour targets, one is needed", what, descriptor.fragment->targets.size());
    return pipeline;
  }
  state->target = descriptor.fragment->targets.front();
  const MultisampleState& multisample = descriptor.multisample;
  // Only one sample is drawn, so the mask must keep bit 0, the bit for that sample.
  if (multisample.count != 1 || (multisample.mask & 1) == 0 || multisample.alpha_to_coverage_enabled) {
    device.reportf("{}: one sample is drawn: count 1, mask with bit 0, no alpha to coverage", what);
    return pipeline;
  }

  // Vertex buffers.
  const Limits& limits = device.limits;
  if (state->vertex_buffers.size() > limits.max_vertex_buffers) {
    device.reportf("{}: {} vertex buffers are more than the limit of {}", what, state->vertex_buffers.size(),
                   limits.max_vertex_buffers);
    return pipeline;
  }
  // Bit n is set once an attribute in any buffer uses shader location n. The link checks below
  // need every attribute the vertex stage reads to have its bit set here.
  std::uint32_t locations = 0;
  for (std::size_t slot = 0; slot < state->vertex_buffers.size(); ++slot) {
    const VertexBufferLayout& buffer = state->vertex_buffers[slot];
    // The stride must be a nonzero multiple of 4 within the limit: 12 passes, 14 and 0 are
    // refused.
    if (buffer.array_stride == 0 || buffer.array_stride % 4 != 0 ||
        buffer.array_stride > limits.max_vertex_buffer_array_stride) {
      device.reportf("{}: vertex buffer {} has the stride {}, not a multiple of 4 from 4 to {}", what, slot,
                     buffer.array_stride, limits.max_vertex_buffer_array_stride);
      return pipeline;
    }
    for (const VertexAttribute& attribute : buffer.attributes) {
      // The attribute must end within the stride. For example, a 12-byte format at offset 8 ends
      // at 20 and does not fit a stride of 16.
      std::uint64_t end = attribute.offset + detail::vertex_format_size(attribute.format);
      if (attribute.offset % 4 != 0 || end > buffer.array_stride ||
          attribute.shader_location >= limits.max_vertex_attributes || attribute.shader_location >= 32 ||
          (locations & (1u << attribute.shader_location)) != 0) {
        device.reportf("{}: the attribute at location {} of vertex buffer {} does not fit or is given twice", what,
                       attribute.shader_location, slot);
        return pipeline;
      }
      locations |= 1u << attribute.shader_location;
    }
  }

  // Bindings: the shaders' against the layout.
  GLuint unit_count = 0;
  GLuint block_count = 0;
  SlotMap slots = map_layout(*state->layout, unit_count, block_count);
  // Textures must leave at least one of the device's texture units unused. Uniform buffers may
  // number up to twice the per-stage limit.
  if (unit_count >= GLuint(device.texture_units) || unit_count > limits.max_sampled_textures_per_shader_stage ||
      block_count > 2 * limits.max_uniform_buffers_per_shader_stage) {
    device.reportf("{}: {} textures and {} uniform buffers are more than the limits", what, unit_count, block_count);
    return pipeline;
  }
  // The fragment stage's directives are added unless the vertex stage has one with the same slot
  // or name. A match must be equal in every field, otherwise the stages conflict. A module used
  // for both stages is taken once.
  std::vector<BindingDirective> directives = vertex_module->directives;
  if (fragment_module != vertex_module)
    for (const BindingDirective& directive : fragment_module->directives) {
      auto same = std::find_if(directives.begin(), directives.end(), [&](const BindingDirective& d) {
        return d.slot == directive.slot || d.name == directive.name;
      });
      if (same == directives.end()) {
        directives.push_back(directive);
      } else if (!(*same == directive)) {
        device.reportf("{}: the stages bind {} or ({}, {}) differently", what, directive.name, directive.slot.group,
                       directive.slot.binding);
        return pipeline;
      }
    }
  auto find_slot = [&](const BindingSlot& slot) -> const LayoutSlot* {
    auto found = slots.find({slot.group, slot.binding});
    return found == slots.end() ? nullptr : &found->second;
  };
  // Each directive must land on a layout entry of its own kind. Uniform blocks get min_size 0
  // here; it is set from the linked block's size further down.
  for (const BindingDirective& directive : directives) {
    const LayoutSlot* slot = find_slot(directive.slot);
    std::string binding = fmt::format("{} at ({}, {})", directive.name, directive.slot.group, directive.slot.binding);
    if (slot == nullptr) {
      device.reportf("{}: the shader binds {}, the layout has nothing there", what, binding);
      return pipeline;
    }
    if (directive.kind == BindingDirective::Kind::Uniform) {
      if (!std::holds_alternative<BufferBindingLayout>(slot->layout->type)) {
        device.reportf("{}: the shader's uniform block {} is no buffer in the layout", what, binding);
        return pipeline;
      }
      state->blocks.push_back({slot->unit, slot->group, slot->entry, slot->dynamic_index, 0});
      continue;
    }
    const auto* texture = std::get_if<TextureBindingLayout>(&slot->layout->type);
    if (texture == nullptr) {
      device.reportf("{}: the shader's texture {} is no texture in the layout", what, binding);
      return pipeline;
    }
    // A sampler is recorded by its group and entry index, found through the sampler slot the
    // shader names.
    detail::UnitBinding unit{slot->unit, slot->group, slot->entry, std::nullopt};
    if (directive.sampler) {
      const LayoutSlot* sampler = find_slot(*directive.sampler);
      const auto* sampler_layout = sampler ? std::get_if<SamplerBindingLayout>(&sampler->layout->type) : nullptr;
      if (sampler_layout == nullptr) {
        device.reportf("{}: {} is sampled with ({}, {}), which is no sampler in the layout", what, binding,
                       directive.sampler->group, directive.sampler->binding);
        return pipeline;
      }
      // A non-filterable texture cannot be paired with a filtering sampler; every other sampler
      // type is allowed.
      if (!texture->filterable && sampler_layout->type == SamplerBindingType::Filtering) {
        device.reportf("{}: {} is not filterable, its sampler filters", what, binding);
        return pipeline;
      }
      unit.sampler = std::pair{sampler->group, sampler->entry};
    }
    state->units.push_back(unit);
  }

  // GL calls start only once device.enter gives a work scope. Without one, the pipeline stays
  // invalid.
  auto work = device.enter(what);
  if (!work) return pipeline;
  Result<GlObject> program = link(device, *vertex_module, descriptor.vertex.entry_point, *fragment_module,
                                  descriptor.fragment->entry_point);
  if (!program.ok()) {
    device.reportf("{}: {}", what, program.error().message);
    return pipeline;
  }
  GLuint name = program->name();

  // What the program reads must come from the layouts.
  auto directive_named = [&](std::string_view name) {
    return std::find_if(directives.begin(), directives.end(),
                        [&](const BindingDirective& d) { return d.name == name; });
  };
  // Names longer than 255 characters come back cut to fit this buffer.
  char text[256];
  GLint count = 0;
  glGetProgramiv(name, GL_ACTIVE_ATTRIBUTES, &count);
  for (GLint i = 0; i < count; ++i) {
    GLint size = 0;
    GLenum type = 0;
    glGetActiveAttrib(name, GLuint(i), sizeof text, nullptr, &size, &type, text);
    // Built-in gl_ inputs come from no vertex buffer and are skipped.
    if (std::string_view(text).starts_with("gl_")) continue;
    GLint location = glGetAttribLocation(name, text);
    // Every attribute the linked program reads must have a location some vertex buffer feeds, as
    // recorded in locations.
    if (location < 0 || location >= 32 || (locations & (1u << location)) == 0) {
      device.reportf("{}: the vertex stage reads {} at location {}, which no vertex buffer gives", what, text,
                     location);
      return pipeline;
    }
  }
  glGetProgramiv(name, GL_ACTIVE_UNIFORMS, &count);
  for (GLint i = 0; i < count; ++i) {
    GLuint index = GLuint(i);
    GLint block = -1;
    glGetActiveUniformsiv(name, 1, &index, GL_UNIFORM_BLOCK_INDEX, &block);
    // Uniforms inside blocks are checked with their block below.
    if (block >= 0) continue;
    GLint size = 0;
    GLenum type = 0;
    glGetActiveUniform(name, index, sizeof text, nullptr, &size, &type, text);
    // qv_target is exempt here; its location is stored after the checks.
    if (std::string_view(text) == "qv_target") continue;
    auto directive = directive_named(text);
    // Each other uniform outside a block must be a sampler2D named by a texture directive.
    if (type != GL_SAMPLER_2D || directive == directives.end() || directive->kind != BindingDirective::Kind::Texture) {
      device.reportf("{}: the shader's uniform {} has no texture binding", what, text);
      return pipeline;
    }
  }
  glGetProgramiv(name, GL_ACTIVE_UNIFORM_BLOCKS, &count);
  for (GLint i = 0; i < count; ++i) {
    glGetActiveUniformBlockName(name, GLuint(i), sizeof text, nullptr, text);
    auto directive = directive_named(text);
    if (directive == directives.end() || directive->kind != BindingDirective::Kind::Uniform) {
      device.reportf("{}: the shader's uniform block {} has no binding", what, text);
      return pipeline;
    }
    // find_slot cannot return null here, because the directive loop above already returned for any
    // directive without a slot.
    const LayoutSlot& slot = *find_slot(directive->slot);
    GLint bytes = 0, in_vertex = 0, in_fragment = 0;
    glGetActiveUniformBlockiv(name, GLuint(i), GL_UNIFORM_BLOCK_DATA_SIZE, &bytes);
    glGetActiveUniformBlockiv(name, GLuint(i), GL_UNIFORM_BLOCK_REFERENCED_BY_VERTEX_SHADER, &in_vertex);
    glGetActiveUniformBlockiv(name, GLuint(i), GL_UNIFORM_BLOCK_REFERENCED_BY_FRAGMENT_SHADER, &in_fragment);
    ShaderStage visibility = slot.layout->visibility;
    if ((in_vertex && !contains(visibility, ShaderStage::Vertex)) ||
        (in_fragment && !contains(visibility, ShaderStage::Fragment))) {
      device.reportf("{}: the uniform block {} is read by a stage the layout does not show it to", what, text);
      return pipeline;
    }
    const auto& buffer = std::get<BufferBindingLayout>(slot.layout->type);
    // A min_binding_size of 0 means there is no minimum. Otherwise it must cover the block: a
    // 64-byte block is refused with a minimum of 48, but passes with 64 or 128.
    if (buffer.min_binding_size != 0 && buffer.min_binding_size < std::uint64_t(bytes)) {
      device.reportf("{}: the uniform block {} has {} bytes, more than the layout's minimum of {}", what, text, bytes,
                     buffer.min_binding_size);
      return pipeline;
    }
    // The block is tied to the binding point chosen by map_layout, and the matching entry in
    // state->blocks takes the linked size.
    glUniformBlockBinding(name, GLuint(i), slot.unit);
    for (detail::BlockBinding& binding : state->blocks)
      if (binding.point == slot.unit) binding.min_size = std::uint64_t(bytes);
  }
  // glUniform1i acts on the program in use, so the program is bound briefly while each texture
  // uniform is set to its unit. Textures the program does not read have location -1 and are
  // skipped.
  glUseProgram(name);
  for (const BindingDirective& directive : directives) {
    if (directive.kind != BindingDirective::Kind::Texture) continue;
    GLint location = glGetUniformLocation(name, directive.name.c_str());
    if (location >= 0) glUniform1i(location, GLint(find_slot(directive.slot)->unit));
  }
  glUseProgram(0);
  // glUseProgram changed the bound program, so outside a worker the device's cached program is
  // marked as unknown.
  if (!work->worker()) device.draw.cache.program = detail::DrawCache::kUnknown;
  state->target_location = glGetUniformLocation(name, "qv_target");
  device.label_object(GL_PROGRAM, name, state->label);
  state->program = std::move(program).value();
  // valid is set only after the program is stored, so a pipeline that failed any step above stays
  // invalid.
  state->valid = true;
  return pipeline;
}

}  // namespace quorvella::gpu
