#include "platform/gpu/gpu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/gpu/headless.h"

namespace quorvella::gpu {
namespace {

using testing::HasSubstr;

constexpr std::uint32_t kWidth = 16;
constexpr std::uint32_t kHeight = 8;

using Rgba = std::array<std::uint8_t, 4>;

// A fragment's WebGPU position as colour: red = x, green = y of the pixel.
constexpr std::string_view kPositionShader = R"(#version 330 core
#ifdef QV_VERTEX_STAGE
layout(location = 0) in vec2 position;
void vs_main() { gl_Position = vec4(position, 0.0, 1.0); }
#endif
#ifdef QV_FRAGMENT_STAGE
layout(location = 0) out vec4 color;
void fs_main() { color = vec4(floor(qv_frag_coord.xy) / 255.0, 0.0, 1.0); }
#endif
)";

// A texture read texel for pixel, as the crossfade reads its old frame.
constexpr std::string_view kCopyShader = R"(#version 330 core
#pragma texture(0, 0) source
#ifdef QV_VERTEX_STAGE
layout(location = 0) in vec2 position;
void vs_main() { gl_Position = vec4(position, 0.0, 1.0); }
#endif
#ifdef QV_FRAGMENT_STAGE
uniform sampler2D source;
layout(location = 0) out vec4 color;
void fs_main() { color = texelFetch(source, ivec2(qv_frag_coord.xy), 0); }
#endif
)";

// The texture sampled at a quad's texture coordinates, with a colour from a uniform added.
constexpr std::string_view kSampleShader = R"(#version 330 core
#pragma texture(0, 0) image sampler(0, 1)
#pragma uniform(1, 0) Tint
#ifdef QV_VERTEX_STAGE
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
out vec2 v_uv;
void vs_main() { gl_Position = vec4(position, 0.0, 1.0); v_uv = uv; }
#endif
#ifdef QV_FRAGMENT_STAGE
uniform sampler2D image;
layout(std140) uniform Tint { vec4 tint; };
in vec2 v_uv;
layout(location = 0) out vec4 color;
void fs_main() { color = texture(image, v_uv) + tint; }
#endif
)";

struct Vertex {
  float x, y, u, v;
};

// Two triangles over the rectangle, wound counter-clockwise, v = 0 at the top.
std::array<Vertex, 6> rectangle(float x0, float y0, float x1, float y1) {
  return {{{x0, y0, 0, 1}, {x1, y0, 1, 1}, {x1, y1, 1, 0}, {x0, y0, 0, 1}, {x1, y1, 1, 0}, {x0, y1, 0, 0}}};
}

VertexBufferLayout vertex_layout() {
  return {.array_stride = sizeof(Vertex),
          .step_mode = VertexStepMode::Vertex,
          .attributes = {{VertexFormat::Float32x2, 0, 0}, {VertexFormat::Float32x2, 8, 1}}};
}

class GpuTest : public testing::Test {
 protected:
  void SetUp() override {
    auto created = HeadlessGpu::create({kWidth, kHeight});
    ASSERT_TRUE(created.ok()) << created.error().message;
    gpu_ = std::move(*created);
    gpu_.device.on_uncaptured_error([this](std::string_view message) {
      std::lock_guard lock(mutex_);
      errors_.emplace_back(message);
    });
  }

  std::vector<std::string> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }

  RenderPipeline pipeline(std::string_view source, std::vector<BindGroupLayout> groups = {},
                          TextureFormat format = TextureFormat::Rgba8Unorm) {
    ShaderModule module = gpu_.device.create_shader_module({.label = "Test Shader", .source = source});
    PipelineLayout layout =
        gpu_.device.create_pipeline_layout({.label = "Test Layout", .bind_group_layouts = std::move(groups)});
    return gpu_.device.create_render_pipeline({
        .label = "Test Pipeline",
        .layout = layout,
        .vertex = {.module = module, .entry_point = "vs_main", .buffers = {vertex_layout()}},
        .primitive = {.topology = PrimitiveTopology::TriangleList, .front_face = FrontFace::Ccw,
                      .cull_mode = CullMode::Back},
        .multisample = {},
        .fragment = FragmentState{.module = module, .entry_point = "fs_main", .targets = {{.format = format}}},
    });
  }

  Buffer vertices(float x0, float y0, float x1, float y1) {
    auto data = rectangle(x0, y0, x1, y1);
    return gpu_.device.create_buffer_init(
        {.label = "Test Vertices", .contents = std::as_bytes(std::span(data)), .usage = BufferUsage::Vertex});
  }

  // One pass into the view, cleared to `clear`, that `record` fills.
  void pass(const TextureView& view, Color clear, const std::function<void(RenderPass&)>& record) {
    CommandEncoder encoder = gpu_.device.create_command_encoder({.label = "Test Encoder"});
    RenderPass render = encoder.begin_render_pass(
        {.label = "Test Pass", .color_attachments = {{.view = view, .load_op = LoadOp::Clear, .clear_value = clear}}});
    record(render);
    render.end();
    gpu_.queue.submit(encoder.finish());
  }

  // A presented frame of one such pass, read back.
  Image frame(Color clear, const std::function<void(RenderPass&)>& record) {
    auto surface_texture = gpu_.surface.get_current_texture();
    EXPECT_TRUE(surface_texture.ok()) << surface_texture.error().message;
    pass(surface_texture->texture().create_view(), clear, record);
    surface_texture->present();
    return gpu_.read_frame();
  }

  HeadlessGpu gpu_;
  std::mutex mutex_;
  std::vector<std::string> errors_;
};

