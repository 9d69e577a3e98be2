// The GPU pipelines of the clock drawing, its quad and uniform formats, and
// the crossfade and dim pipelines. Everything drawn is premultiplied colour.
//
// Made on any thread that may use the device (the preparation makes the clock
// pipelines, the renderer the others when it first needs them);
// write_layer_quad and draw_dim_pass run on the drawing thread. GPU misuse is the GPU layer's to report.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "platform/gpu/gpu.h"

namespace quorvella {

// One corner of a quad, the shaders' VertexInput: 20 bytes.
struct QuadVertex {
  std::array<float, 3> position{};  // clip space
  std::array<float, 2> tex_coords{};
};
static_assert(sizeof(QuadVertex) == 20);

using Quad = std::array<QuadVertex, 4>;

// The quad over the whole window, wound counter-clockwise; v = 0 is the
// texture's top row, so textures stand upright.
inline constexpr Quad kWindowQuad = {{
    {{-1, -1, 0}, {0, 1}},
    {{1, -1, 0}, {1, 1}},
    {{1, 1, 0}, {1, 0}},
    {{-1, 1, 0}, {0, 0}},
}};
inline constexpr std::array<std::uint16_t, 6> kQuadIndices = {0, 1, 2, 0, 2, 3};

// QuadVertex as vertex buffer layout: location 0 the position, 1 the texture coordinates.
gpu::VertexBufferLayout quad_vertex_layout();

// Uniform formats of the shaders.
struct TransformUniform {
  std::array<float, 16> matrix{};  // column by column
  std::array<float, 4> pivot{};    // x, y: pivot in texture coordinates; z: width / height; w unused
};
static_assert(sizeof(TransformUniform) == 80);

struct FadeUniform {
  std::array<float, 4> from_rect{};  // x, y, width, height in window pixels
  std::array<float, 4> to_rect{};
  float progress = 0;
  std::array<float, 3> padding{};
};
static_assert(sizeof(FadeUniform) == 48);

struct OpacityUniform {
  std::array<float, 4> opacity{};  // four times the share of the old frame still seen
};
static_assert(sizeof(OpacityUniform) == 16);

struct FadePipeline {
  gpu::RenderPipeline pipeline{};         // "Fade Pipeline"
  gpu::BindGroupLayout digits_layout{};   // "Fade Digits Layout"
  gpu::BindGroupLayout uniform_layout{};  // "Fade Uniform Layout"
  gpu::Sampler sampler{};                 // "Fade Sampler"
};

struct ClockPipelines {
  gpu::RenderPipeline static_pipeline{};   // "Static Pipeline"
  gpu::RenderPipeline dynamic_pipeline{};  // "Dynamic Pipeline"
  FadePipeline fade_pipeline{};
  gpu::Buffer vertex_buffer{};              // "Vertex Buffer": one quad
  gpu::Buffer index_buffer{};               // "Index Buffer": kQuadIndices
  gpu::BindGroupLayout transform_layout{};  // "transform_bind_group_layout"
};

struct CrossfadePipeline {
  gpu::RenderPipeline pipeline{};  // "Crossfade Pipeline"
  gpu::BindGroupLayout layout{};   // "Crossfade Layout"
};

struct DimPipeline {
  gpu::RenderPipeline pipeline{};  // "Dim Pipeline"
  bool srgb = false;               // the surface format is sRGB-encoded
};

// The static, dynamic and fade pipelines drawing into the surface format,
// with the Vertex Buffer holding kWindowQuad and the Index Buffer.
ClockPipelines create_clock_pipelines(const gpu::Device& device, gpu::TextureFormat surface_format);
FadePipeline create_fade_pipeline(const gpu::Device& device, gpu::TextureFormat surface_format);
CrossfadePipeline create_crossfade_pipeline(const gpu::Device& device, gpu::TextureFormat surface_format);
// Darkens the colour by the blend constant and keeps the alpha.
DimPipeline create_dim_pipeline(const gpu::Device& device, gpu::TextureFormat surface_format);

// The quad of a width x height rectangle of pixels centred in the window (a
// window side of 0 taken as 1).
Quad layer_quad(std::uint32_t width, std::uint32_t height, std::uint32_t window_width, std::uint32_t window_height);
// Writes layer_quad into the Vertex Buffer.
void write_layer_quad(const gpu::Queue& queue, const ClockPipelines& pipelines, std::uint32_t width,
                      std::uint32_t height, std::uint32_t window_width, std::uint32_t window_height);

// The blend constant that darkens to `brightness`: max(b, 0), raised to 2.2
// for an sRGB surface.
float dim_blend_factor(float brightness, bool srgb);
// Records the "Dim Pass" over the target (only inside the draw rectangles
// when there are any), or nothing for a brightness of 1 or more.
void draw_dim_pass(const DimPipeline& dim, gpu::CommandEncoder& encoder, const gpu::TextureView& target,
                   float brightness, std::span<const gpu::ScissorRect> draw_rects = {});

}  // namespace quorvella
