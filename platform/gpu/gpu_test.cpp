/*
 * Exercises a WebGPU-shaped rendering layer on OpenGL through a headless display by drawing small
 * frames and reading the presented pixels back. The GpuTest fixture makes a fresh 16 x 8 headless
 * GPU for each test and collects every uncaptured error under a mutex. It also offers helpers that
 * build a pipeline, upload a rectangle, record one cleared pass, and present and read back a
 * frame. The tests cover coordinates, draw rectangles and scissors, copies and uploads, frames
 * kept across partial presents, the messages for misuse, worker-thread fences and contexts, a
 * program cache, and restarting the headless display. Several tests end by requiring that no error
 * was reported.
 */
#include "platform/gpu/gpu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "platform/gpu/detail.h"
#include "platform/gpu/headless.h"

namespace quorvella::gpu {
namespace {

using testing::HasSubstr;

// The frame size every fixture test draws into; kept small so that a pixel's x (at most 15) and y
// (at most 7) fit in one colour byte for the position shader.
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

// One vertex of 16 bytes: a clip-space position, then texture coordinates at byte offset 8,
// matching the two attributes of vertex_layout.
struct Vertex {
  float x, y, u, v;
};

// Two triangles over the rectangle, wound counter-clockwise, v = 0 at the top.
std::array<Vertex, 6> rectangle(float x0, float y0, float x1, float y1) {
  // Order matters: with x0 < x1 and y0 < y1 both triangles are counter-clockwise in clip space,
  // which the fixture's pipelines treat as front faces, so they survive their back-face culling;
  // y1 is the upper edge in clip space and gets v = 0.
  return {{{x0, y0, 0, 1}, {x1, y0, 1, 1}, {x1, y1, 1, 0}, {x0, y0, 0, 1}, {x1, y1, 1, 0}, {x0, y1, 0, 0}}};
}

// Stride 16 for the four floats; the position is read at offset 0 into shader location 0 and the
// texture coordinates at offset 8 into location 1, the locations the test shaders declare.
VertexBufferLayout vertex_layout() {
  return {.array_stride = sizeof(Vertex),
          .step_mode = VertexStepMode::Vertex,
          .attributes = {{VertexFormat::Float32x2, 0, 0}, {VertexFormat::Float32x2, 8, 1}}};
}

// Each test gets its own HeadlessGpu, so surface state, configuration and reported errors never
// carry over from one test to the next.
class GpuTest : public testing::Test {
 protected:
  void SetUp() override {
    // Create fails with an error message instead of throwing; ASSERT_TRUE stops SetUp and with it
    // the test.
    auto created = HeadlessGpu::create({kWidth, kHeight});
    ASSERT_TRUE(created.ok()) << created.error().message;
    gpu_ = std::move(*created);
    // Errors are reported through this callback instead of through return values, and may arrive
    // from threads the tests start, hence the lock around the list.
    gpu_.device.on_uncaptured_error([this](std::string_view message) {
      std::lock_guard lock(mutex_);
      errors_.emplace_back(message);
    });
  }

  // Returns a copy taken under the lock, so a caller can compare or trim it while other threads
  // keep appending.
  std::vector<std::string> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }

  // Builds one module for both stages from a single source, with vs_main and fs_main as entry
  // points. Front faces are counter-clockwise and back faces are culled, so rectangle's winding
  // decides whether anything is drawn. Failures surface as uncaptured errors, not as an empty
  // result.
  RenderPipeline pipeline(std::string_view source, std::vector<BindGroupLayout> groups = {},
                          TextureFormat format = TextureFormat::Rgba8Unorm) {
    // The same module serves as vertex and fragment module below; the shader sources select their
    // stage with the QV_VERTEX_STAGE and QV_FRAGMENT_STAGE blocks.
    ShaderModule module = gpu_.device.create_shader_module({.label = "Test Shader", .source = source});
    PipelineLayout layout =
        gpu_.device.create_pipeline_layout({.label = "Test Layout", .bind_group_layouts = std::move(groups)});
    return gpu_.device.create_render_pipeline({
        .label = "Test Pipeline",
        .layout = layout,
        .vertex = {.module = module, .entry_point = "vs_main", .buffers = {vertex_layout()}},
        .primitive = {.topology = PrimitiveTopology::TriangleList,
                      .front_face = FrontFace::Ccw,
                      .cull_mode = CullMode::Back},
        .multisample = {},
        .fragment = FragmentState{.module = module, .entry_point = "fs_main", .targets = {{.format = format}}},
    });
  }

  // Uploads the six vertices of rectangle, 6 x 16 = 96 bytes, the size the misuse test's message
  // about a short vertex buffer quotes.
  Buffer vertices(float x0, float y0, float x1, float y1) {
    auto data = rectangle(x0, y0, x1, y1);
    return gpu_.device.create_buffer_init(
        {.label = "Test Vertices", .contents = std::as_bytes(std::span(data)), .usage = BufferUsage::Vertex});
  }

  // One pass into the view, cleared to `clear`, that `record` fills.
  void pass(const TextureView& view, Color clear, const std::function<void(RenderPass&)>& record) {
    // The pass must end before the encoder finishes, and the command buffer does nothing until it
    // is submitted.
    CommandEncoder encoder = gpu_.device.create_command_encoder({.label = "Test Encoder"});
    // LoadOp::Clear is given explicitly, so every pixel starts at `clear` before `record` draws.
    RenderPass render = encoder.begin_render_pass(
        {.label = "Test Pass", .color_attachments = {{.view = view, .load_op = LoadOp::Clear, .clear_value = clear}}});
    record(render);
    render.end();
    gpu_.queue.submit(encoder.finish());
  }

  // A presented frame of one such pass, read back.
  Image frame(Color clear, const std::function<void(RenderPass&)>& record) {
    // EXPECT rather than ASSERT because gtest's ASSERT macros only compile in functions returning
    // void; on failure the dereference below still runs.
    auto surface_texture = gpu_.surface.get_current_texture();
    EXPECT_TRUE(surface_texture.ok()) << surface_texture.error().message;
    pass(surface_texture->texture().create_view(), clear, record);
    // Presenting hands the texture back to the surface; read_frame then returns what was shown.
    surface_texture->present();
    return gpu_.read_frame();
  }