TEST_F(GpuTest, AdapterAndSurfaceDescribeThemselves) {
  const AdapterInfo& info = gpu_.adapter.info();
  EXPECT_EQ(info.backend, Backend::Gl);
  EXPECT_EQ(backend_name(info.backend), "Gl");
  EXPECT_FALSE(info.name.empty());
  if (info.name.find("llvmpipe") != std::string::npos) {
    EXPECT_EQ(device_type_name(info.device_type), "Cpu");
  }

  SurfaceCapabilities capabilities = gpu_.surface.get_capabilities(gpu_.adapter);
  ASSERT_FALSE(capabilities.formats.empty());
  EXPECT_EQ(capabilities.formats.front(), TextureFormat::Rgba8Unorm);
  EXPECT_EQ(capabilities.present_modes, std::vector{PresentMode::Fifo});
  EXPECT_EQ(capabilities.alpha_modes, std::vector{CompositeAlphaMode::Opaque});
}

TEST_F(GpuTest, SurfaceGivesOneTextureAtATime) {
  auto first = gpu_.surface.get_current_texture();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->texture().size(), (Extent3D{kWidth, kHeight, 1}));
  auto second = gpu_.surface.get_current_texture();
  ASSERT_FALSE(second.ok());
  EXPECT_THAT(second.error().message, HasSubstr("still out"));
  *first = SurfaceTexture();  // dropped without presenting
  EXPECT_TRUE(gpu_.surface.get_current_texture().ok());

  Surface unconfigured = *gpu_.instance.create_surface(HeadlessGlContext::create({4, 4}).value());
  auto none = unconfigured.get_current_texture();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message, "the surface is not configured");
}

// Fragment positions have their origin at the top left, in the surface and
// in textures alike, and texture row 0 is the top row either way.
TEST_F(GpuTest, CoordinatesFollowWebGpu) {
  RenderPipeline position = pipeline(kPositionShader);
  Buffer all = vertices(-1, -1, 1, 1);
  Buffer top_left = vertices(-1, 0, 0, 1);
  auto draw = [&](const Buffer& quad) {
    return [&](RenderPass& pass) {
      pass.set_pipeline(position);
      pass.set_vertex_buffer(0, quad);
      pass.draw(6);
    };
  };

  Image direct = frame({0, 0, 1, 1}, draw(top_left));
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      bool inside = x < kWidth / 2 && y < kHeight / 2;
      Rgba want = inside ? Rgba{std::uint8_t(x), std::uint8_t(y), 0, 255} : Rgba{0, 0, 255, 255};
      ASSERT_EQ(direct.at(x, y), want) << x << ", " << y;
    }

  Texture texture = gpu_.device.create_texture({.label = "Drawn Into",
                                                .size = {kWidth, kHeight, 1},
                                                .format = TextureFormat::Rgba8Unorm,
                                                .usage = TextureUsage::RenderAttachment | TextureUsage::TextureBinding});
  pass(texture.create_view(), {0, 0, 1, 1}, draw(top_left));
  BindGroupLayout layout = gpu_.device.create_bind_group_layout(
      {.label = "Copy Layout",
       .entries = {{.binding = 0, .visibility = ShaderStage::Fragment, .type = TextureBindingLayout{false}}}});
  BindGroup group = gpu_.device.create_bind_group(
      {.label = "Copy Group", .layout = layout, .entries = {{.binding = 0, .resource = texture.create_view()}}});
  RenderPipeline copy = pipeline(kCopyShader, {layout});
  Image copied = frame({1, 1, 1, 1}, [&](RenderPass& pass) {
    pass.set_pipeline(copy);
    pass.set_bind_group(0, group);
    pass.set_vertex_buffer(0, all);
    pass.draw(6);
  });
  EXPECT_EQ(copied.rgba, direct.rgba);
  EXPECT_THAT(errors(), testing::IsEmpty());
}

}  // namespace
}  // namespace quorvella::gpu
