/*
 * Builds the render pipelines, bind group layouts and shared quad buffers that the clock drawing,
 * fade, crossfade and dim passes draw with, all for one surface format. Every pipeline goes
 * through render_pipeline, which fixes triangle lists, counter-clockwise front faces, one sample
 * and one colour target, while each caller picks the layouts, shader, culling, blending and write
 * mask. create_clock_pipelines makes the Vertex Buffer start as kWindowQuad. write_layer_quad
 * later overwrites that one buffer, so every draw that binds it sees the last quad written.
 * draw_dim_pass records a darkening pass over whatever the target already holds.
 */
#include "renderer/svg/pipelines.h"

#include <cmath>

#include "renderer/gpu.h"
#include "resources/embedded.h"

namespace quorvella {
namespace {

using gpu::ShaderStage;

gpu::ShaderModule shader(const gpu::Device& device, const char* label, std::string_view source) {
  return device.create_shader_module({.label = label, .source = source});
}

gpu::PipelineLayout pipeline_layout(const gpu::Device& device, const char* label,
                                    std::vector<gpu::BindGroupLayout> groups) {
  return device.create_pipeline_layout({.label = label, .bind_group_layouts = std::move(groups)});
}

// Holds references to the layout and module, not copies, so it must not outlive them; every caller
// builds it inline in the render_pipeline call, while those locals are alive.
struct PipelineParts {
  const char* label;
  const gpu::PipelineLayout& layout;
  const gpu::ShaderModule& module;
  bool quad_vertices;  // one vertex buffer of QuadVertex, else vertices from their index
  gpu::CullMode cull;
  gpu::BlendState blend;
  gpu::ColorWrite write_mask;
};

// Triangle lists wound counter-clockwise, filled, one sample, one colour
// target of the surface format; entry points vs_main and fs_main.
gpu::RenderPipeline render_pipeline(const gpu::Device& device, gpu::TextureFormat format, const PipelineParts& parts) {
  // Quad pipelines read position and texture coordinates from buffer slot 0. The others get no
  // vertex buffer, so their draws pass a vertex count only, as draw_dim_pass's draw(3) does.
  std::vector<gpu::VertexBufferLayout> buffers;
  if (parts.quad_vertices) buffers.push_back(quad_vertex_layout());
  // Counter-clockwise front faces with back culling keep kWindowQuad and layer_quad visible, since
  // their corners run counter-clockwise in clip space; a quad wound the other way would vanish
  // under CullMode::Back.
  return device.create_render_pipeline({
      .label = parts.label,
      .layout = parts.layout,
      .vertex = {.module = parts.module, .entry_point = "vs_main", .buffers = std::move(buffers)},
      .primitive = {.topology = gpu::PrimitiveTopology::TriangleList,
                    .front_face = gpu::FrontFace::Ccw,
                    .cull_mode = parts.cull},
      .multisample = {.count = 1, .mask = ~0u, .alpha_to_coverage_enabled = false},
      .fragment =
          gpu::FragmentState{.module = parts.module,
                             .entry_point = "fs_main",
                             .targets = {{.format = format, .blend = parts.blend, .write_mask = parts.write_mask}}},
  });
}

// filterable decides whether the texture may be read through a filtering sampler: the fade's two
// digit textures are, the crossfade's old frame is not.
gpu::BindGroupLayoutEntry texture_entry(std::uint32_t binding, bool filterable) {
  return {.binding = binding,
          .visibility = ShaderStage::Fragment,
          .type = gpu::TextureBindingLayout{.filterable = filterable}};
}

// A dynamic binding takes its offset when the bind group is set, so every draw must pass one
// offset per dynamic entry, as the tests' no_offset array {0} does.
gpu::BindGroupLayoutEntry uniform_entry(std::uint32_t binding, ShaderStage stage, bool dynamic) {
  return {.binding = binding,
          .visibility = stage,
          .type = gpu::BufferBindingLayout{.has_dynamic_offset = dynamic, .min_binding_size = 0}};
}

}  // namespace

// Offsets follow QuadVertex: the position's three floats fill bytes 0 to 11, so the texture
// coordinates start at 12, and the stride is the struct's 20 bytes.
gpu::VertexBufferLayout quad_vertex_layout() {
  return {
      .array_stride = sizeof(QuadVertex),
      .step_mode = gpu::VertexStepMode::Vertex,
      .attributes =
          {
              {.format = gpu::VertexFormat::Float32x3, .offset = 0, .shader_location = 0},
              {.format = gpu::VertexFormat::Float32x2, .offset = 12, .shader_location = 1},
          },
  };
}

ClockPipelines create_clock_pipelines(const gpu::Device& device, gpu::TextureFormat surface_format) {
  gpu::ShaderModule static_shader = shader(device, "Static Shader", resources::shaders_static_glsl);
  gpu::ShaderModule dynamic_shader = shader(device, "Dynamic Shader", resources::shaders_dynamic_glsl);
  gpu::BindGroupLayout texture_layout = device.create_bind_group_layout(texture_bind_group_layout_descriptor());
  gpu::BindGroupLayout transform_layout = device.create_bind_group_layout({
      .label = "transform_bind_group_layout",
      .entries = {uniform_entry(0, ShaderStage::Vertex, true)},
  });
  // Group 0 is the texture for both pipelines, so one texture bind group serves the static and the
  // dynamic draw; the dynamic pipeline adds the transform uniform as group 1.
  gpu::PipelineLayout static_layout = pipeline_layout(device, "Static Pipeline Layout", {texture_layout});
  gpu::PipelineLayout dynamic_layout =
      pipeline_layout(device, "Dynamic Pipeline Layout", {texture_layout, transform_layout});

  ClockPipelines pipelines;
  pipelines.static_pipeline =
      render_pipeline(device, surface_format,
                      {"Static Pipeline", static_layout, static_shader, true, gpu::CullMode::Back,
                       gpu::kPremultipliedAlphaBlending, gpu::ColorWrite::All});
  pipelines.dynamic_pipeline =
      render_pipeline(device, surface_format,
                      {"Dynamic Pipeline", dynamic_layout, dynamic_shader, true, gpu::CullMode::Back,
                       gpu::kPremultipliedAlphaBlending, gpu::ColorWrite::All});
  // CopyDst lets write_layer_quad replace the quad later. The Index Buffer is never rewritten, so
  // it needs only Index usage.
  pipelines.vertex_buffer = device.create_buffer_init({
      .label = "Vertex Buffer",
      .contents = std::as_bytes(std::span(kWindowQuad)),
      .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst,
  });
  pipelines.index_buffer = device.create_buffer_init({
      .label = "Index Buffer",
      .contents = std::as_bytes(std::span(kQuadIndices)),
      .usage = gpu::BufferUsage::Index,
  });
  pipelines.fade_pipeline = create_fade_pipeline(device, surface_format);
  pipelines.transform_layout = std::move(transform_layout);
  return pipelines;
}

FadePipeline create_fade_pipeline(const gpu::Device& device, gpu::TextureFormat surface_format) {
  gpu::ShaderModule module = shader(device, "Fade Shader", resources::shaders_fade_glsl);
  FadePipeline fade;
  fade.digits_layout = device.create_bind_group_layout({
      .label = "Fade Digits Layout",
      .entries = {texture_entry(0, true),
                  texture_entry(1, true),
                  {.binding = 2,
                   .visibility = ShaderStage::Fragment,
                   .type = gpu::SamplerBindingLayout{.type = gpu::SamplerBindingType::Filtering}}},
  });
  fade.uniform_layout = device.create_bind_group_layout({
      .label = "Fade Uniform Layout",
      .entries = {uniform_entry(0, ShaderStage::Fragment, true)},
  });
  gpu::PipelineLayout layout =
      pipeline_layout(device, "Fade Pipeline Layout", {fade.digits_layout, fade.uniform_layout});
  fade.pipeline = render_pipeline(device, surface_format,
                                  {"Fade Pipeline", layout, module, true, gpu::CullMode::Back,
                                   gpu::kPremultipliedAlphaBlending, gpu::ColorWrite::All});
  // Nearest filtering returns single texels, unmixed with their neighbours, which is what lets the
  // fade test expect exact bytes.
  fade.sampler = device.create_sampler(clamping_sampler("Fade Sampler", gpu::FilterMode::Nearest));
  return fade;
}

CrossfadePipeline create_crossfade_pipeline(const gpu::Device& device, gpu::TextureFormat surface_format) {
  gpu::ShaderModule module = shader(device, "Crossfade Shader", resources::shaders_crossfade_glsl);
  CrossfadePipeline crossfade;
  crossfade.layout = device.create_bind_group_layout({
      .label = "Crossfade Layout",
      .entries = {texture_entry(0, false), uniform_entry(1, ShaderStage::Fragment, false)},
  });
  gpu::PipelineLayout layout = pipeline_layout(device, "Crossfade Pipeline Layout", {crossfade.layout});
  // No vertex buffer and no culling: the crossfade draws from vertex indices alone, so its
  // triangle's winding is never checked.
  crossfade.pipeline = render_pipeline(device, surface_format,
                                       {"Crossfade Pipeline", layout, module, false, gpu::CullMode::None,
                                        gpu::kPremultipliedAlphaBlending, gpu::ColorWrite::All});
  return crossfade;
}

DimPipeline create_dim_pipeline(const gpu::Device& device, gpu::TextureFormat surface_format) {
  gpu::ShaderModule module = shader(device, "Dim Shader", resources::shaders_dim_glsl);
  // No bind groups: the dim pass takes its only input, the blend constant, from the render pass.
  gpu::PipelineLayout layout = pipeline_layout(device, "Dim Pipeline Layout", {});
  // Colour: destination x blend constant; alpha: destination kept, and never written.
  gpu::BlendState darken{
      {gpu::BlendFactor::Zero, gpu::BlendFactor::Constant, gpu::BlendOperation::Add},
      {gpu::BlendFactor::Zero, gpu::BlendFactor::One, gpu::BlendOperation::Add},
  };
  DimPipeline dim;
  // Alpha is left out of the write mask, so the target's alpha stays as it was even apart from the
  // alpha blend keeping it.
  dim.pipeline = render_pipeline(device, surface_format,
                                 {"Dim Pipeline", layout, module, false, gpu::CullMode::None, darken,
                                  gpu::ColorWrite::Red | gpu::ColorWrite::Green | gpu::ColorWrite::Blue});
  dim.srgb = gpu::is_srgb(surface_format);
  return dim;
}

// Clip space spans -1 to 1, so each half-extent is the side's share of the window: 400 x 600 in
// 800 x 600 gives sx 0.5, sy 1. A zero window side counts as 1, so 10 x 5 in 0 x 10 gives sx 10,
// sy 0.5.
Quad layer_quad(std::uint32_t width, std::uint32_t height, std::uint32_t window_width, std::uint32_t window_height) {
  float sx = float(width) / float(window_width == 0 ? 1 : window_width);
  float sy = float(height) / float(window_height == 0 ? 1 : window_height);
  return {{
      {{-sx, -sy, 0}, {0, 1}},
      {{sx, -sy, 0}, {1, 1}},
      {{sx, sy, 0}, {1, 0}},
      {{-sx, sy, 0}, {0, 0}},
  }};
}

void write_layer_quad(const gpu::Queue& queue, const ClockPipelines& pipelines, std::uint32_t width,
                      std::uint32_t height, std::uint32_t window_width, std::uint32_t window_height) {
  // Every pass that binds the Vertex Buffer shares it, so this moves the quad for all of them
  // until the next write.
  queue.write_buffer(pipelines.vertex_buffer, 0, gpu::bytes_of(layer_quad(width, height, window_width, window_height)));
}

float dim_blend_factor(float brightness, bool srgb) {
  float b = std::fmax(brightness, 0.0f);  // a NaN gives 0
  // On an sRGB target the blend works on linear values, so a factor of b^2.2 leaves the stored,
  // encoded value near b times the old one; 0.5 gives about 0.2176.
  return srgb ? std::pow(b, 2.2f) : b;
}

void draw_dim_pass(const DimPipeline& dim, gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                   float brightness, std::span<const gpu::ScissorRect> draw_rects) {
  // A NaN brightness fails this test and goes on to darken fully, since its factor is 0.
  if (brightness >= 1) return;
  double v = dim_blend_factor(brightness, dim.srgb);
  // Load keeps the picture already drawn so that the blend can scale it; any draw rectangles
  // confine the pass to them.
  gpu::RenderPass pass = encoder.begin_render_pass({
      .label = "Dim Pass",
      .color_attachments =
          {{.view = target, .load_op = gpu::LoadOp::Load, .clear_value = {}, .store_op = gpu::StoreOp::Store}},
      .draw_rects = {draw_rects.begin(), draw_rects.end()},
  });
  pass.set_pipeline(dim.pipeline);
  // The constant's alpha has no effect: the alpha blend keeps the destination, and the write mask
  // leaves alpha alone anyway.
  pass.set_blend_constant({v, v, v, 1});
  // Three vertices, one instance, no vertex buffer: the shader places the vertices from their
  // indices.
  pass.draw(3, 1, 0, 0);
  pass.end();
}

}  // namespace quorvella