  // Move-assigned in SetUp from the created GPU; the device inside it owns the error callback that
  // refers back to this fixture.
  HeadlessGpu gpu_;
  // Guards errors_, which the device's callback may fill from any thread.
  std::mutex mutex_;
  std::vector<std::string> errors_;
};

// The adapter reports the GL backend, and the name helpers turn enum values into their spelled
// names.
TEST_F(GpuTest, AdapterAndSurfaceDescribeThemselves) {
  const AdapterInfo& info = gpu_.adapter.info();
  EXPECT_EQ(info.backend, Backend::Gl);
  EXPECT_EQ(backend_name(info.backend), "Gl");
  EXPECT_FALSE(info.name.empty());
  // The device type is only checked when the adapter name contains "llvmpipe"; for other adapters
  // nothing about the type is asserted.
  if (info.name.find("llvmpipe") != std::string::npos) {
    EXPECT_EQ(device_type_name(info.device_type), "Cpu");
  }

  // The first format is Rgba8Unorm, the same format pipeline targets by default, so the fixture's
  // pipelines can draw straight into the surface.
  SurfaceCapabilities capabilities = gpu_.surface.get_capabilities(gpu_.adapter);
  ASSERT_FALSE(capabilities.formats.empty());
  EXPECT_EQ(capabilities.formats.front(), TextureFormat::Rgba8Unorm);
  EXPECT_EQ(capabilities.present_modes, std::vector{PresentMode::Fifo});
  EXPECT_EQ(capabilities.alpha_modes, std::vector{CompositeAlphaMode::Opaque});
}

TEST_F(GpuTest, SurfaceGivesOneTextureAtATime) {
  // The surface lends one texture at a time: until this one is presented or dropped,
  // get_current_texture fails with a message containing "still out".
  auto first = gpu_.surface.get_current_texture();
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->texture().size(), (Extent3D{kWidth, kHeight, 1}));
  auto second = gpu_.surface.get_current_texture();
  ASSERT_FALSE(second.ok());
  EXPECT_THAT(second.error().message, HasSubstr("still out"));
  *first = SurfaceTexture();  // dropped without presenting
  // Dropping the held texture, here by overwriting it with an empty SurfaceTexture, returns it to
  // the surface, so a new one is granted.
  EXPECT_TRUE(gpu_.surface.get_current_texture().ok());

  // A surface made from a separate 4 x 4 headless context and never configured has no texture to
  // give at all.
  Surface unconfigured = *gpu_.instance.create_surface(HeadlessGlContext::create({4, 4}).value());
  auto none = unconfigured.get_current_texture();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message, "the surface is not configured");
}

// Fragment positions have their origin at the top left, in the surface and
// in textures alike, and texture row 0 is the top row either way.
TEST_F(GpuTest, CoordinatesFollowWebGpu) {
  // The position shader writes each pixel's own x and y into red and green, so any flip or shift
  // of the image shows in the values read back.
  RenderPipeline position = pipeline(kPositionShader);
  Buffer all = vertices(-1, -1, 1, 1);
  // Clip-space x from -1 to 0 and y from 0 to 1 is the left half and upper half; with a top-left
  // origin that is pixels x < 8, y < 4.
  Buffer top_left = vertices(-1, 0, 0, 1);
  // Returns a recorder for the given quad; the inner lambda captures the buffer by reference,
  // which stays valid because both buffers outlive every pass here.
  auto draw = [&](const Buffer& quad) {
    return [&](RenderPass& pass) {
      pass.set_pipeline(position);
      pass.set_vertex_buffer(0, quad);
      pass.draw(6);
    };
  };

  // Cleared to blue first, so pixels outside the quad read {0, 0, 255, 255}; pixel (3, 2) inside
  // reads {3, 2, 0, 255}.
  Image direct = frame({0, 0, 1, 1}, draw(top_left));
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      bool inside = x < kWidth / 2 && y < kHeight / 2;
      Rgba want = inside ? Rgba{std::uint8_t(x), std::uint8_t(y), 0, 255} : Rgba{0, 0, 255, 255};
      ASSERT_EQ(direct.at(x, y), want) << x << ", " << y;
    }

  // Drawing the same quad into an ordinary texture and copying it out pixel by pixel must give the
  // same image, so texture rows follow the same top-down convention as the surface.
  Texture texture =
      gpu_.device.create_texture({.label = "Drawn Into",
                                  .size = {kWidth, kHeight, 1},
                                  .format = TextureFormat::Rgba8Unorm,
                                  .usage = TextureUsage::RenderAttachment | TextureUsage::TextureBinding});
  // TextureBinding usage lets the copy shader below read what this pass rendered.
  pass(texture.create_view(), {0, 0, 1, 1}, draw(top_left));
  BindGroupLayout layout = gpu_.device.create_bind_group_layout(
      {.label = "Copy Layout",
       .entries = {{.binding = 0, .visibility = ShaderStage::Fragment, .type = TextureBindingLayout{false}}}});
  BindGroup group = gpu_.device.create_bind_group(
      {.label = "Copy Group", .layout = layout, .entries = {{.binding = 0, .resource = texture.create_view()}}});
  // The copy shader's source binding at group 0, binding 0 matches this layout's single texture
  // entry.
  RenderPipeline copy = pipeline(kCopyShader, {layout});
  // Cleared to white, but the full-screen quad overwrites every pixel, so none of the white
  // survives.
  Image copied = frame({1, 1, 1, 1}, [&](RenderPass& pass) {
    pass.set_pipeline(copy);
    pass.set_bind_group(0, group);
    pass.set_vertex_buffer(0, all);
    pass.draw(6);
  });
  // Equal bytes mean texel (x, y) of the texture reached pixel (x, y) of the surface with no
  // vertical flip.
  EXPECT_EQ(copied.rgba, direct.rgba);
  EXPECT_THAT(errors(), testing::IsEmpty());
}

// A pass with draw rectangles is drawn, its clear included, only inside
// them, each also limited by the scissor; a plain pass clears everything
// whatever the scissor (as WebGPU's clear does) and draws inside it.
// Copies carry texels between textures and into the surface unchanged.
TEST_F(GpuTest, DrawRectanglesScissorsAndCopies) {
  // The surface is reconfigured with CopyDst so whole textures can be copied into its current
  // texture below.
  SurfaceConfiguration configuration = gpu_.configuration;
  configuration.usage = TextureUsage::RenderAttachment | TextureUsage::CopyDst;
  gpu_.surface.configure(gpu_.device, configuration);
  RenderPipeline position = pipeline(kPositionShader);
  Buffer top_left = vertices(-1, 0, 0, 1);  // pixels x < 8, y < 4
  // Both textures allow render, copy-in and copy-out; `more` adds a usage, and whether
  // TextureBinding is added changes how the layer stores the texture's rows.
  auto texture = [&](const char* label, TextureUsage more) {
    return gpu_.device.create_texture({.label = label,
                                       .size = {kWidth, kHeight, 1},
                                       .format = TextureFormat::Rgba8Unorm,
                                       .usage = TextureUsage::RenderAttachment | TextureUsage::CopySrc |
                                                TextureUsage::CopyDst | more});
  };
  // One that shaders may sample and one they may not: the layer stores their rows differently.
  Texture kept = texture("Kept", TextureUsage::None);
  Texture other = texture("Other", TextureUsage::TextureBinding);
  // All passes and copies below go into one encoder and run in recording order on a single submit.
  CommandEncoder encoder = gpu_.device.create_command_encoder({.label = "Test Encoder"});
  // With no draw rectangles the pass clears the whole of kept to blue; the default load operation
  // is relied on to clear here.
  encoder.begin_render_pass({.label = "Blue",
                             .color_attachments = {{.view = kept.create_view(), .clear_value = {0, 0, 1, 1}}}})
      .end();
  {
    // The red clear is limited to the draw rectangles: x 2..4, y 1..2 and x 10..13, y 4..6; the 0
    // x 0 rectangle adds nothing. Draws are limited to them too.
    RenderPass pass = encoder.begin_render_pass(
        {.label = "Damage",
         .color_attachments = {{.view = kept.create_view(), .clear_value = {1, 0, 0, 1}}},
         .draw_rects = {{2, 1, 3, 2}, {10, 4, 4, 3}, {0, 0, 0, 0}}});
    // The scissor, x < 3, narrows only the draw: the quad's pixels x < 8, y < 4 survive just at x
    // = 2, y 1..2 inside the first rectangle, while x 3 and 4 there keep the red clear.
    pass.set_scissor_rect(0, 0, 3, kHeight);
    pass.set_pipeline(position);
    pass.set_vertex_buffer(0, top_left);
    pass.draw(6);
  }
  // Into the other texture, then back into the kept one one pixel lower and two to the right.
  encoder.copy_texture_to_texture({.texture = kept, .origin = {2, 1, 0}}, {.texture = other}, {3, 2, 1});
  encoder.copy_texture_to_texture({.texture = other}, {.texture = kept, .origin = {4, 6, 0}}, {3, 2, 1});
  auto surface_texture = gpu_.surface.get_current_texture();
  ASSERT_TRUE(surface_texture.ok()) << surface_texture.error().message;
  // The whole of kept goes into the surface texture unchanged, so reading the frame reads kept.
  encoder.copy_texture_to_texture({.texture = kept}, {.texture = surface_texture->texture()}, {kWidth, kHeight, 1});
  gpu_.queue.submit(encoder.finish());
  surface_texture->present();
  Image copied = gpu_.read_frame();

  const Rgba blue{0, 0, 255, 255}, red{255, 0, 0, 255};
  // Predicts kept before the moved block: position colour at x = 2 of the first rectangle, red in
  // the rest of both rectangles, blue elsewhere.
  auto kept_pixel = [&](std::uint32_t x, std::uint32_t y) {
    if (x >= 2 && x < 5 && y >= 1 && y < 3) return x == 2 ? Rgba{std::uint8_t(x), std::uint8_t(y), 0, 255} : red;
    if (x >= 10 && x < 14 && y >= 4 && y < 7) return red;
    return blue;
  };
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      bool moved = x >= 4 && x < 7 && y >= 6 && y < 8;
      // For example, pixel (4, 6) expects kept_pixel(2, 1) = {2, 1, 0, 255}, and pixel (5, 6)
      // expects kept_pixel(3, 1), which is red.
      ASSERT_EQ(copied.at(x, y), moved ? kept_pixel(x - 2, y - 5) : kept_pixel(x, y)) << x << ", " << y;
    }

  // Rows written into a texture that no shader samples stay in their places.
  const std::uint8_t rows[2][4] = {{10, 20, 30, 255}, {40, 50, 60, 255}};
  // With bytes_per_row 4 each row holds one texel, so the 1 x 2 write puts {10, 20, 30, 255} at
  // (3, 6) and {40, 50, 60, 255} at (3, 7) of kept, which has no TextureBinding usage.
  gpu_.queue.write_texture({.texture = kept, .origin = {3, 6, 0}}, std::as_bytes(std::span(rows)),
                           {.bytes_per_row = 4}, {1, 2, 1});
  // A second surface texture is needed because the first was presented; kept is copied out whole
  // again to inspect the write.
  CommandEncoder again = gpu_.device.create_command_encoder({.label = "Test Encoder"});
  auto second = gpu_.surface.get_current_texture();
  ASSERT_TRUE(second.ok());
  again.copy_texture_to_texture({.texture = kept}, {.texture = second->texture()}, {kWidth, kHeight, 1});
  gpu_.queue.submit(again.finish());
  second->present();
  Image written = gpu_.read_frame();
  EXPECT_EQ(written.at(3, 6), (Rgba{10, 20, 30, 255}));
  EXPECT_EQ(written.at(3, 7), (Rgba{40, 50, 60, 255}));
  // The neighbour at (4, 6), outside the written column, must still hold the value copied there
  // earlier.
  EXPECT_EQ(written.at(4, 6), copied.at(4, 6));

  // A plain pass without draw rectangles clears the whole frame to green even though the scissor
  // is set before drawing.
  Image plain = frame({0, 1, 0, 1}, [&](RenderPass& pass) {
    // Scissor x 4..11, y 2..5; only there does the full-screen quad replace the green, e.g. pixel
    // (4, 2) reads {4, 2, 0, 255}.
    pass.set_scissor_rect(4, 2, 8, 4);
    pass.set_pipeline(position);
    pass.set_vertex_buffer(0, vertices(-1, -1, 1, 1));
    pass.draw(6);
  });
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      bool inside = x >= 4 && x < 12 && y >= 2 && y < 6;
      Rgba want = inside ? Rgba{std::uint8_t(x), std::uint8_t(y), 0, 255} : Rgba{0, 255, 0, 255};
      ASSERT_EQ(plain.at(x, y), want) << x << ", " << y;
    }
  EXPECT_THAT(errors(), testing::IsEmpty());
}

// A draw whose bounds miss the draw rectangle being drawn is not run there,
// even where it would have drawn (its bounds said less); bounds that reach
// into the rectangle by a pixel run it; without draw rectangles bounds
// change nothing.
TEST_F(GpuTest, DrawBoundsSkipDrawsOutsideTheRectangleDrawn) {
  // The full-screen quad would colour every pixel, so any pixel left blue shows a draw that the
  // bounds skipped.
  RenderPipeline position = pipeline(kPositionShader);
  Buffer everywhere = vertices(-1, -1, 1, 1);
  struct Case {
    std::vector<ScissorRect> draw_rects;
    std::optional<ScissorRect> bounds;
    std::function<bool(std::uint32_t, std::uint32_t)> drawn;
  };
  // Half-open test: x from r.x up to but not including r.x + r.width, and the same for y.
  auto in = [](const ScissorRect& r, std::uint32_t x, std::uint32_t y) {
    return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
  };
  // left covers x 1..3, y 1..3; right covers x 10..13, y 2..5.
  const ScissorRect left{1, 1, 3, 3}, right{10, 2, 4, 4};
  // Case by case: no bounds draws in both rectangles; bounds of width 10 end at x = 10, touching
  // right without overlap, so right is skipped; width 11 overlaps right's column 10, and then all
  // of right is drawn, not just the overlap; 0 x 0 bounds draw nowhere; without draw rectangles
  // even 1 x 1 bounds leave the draw over the whole frame.
  const Case cases[] = {
      {{left, right}, std::nullopt, [&](auto x, auto y) { return in(left, x, y) || in(right, x, y); }},
      {{left, right}, ScissorRect{0, 0, 10, kHeight}, [&](auto x, auto y) { return in(left, x, y); }},  // touching
      {{left, right}, ScissorRect{0, 0, 11, kHeight}, [&](auto x, auto y) { return in(left, x, y) || in(right, x, y); }},
      {{left, right}, ScissorRect{0, 0, 0, 0}, [](auto, auto) { return false; }},
      {{}, ScissorRect{0, 0, 1, 1}, [](auto, auto) { return true; }},
  };
  for (const Case& c : cases) {
    // Names the case by rectangle count and bounds width so a failing pixel can be traced to its
    // case.
    SCOPED_TRACE(testing::PrintToString(c.draw_rects.size()) + " draw rectangles, bounds " +
                 (c.bounds ? testing::PrintToString(c.bounds->width) + " wide" : "none"));
    auto surface_texture = gpu_.surface.get_current_texture();
    ASSERT_TRUE(surface_texture.ok()) << surface_texture.error().message;
    CommandEncoder encoder = gpu_.device.create_command_encoder({.label = "Test Encoder"});
    {
      // The pass clears only inside the draw rectangles, to blue, so a skipped draw leaves blue
      // there.
      RenderPass pass = encoder.begin_render_pass(
          {.label = "Bounded",
           .color_attachments = {{.view = surface_texture->texture().create_view(), .clear_value = {0, 0, 1, 1}}},
           .draw_rects = c.draw_rects});
      pass.set_pipeline(position);
      pass.set_vertex_buffer(0, everywhere);
      // Bounds are set after the pipeline and buffer and before the draw; nullopt removes them.
      pass.set_draw_bounds(c.bounds);
      pass.draw(6);
    }
    gpu_.queue.submit(encoder.finish());
    surface_texture->present();
    const Image image = gpu_.read_frame();
    for (std::uint32_t y = 0; y < kHeight; ++y)
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        const Rgba want = c.drawn(x, y) ? Rgba{std::uint8_t(x), std::uint8_t(y), 0, 255} : Rgba{0, 0, 255, 255};
        // With draw rectangles, pixels outside both are not touched by the pass and may hold an
        // earlier case's frame, so they are not compared.
        if (!c.draw_rects.empty() && !in(left, x, y) && !in(right, x, y)) continue;  // left as it was
        ASSERT_EQ(image.at(x, y), want) << x << ", " << y;
      }
  }
  EXPECT_THAT(errors(), testing::IsEmpty());
}

// Frames presented by rectangles keep the surface's texture: the next one
// holds it, and only the rectangles change on the screen; a plain present or
// a new configuration ends that.
TEST_F(GpuTest, SurfaceKeepsFramesPresentedInRectangles) {
  // The steps below need a surface whose next texture can hold the last frame, which this
  // capability reports.
  ASSERT_TRUE(gpu_.surface.get_capabilities(gpu_.adapter).keeps_frames);
  const Rgba blue{0, 0, 255, 255}, red{255, 0, 0, 255};
  struct Step {
    const char* name;
    std::optional<Color> clear;            // a pass cleared to it, inside the rectangles
    std::vector<ScissorRect> rects;        // drawn and presented
    bool plain = false;                    // a plain present instead
    bool holds_last_frame;                 // the texture of this step
    std::vector<ScissorRect> red_on_screen;
  };
  // The steps run in order on one surface: a full blue frame presented as one rectangle, a red
  // part presented alone, an empty present that keeps both, a plain present, and a texture after
  // it that no longer holds the last frame.
  const Step steps[] = {
      {"the first", Color{0, 0, 1, 1}, {{0, 0, kWidth, kHeight}}, false, false, {}},
      {"a part", Color{1, 0, 0, 1}, {{2, 1, 3, 2}}, false, true, {{2, 1, 3, 2}}},
      {"nothing", std::nullopt, {}, false, true, {{2, 1, 3, 2}}},
      {"a plain present", Color{0, 0, 1, 1}, {}, true, true, {}},
      {"after it", std::nullopt, {}, false, false, {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    auto surface_texture = gpu_.surface.get_current_texture();
    ASSERT_TRUE(surface_texture.ok());
    // The first texture and the one after a plain present start without the last frame; every
    // texture after a present_rects holds it.
    EXPECT_EQ(surface_texture->holds_last_frame(), step.holds_last_frame);
    // With draw rectangles the clear touches only them, so in the "a part" step the blue outside
    // the red rectangle comes from the held frame.
    if (step.clear) {
      CommandEncoder encoder = gpu_.device.create_command_encoder({.label = "Test Encoder"});
      encoder
          .begin_render_pass({.label = "Test Pass",
                              .color_attachments = {{.view = surface_texture->texture().create_view(),
                                                     .clear_value = *step.clear}},
                              .draw_rects = step.rects})
          .end();
      gpu_.queue.submit(encoder.finish());
    }
    // A plain present ends the keeping; its frame is not read back.
    if (step.plain) {
      surface_texture->present();
      continue;
    }
    // Presents only the listed rectangles; an empty list, as in the "nothing" step, changes
    // nothing on screen.
    surface_texture->present_rects(step.rects);
    // A texture neither holding the last frame nor cleared has no known content, so its frame is
    // not checked.
    if (!step.holds_last_frame && !step.clear) continue;
    Image shown = gpu_.read_frame();
    for (std::uint32_t y = 0; y < kHeight; ++y)
      for (std::uint32_t x = 0; x < kWidth; ++x) {
        bool inside = false;
        for (const ScissorRect& r : step.red_on_screen)
          inside |= x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
        ASSERT_EQ(shown.at(x, y), inside ? red : blue) << x << ", " << y;
      }
  }
  // One more partial present is made so that the following check shows reconfiguration, and not a
  // plain present, ending the keeping.
  gpu_.surface.get_current_texture()->present_rects({});
  // Configuring again discards the kept frame, so the next texture starts without it.
  gpu_.surface.configure(gpu_.device, gpu_.configuration);
  EXPECT_FALSE(gpu_.surface.get_current_texture()->holds_last_frame());
  EXPECT_THAT(errors(), testing::IsEmpty());
}

// New textures read as transparent black; a write of part of one keeps the rest so.
TEST_F(GpuTest, TexturesStartTransparentAndTakeWritesOfParts) {
  // A 4 x 2 texture stretched over the 16 x 8 frame, so each texel covers a 4 x 4 block of pixels.
  Texture texture = gpu_.device.create_texture({.label = "Written In Part",
                                                .size = {4, 2, 1},
                                                .format = TextureFormat::Rgba8Unorm,
                                                .usage = TextureUsage::TextureBinding | TextureUsage::CopyDst});
  BindGroupLayout image_layout = gpu_.device.create_bind_group_layout(
      {.label = "Image Layout",
       .entries = {{.binding = 0, .visibility = ShaderStage::Fragment, .type = TextureBindingLayout{}},
                   {.binding = 1, .visibility = ShaderStage::Fragment, .type = SamplerBindingLayout{}}}});
  BindGroupLayout tint_layout = gpu_.device.create_bind_group_layout(
      {.label = "Tint Layout",
       .entries = {{.binding = 0, .visibility = ShaderStage::Fragment, .type = BufferBindingLayout{}}}});
  BindGroup image =
      gpu_.device.create_bind_group({.label = "Image",
                                     .layout = image_layout,
                                     .entries = {{.binding = 0, .resource = texture.create_view()},
                                                 {.binding = 1, .resource = gpu_.device.create_sampler()}}});
  // A zero tint, so the shader's output is exactly the sampled texel.
  const std::array<float, 4> no_tint{};
  Buffer tint_buffer =
      gpu_.device.create_buffer_init({.label = "Tint", .contents = bytes_of(no_tint), .usage = BufferUsage::Uniform});
  BindGroup tint = gpu_.device.create_bind_group(
      {.label = "Tint", .layout = tint_layout, .entries = {{.binding = 0, .resource = BufferBinding{tint_buffer}}}});
  RenderPipeline sample = pipeline(kSampleShader, {image_layout, tint_layout});
  Buffer all = vertices(-1, -1, 1, 1);
  auto draw = [&](RenderPass& pass) {
    pass.set_pipeline(sample);
    pass.set_bind_group(0, image);
    pass.set_bind_group(1, tint);
    pass.set_vertex_buffer(0, all);
    pass.draw(6);
  };

  // The full-screen quad overwrites the transparent clear, so all-zero bytes come from the
  // untouched texture itself.
  Image fresh = frame({0, 0, 0, 0}, draw);
  EXPECT_EQ(fresh.rgba, std::vector<std::uint8_t>(fresh.rgba.size(), 0));

  // Texels (1, 0) and (2, 0), then (1, 1) and (2, 1), rows 12 bytes apart, after 4 bytes of offset.
  const std::uint8_t data[] = {9,  9,   9,   9,                                   //
                               10, 20,  30,  40,  50,  60,  70,  80, 9, 9, 9, 9,  //
                               90, 100, 110, 120, 130, 140, 150, 160};
  // Offset 4 skips the first four 9s; row 0 then takes bytes 4..11 for texels (1, 0) and (2, 0),
  // the next four 9s are padding, and row 1 starts at 4 + 12 = 16 for texels (1, 1) and (2, 1).
  // rows_per_image may stay empty for a single layer.
  gpu_.queue.write_texture({.texture = texture, .mip_level = 0, .origin = {1, 0, 0}}, std::as_bytes(std::span(data)),
                           {.offset = 4, .bytes_per_row = 12, .rows_per_image = {}}, {2, 2, 1});
  Image written = frame({0, 0, 0, 0}, draw);
  // Columns 0 and 3 were never written and must stay transparent black; pixel (x, y) shows
  // texels[y / 4][x / 4], e.g. pixel (5, 6) shows texel (1, 1) = {90, 100, 110, 120}.
  const Rgba texels[2][4] = {{{0, 0, 0, 0}, {10, 20, 30, 40}, {50, 60, 70, 80}, {0, 0, 0, 0}},
                             {{0, 0, 0, 0}, {90, 100, 110, 120}, {130, 140, 150, 160}, {0, 0, 0, 0}}};
  for (std::uint32_t y = 0; y < kHeight; ++y)
    for (std::uint32_t x = 0; x < kWidth; ++x) ASSERT_EQ(written.at(x, y), texels[y / 4][x / 4]) << x << ", " << y;
  EXPECT_THAT(errors(), testing::IsEmpty());
}

// Misuse is reported with what went wrong; an encoder that had an error
// gives a command buffer the queue refuses.
TEST_F(GpuTest, MisuseIsReported) {
  BindGroupLayout copy_layout = gpu_.device.create_bind_group_layout(
      {.label = "Copy Layout",
       .entries = {{.binding = 0, .visibility = ShaderStage::Fragment, .type = TextureBindingLayout{false}}}});
  BindGroupLayout uniform_layout = gpu_.device.create_bind_group_layout(
      {.label = "Uniform Layout",
       .entries = {{.binding = 0, .visibility = ShaderStage::Fragment, .type = BufferBindingLayout{}}}});
  // Sixteen bytes, smaller than a six-vertex draw needs and than the 32-byte write below, so the
  // same buffer serves several cases.
  Buffer small = gpu_.device.create_buffer(
      {.label = "Small", .size = 16, .usage = BufferUsage::Uniform | BufferUsage::Vertex | BufferUsage::CopyDst});
  BindGroup uniform_group =
      gpu_.device.create_bind_group({.label = "Uniform Group",
                                     .layout = uniform_layout,
                                     .entries = {{.binding = 0, .resource = BufferBinding{small}}}});
  // The position pipeline has no bind groups; the copy pipeline needs a texture in group 0 and is
  // given a uniform group to provoke a mismatch.
  RenderPipeline position = pipeline(kPositionShader);
  RenderPipeline copy = pipeline(kCopyShader, {copy_layout});
  // Wraps a recorder into a case that draws into a fresh surface texture; the returned lambda
  // copies `record` because the argument is a temporary that is gone by the time the case runs.
  auto in_pass = [&](const std::function<void(RenderPass&)>& record) {
    return [&, record] {
      // The surface texture is dropped unpresented when the case returns, which frees the surface
      // for the next case.
      auto surface_texture = gpu_.surface.get_current_texture();
      ASSERT_TRUE(surface_texture.ok());
      pass(surface_texture->texture().create_view(), {}, record);
    };
  };
  struct Case {
    const char* name;
    std::function<void()> misuse;
    std::vector<std::string> messages;
  };
  // Each case lists its messages in the order reported; a pass error also makes the finished
  // command buffer invalid, so those cases expect a second message from submit. Cases that never
  // submit expect only their own message.
  const Case cases[] = {
      {"draw without pipeline",
       in_pass([](RenderPass& pass) { pass.draw(3); }),
       {"\"Test Pass\" in CommandEncoder \"Test Encoder\": draw: no pipeline is set",
        "Queue::submit: CommandBuffer \"Test Encoder\" is invalid"}},
      {"bind group of another layout",
       in_pass([&](RenderPass& pass) {
         pass.set_pipeline(copy);
         pass.set_bind_group(0, uniform_group);
         // A temporary buffer is created inside the recorder; no error is expected from it, only
         // from the mismatched group.
         pass.set_vertex_buffer(0, vertices(-1, -1, 1, 1));
         pass.draw(6);
       }),
       {"BindGroup \"Uniform Group\" at index 0 does not match BindGroupLayout \"Copy Layout\"", "is invalid"}},
      {"vertex buffer too short",
       in_pass([&](RenderPass& pass) {
         pass.set_pipeline(position);
         pass.set_vertex_buffer(0, small);
         // The draw reads 6 vertices of 16 bytes, 96 in all, from a 16-byte buffer.
         pass.draw(6);
       }),
       {"vertex buffer 0 holds 16 bytes, the draw reads 96", "is invalid"}},
      {"submit on another thread",
       [&] {
         // An empty but valid command buffer, so the only error is the thread it is submitted
         // from.
         CommandBuffer empty = gpu_.device.create_command_encoder().finish();
         std::thread([&] { gpu_.queue.submit(empty); }).join();
       },
       {"Queue::submit: only the drawing thread submits"}},
      {"write past the end",
       [&] {
         const std::uint32_t words[8] = {};
         // Eight 4-byte words are 32 bytes, which do not fit into the 16-byte buffer at offset 0.
         gpu_.queue.write_buffer(small, 0, std::as_bytes(std::span(words)));
       },
       {"Queue::write_buffer to Buffer \"Small\": 32 bytes at 0 do not fit into 16 bytes"}},
      {"texture of no size",
       [&] {
         // A side of 0 lies outside the allowed range of 1 to 8192.
         gpu_.device.create_texture({.label = "Empty", .size = {0, 4, 1}, .usage = TextureUsage::TextureBinding});
       },
       {"Texture \"Empty\": 0 x 4 is not a size from 1 to 8192 a side"}},
      {"texture binding of a texture that is none",
       [&] {
         Texture target = gpu_.device.create_texture(
             {.label = "Target Only", .size = {4, 4, 1}, .usage = TextureUsage::RenderAttachment});
         gpu_.device.create_bind_group(
             {.label = "Bad", .layout = copy_layout, .entries = {{.binding = 0, .resource = target.create_view()}}});
       },
       {"BindGroup \"Bad\", binding 0: Texture \"Target Only\" is not usable as a texture binding"}},
      {"draw rectangle outside the attachment",
       [&] {
         auto surface_texture = gpu_.surface.get_current_texture();
         ASSERT_TRUE(surface_texture.ok());
         CommandEncoder encoder = gpu_.device.create_command_encoder({.label = "Test Encoder"});
         // x 10 plus width 7 reaches 17, past the 16-pixel attachment; the encoder is never
         // finished, so no submit error follows.
         encoder.begin_render_pass({.label = "Test Pass",
                                    .color_attachments = {{.view = surface_texture->texture().create_view()}},
                                    .draw_rects = {{10, 0, 7, 8}}});
       },
       {"\"Test Pass\" in CommandEncoder \"Test Encoder\": the draw rectangle 7 x 8 at (10, 0) lies outside 16 x 8"}},
      {"scissor outside the attachment",
       in_pass([](RenderPass& pass) { pass.set_scissor_rect(0, 4, 16, 5); }),
       {"set_scissor_rect: 16 x 5 at (0, 4) lies outside 16 x 8", "is invalid"}},
      {"copies that cannot be",
       [&] {
         auto texture = [&](const char* label, TextureFormat format, TextureUsage usage) {
           return gpu_.device.create_texture({.label = label, .size = {4, 4, 1}, .format = format, .usage = usage});
         };
         Texture source = texture("Source", TextureFormat::Rgba8Unorm, TextureUsage::CopySrc);
         Texture bgra = texture("Bgra", TextureFormat::Bgra8Unorm, TextureUsage::CopyDst);
         Texture unusable = texture("Unusable", TextureFormat::Rgba8Unorm, TextureUsage::TextureBinding);
         Texture target = texture("Target", TextureFormat::Rgba8Unorm, TextureUsage::CopyDst);
         auto copy = [&](const Texture& from, const Texture& to, Origin3D at, Extent3D size) {
           CommandEncoder encoder = gpu_.device.create_command_encoder({.label = "Copy Encoder"});
           encoder.copy_texture_to_texture({.texture = from}, {.texture = to, .origin = at}, size);
         };
         // Three separate encoders, one per copy, each with one reported error: format mismatch, a
         // source without CopySrc, and x 2 plus width 3 reaching 5 in a 4-wide target.
         copy(source, bgra, {}, {4, 4, 1});
         copy(unusable, target, {}, {4, 4, 1});
         copy(source, target, {2, 0, 0}, {3, 4, 1});
       },
       {"Texture \"Source\" is Rgba8Unorm, Texture \"Bgra\" is Bgra8Unorm",
        "Texture \"Unusable\" is not usable as a copy source",
        "3 x 4 x 1 at (2, 0, 0) does not fit into Texture \"Target\" of 4 x 4"}},
      {"presented rectangle outside the texture",
       [&] {
         const ScissorRect outside[] = {{0, 0, 17, 1}};
         // Width 17 exceeds the 16-pixel texture; the texture is presented through a temporary and
         // not reused.
         gpu_.surface.get_current_texture()->present_rects(outside);
       },
       {"SurfaceTexture::present_rects: 17 x 1 at (0, 0) lies outside 16 x 8"}},
      {"shader that does not compile",
       [&] { pipeline("#version 330 core\nvoid vs_main() { nonsense; }\n"); },
       {"RenderPipeline \"Test Pipeline\": the vertex stage of ShaderModule \"Test Shader\" does not compile"}},
      {"shader binding the layout lacks",
       [&] { pipeline(kCopyShader); },
       {"RenderPipeline \"Test Pipeline\": the shader binds source at (0, 0), the layout has nothing there"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only errors reported during this case count; earlier ones are cut away before comparing.
    std::size_t before = errors().size();
    c.misuse();
    std::vector<std::string> reported = errors();
    reported.erase(reported.begin(), reported.begin() + std::ptrdiff_t(before));
    // Counts must match exactly, so extra or missing follow-up errors fail the case.
    ASSERT_EQ(reported.size(), c.messages.size()) << testing::PrintToString(reported);
    // Matching by substring in order, so the expected texts may be shortened, as with "is
    // invalid".
    for (std::size_t i = 0; i < reported.size(); ++i) EXPECT_THAT(reported[i], HasSubstr(c.messages[i]));
  }
}

// Uploads on llvmpipe finish before the call returns, so pixels cannot show
// a missing fence: the drawing context's list of fences to wait on does.
TEST_F(GpuTest, WorkerUploadsAreFencedForTheDrawingContext) {
  // Reaches the device's inner state to count pending fences, which the device's mutex guards.
  auto& device = *detail::Access::state(gpu_.device);
  auto fences = [&] {
    std::lock_guard lock(device.mutex);
    return device.fences.size();
  };
  Texture texture;
  // Creation and upload on a worker thread each leave a fence that the drawing context must wait
  // on; the pixel data is irrelevant.
  std::thread([&] {
    texture = gpu_.device.create_texture(
        {.label = "Worker", .size = {2, 2, 1}, .usage = TextureUsage::TextureBinding | TextureUsage::CopyDst});
    const std::uint8_t pixels[16] = {};
    gpu_.queue.write_texture({.texture = texture}, std::as_bytes(std::span(pixels)), {.bytes_per_row = 8}, {2, 2, 1});
  }).join();
  // Two calls on the worker, two fences waiting.
  EXPECT_EQ(fences(), 2u);
  // The drawing thread's next GL work waits on them first.
  gpu_.device.create_sampler();
  EXPECT_EQ(fences(), 0u);
  EXPECT_THAT(errors(), testing::IsEmpty());
}

// A context made ahead on one thread waits with the device, current
// nowhere, until a worker on another thread takes it for its uploads; the
// worker gives it back as it ends.
TEST_F(GpuTest, AWorkerContextMadeAheadServesTheNextWorker) {
  // Inspects the device's list of idle worker contexts under the device mutex.
  auto& device = *detail::Access::state(gpu_.device);
  auto idle = [&] {
    std::lock_guard lock(device.mutex);
    return device.idle_workers.size();
  };
  // Whether a context made ahead is kept depends on the primary context: 1 when it can move
  // between threads, 0 otherwise.
  const std::size_t kept = device.primary.context->moves_between_threads() ? 1 : 0;
  // The context is made on a thread that ends at once, so it waits idle with the device instead of
  // staying with that thread.
  std::thread([&] { gpu_.device.prepare_worker_context(); }).join();
  EXPECT_EQ(idle(), kept);
  // Starts at an impossible count so that the later check fails if the worker never records its
  // value.
  std::size_t idle_while_uploading = 99;
  Texture texture;
  std::thread([&] {
    texture = gpu_.device.create_texture(
        {.label = "Worker", .size = {2, 2, 1}, .usage = TextureUsage::TextureBinding | TextureUsage::CopyDst});
    std::uint8_t pixels[16];
    std::fill(std::begin(pixels), std::end(pixels), std::uint8_t{0x5a});
    gpu_.queue.write_texture({.texture = texture}, std::as_bytes(std::span(pixels)), {.bytes_per_row = 8}, {2, 2, 1});
    // While this thread holds the prepared context for its uploads, none is left idle.
    idle_while_uploading = idle();
    // Hands this thread's context back before the thread ends, so the idle count returns to what
    // it was.
    release_worker_contexts();
  }).join();
  EXPECT_EQ(idle_while_uploading, 0u);
  EXPECT_EQ(idle(), kept);
  EXPECT_THAT(errors(), testing::IsEmpty());
}

// Programs kept in memory, their loads and stores counted.
class MemoryProgramCache final : public ProgramCache {
 public:
  // Every call counts as a load, misses included; a hit returns a copy of the kept bytes.
  std::optional<std::vector<std::byte>> load(std::string_view key) override {
    std::lock_guard lock(mutex);
    ++loads;
    auto found = values.find(std::string(key));
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  // Overwrites any earlier value for the key, so repeated stores keep one entry per key.
  void store(std::string_view key, std::span<const std::byte> value) override {
    std::lock_guard lock(mutex);
    ++stores;
    values[std::string(key)] = std::vector<std::byte>(value.begin(), value.end());
  }

  // Guards the map and both counters, which the device may call into from more than one thread.
  std::mutex mutex;
  std::map<std::string, std::vector<std::byte>> values;
  // The test resets both counters before each draw and checks them after.
  int loads = 0;
  int stores = 0;
};

// Each device is a new one, as in the process after: its pipeline takes the
// program the cache holds where the driver takes it, links it otherwise
// and keeps it, and draws the same either way.
TEST(ProgramCacheTest, PipelinesTakeTheirProgramsFromTheCacheOrLinkAndKeepThem) {
  auto cache = std::make_shared<MemoryProgramCache>();
  // Each call builds a whole new HeadlessGpu, so nothing but the shared cache links one draw to
  // the next; it returns nullopt when creation fails or the pipeline reports an error, which must
  // then be exactly one "does not compile".
  auto draw = [&](const DeviceDescriptor& descriptor, std::string_view source) -> std::optional<Image> {
    auto gpu = HeadlessGpu::create({kWidth, kHeight}, descriptor);
    EXPECT_TRUE(gpu.ok()) << gpu.error().message;
    if (!gpu.ok()) return std::nullopt;
    std::vector<std::string> errors;
    // A plain local list suffices here because this draw runs on one thread.
    gpu->device.on_uncaptured_error([&](std::string_view message) { errors.emplace_back(message); });
    ShaderModule module = gpu->device.create_shader_module({.label = "Test Shader", .source = source});
    RenderPipeline pipeline = gpu->device.create_render_pipeline({
        .label = "Test Pipeline",
        .layout = gpu->device.create_pipeline_layout({.label = "Test Layout", .bind_group_layouts = {}}),
        .vertex = {.module = module, .entry_point = "vs_main", .buffers = {vertex_layout()}},
        .primitive = {},
        .multisample = {},
        .fragment = FragmentState{.module = module, .entry_point = "fs_main", .targets = {{.format = TextureFormat::Rgba8Unorm}}},
    });
    if (!errors.empty()) {
      EXPECT_THAT(errors, testing::ElementsAre(HasSubstr("does not compile")));
      return std::nullopt;
    }
    auto quad = rectangle(-1, -1, 1, 1);
    Buffer vertices = gpu->device.create_buffer_init(
        {.label = "Test Vertices", .contents = std::as_bytes(std::span(quad)), .usage = BufferUsage::Vertex});
    auto surface_texture = gpu->surface.get_current_texture();
    EXPECT_TRUE(surface_texture.ok());
    CommandEncoder encoder = gpu->device.create_command_encoder({.label = "Test Encoder"});
    RenderPass pass = encoder.begin_render_pass(
        {.label = "Test Pass",
         .color_attachments = {{.view = surface_texture->texture().create_view(), .load_op = LoadOp::Clear}}});
    pass.set_pipeline(pipeline);
    pass.set_vertex_buffer(0, vertices);
    pass.draw(6);
    pass.end();
    gpu->queue.submit(encoder.finish());
    surface_texture->present();
    return gpu->read_frame();
  };
  // Without a cache this is the reference image the cached runs must match; pixel (5, 3) reads {5,
  // 3, 0, 255}.
  const std::optional<Image> linked = draw({}, kPositionShader);
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->at(5, 3), (Rgba{5, 3, 0, 255}));

  // Overwrites every kept value with `size` copies of one byte, leaving the key in place so the
  // next load still finds it.
  auto spoil = [](std::size_t size) {
    return [size](MemoryProgramCache& kept) {
      for (auto& [key, value] : kept.values) value.assign(size, std::byte{0x5a});
    };
  };
  struct Case {
    const char* what;
    std::function<void(MemoryProgramCache&)> before;
    int stores;
  };
  // The cases run in order on the same cache: the first leaves a program that the second loads;
  // the two spoiled values are loaded, rejected, relinked and stored again, so the stores are 1,
  // 0, 1, 1.
  const Case cases[] = {
      {"nothing kept yet", [](MemoryProgramCache&) {}, 1},
      {"the program kept", [](MemoryProgramCache&) {}, 0},
      {"a value the driver refuses", spoil(4096), 1},
      {"a value too short to hold a format", spoil(2), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The cache is prepared first and the counters reset afterwards, so only the draw's own loads
    // and stores are counted.
    c.before(*cache);
    cache->loads = cache->stores = 0;
    const std::optional<Image> image = draw({.program_cache = cache}, kPositionShader);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->rgba, linked->rgba);
    // No loads means the driver offers no program binaries, and the rest of the test is skipped.
    if (cache->loads == 0) GTEST_SKIP() << "the driver gives no program binaries";
    EXPECT_EQ(cache->loads, 1);
    EXPECT_EQ(cache->stores, c.stores);
    // All cases store under the same key, so the map never grows past one entry.
    EXPECT_EQ(cache->values.size(), 1u);
  }

  // Stages that do not compile say so as without a cache, and nothing is kept.
  cache->values.clear();
  cache->stores = 0;
  std::string broken(kPositionShader);
  // Replaces the 12 characters "color = vec4", which occur only in the fragment stage, so that
  // stage fails to compile while the vertex stage still does.
  broken.replace(broken.find("color = vec4"), 12, "color = vec5");
  EXPECT_FALSE(draw({.program_cache = cache}, broken));
  // A failed compile must not put anything into the cache.
  EXPECT_EQ(cache->stores, 0);
}

// The headless display ends with its last context (its driver threads and
// memory go) and starts again for the next one, which draws as the first did.
TEST(HeadlessGpuTest, DrawsAgainAfterTheLastContextEnded) {
  // Each round's GPU is destroyed at the end of its iteration, so the second round starts after
  // the last context has ended.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto gpu = HeadlessGpu::create({kWidth, kHeight});
    ASSERT_TRUE(gpu.ok()) << gpu.error().message;
    auto surface_texture = gpu->surface.get_current_texture();
    ASSERT_TRUE(surface_texture.ok()) << surface_texture.error().message;
    CommandEncoder encoder = gpu->device.create_command_encoder({.label = "Test Encoder"});
    encoder
        .begin_render_pass({.label = "Test Pass",
                            .color_attachments = {{.view = surface_texture->texture().create_view(),
                                                   .load_op = LoadOp::Clear,
                                                   .clear_value = {0, 1, 0, 1}}}})
        .end();
    gpu->queue.submit(encoder.finish());
    surface_texture->present();
    const Image frame = gpu->read_frame();
    // 16 x 8 pixels of 4 bytes is 512 bytes; the first pixel must carry the green clear.
    ASSERT_EQ(frame.rgba.size(), std::size_t(kWidth) * kHeight * 4);
    EXPECT_EQ(std::vector<std::uint8_t>(frame.rgba.begin(), frame.rgba.begin() + 4),
              (std::vector<std::uint8_t>{0, 255, 0, 255}));
  }
}

}  // namespace
}  // namespace quorvella::gpu
