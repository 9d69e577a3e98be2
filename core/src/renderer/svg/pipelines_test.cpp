/*
 * Checks the pipelines by drawing with them on a test GPU and reading the frames back. The tests
 * cover layer_quad's geometry, the static pipeline's pixel-for-pixel layers and premultiplied
 * blend, the dynamic pipeline's turn, the fade's mix of two rectangles, the crossfade's return of
 * the old frame, the dim pass and its factor, sRGB targets, and textures made on worker threads.
 * Each fixture test first calls start(width, height), then draws with pipelines_, gpu_ and
 * ClockGpuTest's frame, clear_pass, texture and uniform helpers. Expected pixels are worked out
 * from the texels with the premultiplied blend formula and compared exactly or within 1.
 */
#include "renderer/svg/pipelines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <thread>

#include "renderer/gpu.h"
#include "tests/support/clock_gpu.h"

namespace quorvella {
namespace {

// Row-major, four bytes per texel: texel (2, 1) of an 8-wide pixmap starts at byte (1 * 8 + 2) * 4
// = 40.
Pixmap pixmap(std::uint32_t width, std::uint32_t height,
              const std::function<Rgba(std::uint32_t, std::uint32_t)>& texel) {
  Pixmap image(width, height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      Rgba value = texel(x, y);
      std::copy(value.begin(), value.end(), &image.data[(std::size_t(y) * width + x) * 4]);
    }
  return image;
}

class PipelinesTest : public ClockGpuTest {
 protected:
  // The static pipeline drawing the textures over the Vertex Buffer's quad, as the clock pass draws layers.
  void draw_layers(gpu::RenderPass& pass, const std::vector<const GpuTexture*>& layers) {
    // Draws through whatever quad the Vertex Buffer holds, so after a test calls write_layer_quad,
    // every later layer lands where that quad says.
    pass.set_vertex_buffer(0, pipelines_->vertex_buffer);
    pass.set_index_buffer(pipelines_->index_buffer, gpu::IndexFormat::Uint16);
    pass.set_pipeline(pipelines_->static_pipeline);
    for (const GpuTexture* layer : layers) {
      pass.set_bind_group(0, layer->bind_group);
      // Six indices of kQuadIndices: two triangles per layer.
      pass.draw_indexed(6, 1, 0, 0, 0);
    }
  }

  // A frame of the layers drawn over `clear`.
  gpu::Image layers_frame(gpu::Color clear, const std::vector<const GpuTexture*>& layers) {
    return frame([&](gpu::CommandEncoder& encoder, const gpu::TextureView& target) {
      gpu::RenderPass pass = clear_pass(encoder, target, clear);
      draw_layers(pass, layers);
    });
  }
};

TEST(LayerQuad, CentredRectangleOfTheLayerSize) {
  struct Case {
    std::uint32_t width, height, window_width, window_height;
    float sx, sy;
  };
  // 1080 of 1920 gives 0.5625. The all-zero case expects 0 / 1 = 0, a quad collapsed at the
  // centre.
  const Case cases[] = {
      {800, 600, 800, 600, 1, 1}, {400, 600, 800, 600, 0.5f, 1}, {1080, 1080, 1920, 1080, 0.5625f, 1},
      {10, 5, 0, 10, 10, 0.5f},  // a zero side is taken as 1
      {0, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    Quad quad = layer_quad(c.width, c.height, c.window_width, c.window_height);
    Quad want = {{{{-c.sx, -c.sy, 0}, {0, 1}},
                  {{c.sx, -c.sy, 0}, {1, 1}},
                  {{c.sx, c.sy, 0}, {1, 0}},
                  {{-c.sx, c.sy, 0}, {0, 0}}}};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(quad[i].position, want[i].position) << c.width << "x" << c.height << " vertex " << i;
      EXPECT_EQ(quad[i].tex_coords, want[i].tex_coords);
    }
  }
}

// Layers stand centred in the window at their pixel size, their texels unchanged.
TEST_F(PipelinesTest, LayerQuadShowsTheTexturePixelForPixel) {
  // A 32 x 16 layer in a 64 x 32 window gives sx = sy = 0.5, so it covers pixels 16 to 47 across
  // and 8 to 23 down, with the blue clear {0, 0, 255, 255} around it.
  start(64, 32);
  Pixmap layer = pixmap(32, 16, [](std::uint32_t x, std::uint32_t y) {
    return Rgba{std::uint8_t(x * 8), std::uint8_t(y * 16), 77, 255};
  });
  GpuTexture texture = this->texture(layer);
  EXPECT_EQ(texture.texture.label(), "Layer");
  EXPECT_EQ(texture.texture.format(), gpu::TextureFormat::Rgba8Unorm);
  EXPECT_EQ(texture.bind_group.label(), "texture_bind_group");

  write_layer_quad(gpu_.queue, *pipelines_, 32, 16, 64, 32);
  gpu::Image image = layers_frame({0, 0, 1, 1}, {&texture});
  for (std::uint32_t y = 0; y < 32; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) {
      bool inside = x >= 16 && x < 48 && y >= 8 && y < 24;
      Rgba want = inside ? texel_of(layer, x - 16, y - 8) : Rgba{0, 0, 255, 255};
      // Exact equality holds because each opaque texel maps onto one pixel over nothing to blend
      // with.
      ASSERT_EQ(image.at(x, y), want) << x << ", " << y;
    }
}

// Source x 1 + destination x (1 - source alpha), exactly as premultiplied colour demands.
TEST_F(PipelinesTest, StaticPipelineBlendsPremultipliedColourExactly) {
  start(8, 2);
  // Opaque, so every result keeps alpha 255: a + 255 * (255 - a) / 255 = 255 for any top alpha a.
  const Rgba background{200, 100, 50, 255};
  const std::array<Rgba, 8> overlay = {{{128, 0, 0, 128},
                                        {100, 60, 20, 128},
                                        {0, 0, 0, 0},
                                        {255, 255, 255, 255},
                                        {127, 64, 0, 127},
                                        {1, 1, 1, 1},
                                        {254, 0, 100, 254},
                                        {30, 90, 60, 200}}};
  // A 1 x 1 texture stretched over the quad puts the same background under every pixel, so both
  // rows expect the same values.
  GpuTexture bottom = texture(pixmap(1, 1, [&](auto, auto) { return background; }));
  GpuTexture top = texture(pixmap(8, 1, [&](std::uint32_t x, auto) { return overlay[x]; }));
  gpu::Image image = layers_frame({0, 1, 0, 1}, {&bottom, &top});
  for (std::uint32_t x = 0; x < 8; ++x) {
    // First texel: red 128 + 200 * 127 / 255, about 227.6, so 228; green 100 * 127 / 255, about
    // 49.8, so 50; blue 50 * 127 / 255, about 24.9, so 25.
    Rgba want;
    for (int c = 0; c < 4; ++c)
      want[c] = std::uint8_t(std::lround(overlay[x][c] + background[c] * (255.0 - overlay[x][3]) / 255.0));
    EXPECT_EQ(image.at(x, 0), want) << "texel " << x;
    EXPECT_EQ(image.at(x, 1), want) << "texel " << x;
  }
}

// A texture twice as wide as high, turned by 90 degrees about its centre:
// turned in square pixels, so not sheared, and what comes in from outside
// the texture is transparent.
TEST_F(PipelinesTest, DynamicPipelineTurnsWithoutShear) {
  start(64, 32);
  Pixmap group = pixmap(64, 32, [](std::uint32_t x, std::uint32_t y) {
    return Rgba{std::uint8_t(x * 4), std::uint8_t(y * 8), 0, 255};
  });
  GpuTexture texture = this->texture(group);
  const float c = 0, s = 1;  // 90 degrees
  // Columns (c, s, 0, 0) and (-s, c, 0, 0) make the quarter turn. The pivot (0.5, 0.5) is the
  // texture's centre, and z = 2 is its width over height.
  TransformUniform transform{.matrix = {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, .pivot = {0.5f, 0.5f, 2, 0}};
  gpu::Buffer buffer = uniform(transform, "Test Transform Buffer");
  gpu::BindGroup transform_group =
      gpu_.device.create_bind_group({.label = "Test Transform Bind Group",
                                     .layout = pipelines_->transform_layout,
                                     .entries = {{.binding = 0, .resource = gpu::BufferBinding{.buffer = buffer}}}});
  // The transform entry has a dynamic offset, so set_bind_group needs exactly one offset for it.
  const std::uint32_t no_offset[] = {0};

  gpu::Image image = frame([&](gpu::CommandEncoder& encoder, const gpu::TextureView& target) {
    gpu::RenderPass pass = clear_pass(encoder, target, {0, 0, 1, 1});
    pass.set_vertex_buffer(0, pipelines_->vertex_buffer);
    pass.set_index_buffer(pipelines_->index_buffer, gpu::IndexFormat::Uint16);
    pass.set_pipeline(pipelines_->dynamic_pipeline);
    pass.set_bind_group(0, texture.bind_group);
    pass.set_bind_group(1, transform_group, no_offset);
    pass.draw_indexed(6);
  });
  for (std::uint32_t y = 0; y < 32; ++y)
    for (std::uint32_t x = 0; x < 64; ++x) {
      // Pixel (x, y) shows texel (y + 16, 47 - x): a quarter turn of the centre square.
      bool inside = x >= 16 && x < 48;
      // For example pixel (16, 0) shows texel (16, 31), and pixel (47, 31) shows texel (47, 0).
      // Columns outside 16 to 47 keep the blue clear, so texels turned in from beyond the texture
      // add nothing.
      Rgba want = inside ? texel_of(group, y + 16, 47 - x) : Rgba{0, 0, 255, 255};
      ASSERT_TRUE(near(image.at(x, y), want, 1)) << x << ", " << y;
    }
}

// Each digit in its own rectangle; inside one rectangle only, that digit's
// texel scaled by its share; both mixed where they overlap.
TEST_F(PipelinesTest, FadeMixesTheTwoRectangles) {
  start(24, 16);
  const FadePipeline& fade = pipelines_->fade_pipeline;
  Pixmap from = pixmap(8, 8, [](std::uint32_t x, std::uint32_t y) {
    return Rgba{200, std::uint8_t(x * 16), std::uint8_t(y * 16), 254};
  });
  Pixmap to = pixmap(8, 8, [](std::uint32_t x, std::uint32_t y) {
    return Rgba{std::uint8_t(x * 8), 100, std::uint8_t(y * 8), 128};
  });
  GpuTexture from_texture = texture(from);
  GpuTexture to_texture = texture(to);
  // Binding 0 is the "from" digit, 1 the "to" digit and 2 the Nearest sampler, matching the Fade
  // Digits Layout.
  gpu::BindGroup pair = gpu_.device.create_bind_group({.label = "Test Fade 1 to 2",
                                                       .layout = fade.digits_layout,
                                                       .entries = {{.binding = 0, .resource = from_texture.view},
                                                                   {.binding = 1, .resource = to_texture.view},
                                                                   {.binding = 2, .resource = fade.sampler}}});
  // The fade gets its own window-filling quad, so the result does not depend on what the shared
  // Vertex Buffer holds.
  gpu::Buffer quad = gpu_.device.create_buffer_init(
      {.label = "Test Fade Vertices", .contents = gpu::bytes_of(kWindowQuad), .usage = gpu::BufferUsage::Vertex});
  const std::uint32_t no_offset[] = {0};

  for (float progress : {0.0f, 0.5f, 1.0f}) {
    SCOPED_TRACE(progress);
    FadeUniform values{.from_rect = {4, 4, 8, 8}, .to_rect = {8, 6, 8, 8}, .progress = progress, .padding = {}};
    gpu::Buffer buffer = uniform(values, "Test Fade Uniform");
    gpu::BindGroup uniform_group =
        gpu_.device.create_bind_group({.label = "Test Fade",
                                       .layout = fade.uniform_layout,
                                       .entries = {{.binding = 0, .resource = gpu::BufferBinding{.buffer = buffer}}}});
    gpu::Image image = frame([&](gpu::CommandEncoder& encoder, const gpu::TextureView& target) {
      gpu::RenderPass pass = clear_pass(encoder, target, {0, 0, 0, 0});
      pass.set_index_buffer(pipelines_->index_buffer, gpu::IndexFormat::Uint16);
      pass.set_pipeline(fade.pipeline);
      pass.set_vertex_buffer(0, quad);
      pass.set_bind_group(0, pair);
      pass.set_bind_group(1, uniform_group, no_offset);
      pass.draw_indexed(6);
    });
    for (std::uint32_t y = 0; y < 16; ++y)
      for (std::uint32_t x = 0; x < 24; ++x) {
        bool in_from = x >= 4 && x < 12 && y >= 4 && y < 12;
        bool in_to = x >= 8 && x < 16 && y >= 6 && y < 14;
        Rgba f = in_from ? texel_of(from, x - 4, y - 4) : Rgba{};
        Rgba t = in_to ? texel_of(to, x - 8, y - 6) : Rgba{};
        Rgba want;
        // At progress 0.5 pixel (8, 6) lies in both rectangles: from texel (4, 2) {200, 64, 32,
        // 254} and to texel (0, 0) {0, 100, 0, 128} give {100, 82, 16, 191}. Outside both, the
        // transparent clear leaves 0.
        for (int c = 0; c < 4; ++c) want[c] = std::uint8_t(std::lround(f[c] * (1 - progress) + t[c] * progress));
        ASSERT_TRUE(near(image.at(x, y), want, 0)) << x << ", " << y;
      }
  }
}

// The old frame, drawn into its texture, comes back texel for pixel: all of
// it at opacity 1, none at 0.
TEST_F(PipelinesTest, CrossfadeLaysTheOldFrameOver) {
  start(16, 8);
  GpuTexture old_picture = texture(pixmap(16, 8, [](std::uint32_t x, std::uint32_t y) {
    return Rgba{std::uint8_t(x * 16), std::uint8_t(y * 32), 90, 255};
  }));
  GpuTexture new_picture = texture(pixmap(16, 8, [](std::uint32_t x, std::uint32_t y) {
    return Rgba{40, std::uint8_t(y * 16), std::uint8_t(x * 8), 255};
  }));
  gpu::Image old_frame = layers_frame({0, 0, 0, 1}, {&old_picture});
  gpu::Image new_frame = layers_frame({0, 0, 0, 1}, {&new_picture});
  ASSERT_NE(old_frame.rgba, new_frame.rgba);

  CrossfadePipeline crossfade = create_crossfade_pipeline(gpu_.device, format());
  // In the surface format, and both a render attachment, to be drawn into, and a texture binding,
  // to be read by the crossfade.
  gpu::Texture old_texture =
      gpu_.device.create_texture({.label = "Crossfade Old Frame",
                                  .size = {16, 8, 1},
                                  .mip_level_count = 1,
                                  .format = format(),
                                  .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment});
  gpu::TextureView old_view = old_texture.create_view();
  // 16 bytes, the size of OpacityUniform; CopyDst lets each opacity be written into it.
  gpu::Buffer opacity_buffer = gpu_.device.create_buffer(
      {.label = "Crossfade Opacity", .size = 16, .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  gpu::BindGroup group = gpu_.device.create_bind_group(
      {.label = "Crossfade Bind Group",
       .layout = crossfade.layout,
       .entries = {{.binding = 0, .resource = old_view},
                   {.binding = 1, .resource = gpu::BufferBinding{.buffer = opacity_buffer}}}});

  for (float opacity : {1.0f, 0.0f}) {
    SCOPED_TRACE(opacity);
    gpu::Image image = frame([&](gpu::CommandEncoder& encoder, const gpu::TextureView& target) {
      {
        gpu::RenderPass pass = clear_pass(encoder, target, {0, 0, 0, 1});
        draw_layers(pass, {&new_picture});
      }
      {
        // The old picture is drawn into its texture again in each round, inside the same encoder,
        // before the crossfade reads it.
        gpu::RenderPass pass = clear_pass(encoder, old_view, {0, 0, 0, 1});
        draw_layers(pass, {&old_picture});
      }
      // All four components carry the same opacity.
      gpu_.queue.write_buffer(opacity_buffer, 0, gpu::bytes_of(OpacityUniform{{opacity, opacity, opacity, opacity}}));
      // Load keeps the new frame underneath, and draw(3) covers it from vertex indices, with no
      // vertex buffer.
      gpu::RenderPass pass = encoder.begin_render_pass(
          {.label = "Crossfade Render Pass",
           .color_attachments = {{.view = target, .load_op = gpu::LoadOp::Load, .clear_value = {}}}});
      pass.set_pipeline(crossfade.pipeline);
      pass.set_bind_group(0, group);
      pass.draw(3);
    });
    // Byte equality: opacity 1 must give exactly the old frame, and 0 exactly the new one.
    EXPECT_EQ(image.rgba, opacity == 1 ? old_frame.rgba : new_frame.rgba);
  }
}

TEST_F(PipelinesTest, DimPassDarkensColourAndKeepsAlpha) {
  start(4, 2);
  // The test format is not sRGB, so the factor equals the brightness.
  DimPipeline dim = create_dim_pipeline(gpu_.device, format());
  EXPECT_FALSE(dim.srgb);
  struct Case {
    float brightness;
    Rgba want;
  };
  // At 0.5, 200, 100 and 50 become 100, 50 and 25, with alpha 128 kept. At -1 the factor is
  // clamped to 0, giving black. At 1 and 2 no pass is recorded.
  const Case cases[] = {
      {0.5f, {100, 50, 25, 128}},  {0.0f, {0, 0, 0, 128}},
      {-1.0f, {0, 0, 0, 128}},     {1.0f, {200, 100, 50, 128}},  // no pass at all
      {2.0f, {200, 100, 50, 128}},
  };
  for (const Case& c : cases) {
    gpu::Image image = frame([&](gpu::CommandEncoder& encoder, const gpu::TextureView& target) {
      // The clear pass is ended first so that the dim pass can load its result.
      clear_pass(encoder, target, {200 / 255.0, 100 / 255.0, 50 / 255.0, 128 / 255.0}).end();
      draw_dim_pass(dim, encoder, target, c.brightness);
    });
    EXPECT_EQ(image.at(0, 0), c.want) << c.brightness;
    EXPECT_EQ(image.at(3, 1), c.want) << c.brightness;
  }
}

TEST(DimBlendFactor, LinearOrSrgb) {
  EXPECT_FLOAT_EQ(dim_blend_factor(0.5f, false), 0.5f);
  // 0.5 raised to 2.2 is about 0.2176.
  EXPECT_NEAR(dim_blend_factor(0.5f, true), 0.2176f, 1e-4);
  EXPECT_EQ(dim_blend_factor(-0.5f, false), 0.0f);
  // fmax turns NaN into 0, even on the sRGB path.
  EXPECT_EQ(dim_blend_factor(std::nanf(""), true), 0.0f);
  EXPECT_EQ(dim_blend_factor(0.0f, true), 0.0f);
}

// Every pipeline takes an sRGB colour target too.
TEST_F(PipelinesTest, PipelinesTakeAnSrgbTarget) {
  start(4, 4);
  const gpu::TextureFormat srgb = gpu::TextureFormat::Rgba8UnormSrgb;
  ClockPipelines clock = create_clock_pipelines(gpu_.device, srgb);
  CrossfadePipeline crossfade = create_crossfade_pipeline(gpu_.device, srgb);
  DimPipeline dim = create_dim_pipeline(gpu_.device, srgb);
  EXPECT_TRUE(dim.srgb);
  gpu::Texture target = gpu_.device.create_texture({.label = "sRGB Target",
                                                    .size = {4, 4, 1},
                                                    .mip_level_count = 1,
                                                    .format = srgb,
                                                    .usage = gpu::TextureUsage::RenderAttachment});
  GpuTexture layer = texture(pixmap(4, 4, [](auto, auto) { return Rgba{10, 20, 30, 255}; }));
  gpu::CommandEncoder encoder = gpu_.device.create_command_encoder({.label = "Test Encoder"});
  {
    gpu::RenderPass pass = clear_pass(encoder, target.create_view(), {0, 0, 0, 1});
    pass.set_vertex_buffer(0, clock.vertex_buffer);
    pass.set_index_buffer(clock.index_buffer, gpu::IndexFormat::Uint16);
    pass.set_pipeline(clock.static_pipeline);
    pass.set_bind_group(0, layer.bind_group);
    pass.draw_indexed(6);
  }
  draw_dim_pass(dim, encoder, target.create_view(), 0.5f);
  gpu_.queue.submit(encoder.finish());
  // No pixels are read back. The test checks that draws with the sRGB pipelines record and submit,
  // and that the other pipeline handles are set.
  EXPECT_TRUE(crossfade.pipeline && clock.fade_pipeline.pipeline && clock.dynamic_pipeline);
}

// Textures made on worker threads, handed over as the clock's jobs hand
// theirs, are drawn right by the drawing thread, frame after frame, while
// the drawing thread never waits for a worker.
TEST_F(PipelinesTest, TexturesFromWorkerThreadsDrawRight) {
  start(32, 16);
  // The fixed seed makes every run draw the same pixmaps.
  std::mt19937 random(7);
  auto random_pixmap = [&random] {
    std::uint32_t seed = random();
    return pixmap(32, 16, [seed](std::uint32_t x, std::uint32_t y) {
      std::uint32_t v = (seed ^ (y * 32 + x)) * 2654435761u;
      std::uint8_t a = std::uint8_t(v >> 24);
      // Each channel is scaled by a / 255, so it never exceeds alpha. Over the transparent clear,
      // src + 0 * (1 - a) = src, so the frame must equal the bytes exactly.
      return Rgba{std::uint8_t((v & 0xff) * a / 255), std::uint8_t(((v >> 8) & 0xff) * a / 255),
                  std::uint8_t(((v >> 16) & 0xff) * a / 255), a};
    });
  };
  struct Made {
    Pixmap pixels;
    GpuTexture texture;
    gpu::Buffer vertices;  // a quad of its own, as glyphs have
  };
  const gpu::Device device = gpu_.device;
  const gpu::Queue queue = gpu_.queue;
  int checked = 0;
  for (int round = 0; round < 24; ++round) {
    std::vector<Pixmap> inputs;
    for (int i = 0; i < 3; ++i) inputs.push_back(random_pixmap());
    std::promise<std::vector<Made>> promise;
    std::future<std::vector<Made>> result = promise.get_future();
    // The thread gets its own copies of device and queue and takes the inputs and the promise;
    // once it is detached, the future is the only link back.
    std::thread([device, queue, inputs = std::move(inputs), promise = std::move(promise)]() mutable {
      std::vector<Made> made;
      for (Pixmap& pixels : inputs) {
        GpuTexture texture = create_texture(device, queue, pixels, "Worker Texture");
        gpu::Buffer vertices = device.create_buffer_init(
            {.label = "Worker Vertices", .contents = gpu::bytes_of(kWindowQuad), .usage = gpu::BufferUsage::Vertex});
        made.push_back({std::move(pixels), std::move(texture), std::move(vertices)});
      }
      // Called after the worker's last GPU call and before the results are handed over.
      gpu::release_worker_contexts();
      promise.set_value(std::move(made));
    }).detach();
    // Frames go on while the worker works.
    while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) layers_frame({1, 0, 0, 1}, {});
    std::vector<Made> made = result.get();
    // Each texture is drawn three times, to check that it stays right frame after frame.
    for (int repeat = 0; repeat < 3; ++repeat)
      for (const Made& m : made) {
        gpu::Image image = frame([&](gpu::CommandEncoder& encoder, const gpu::TextureView& target) {
          gpu::RenderPass pass = clear_pass(encoder, target, {0, 0, 0, 0});
          // With no layers, draw_layers only binds the shared buffers and the static pipeline;
          // slot 0 is then rebound to the worker's quad.
          draw_layers(pass, {});
          pass.set_vertex_buffer(0, m.vertices);
          pass.set_bind_group(0, m.texture.bind_group);
          pass.draw_indexed(6);
        });
        // Texture and window are both 32 x 16 under kWindowQuad, so each pixel is one texel and
        // the bytes must match.
        ASSERT_TRUE(std::ranges::equal(image.rgba, m.pixels.data)) << "round " << round;
        ++checked;
      }
  }
  // 24 rounds x 3 textures x 3 repeats = 216 frames checked.
  EXPECT_EQ(checked, 24 * 3 * 3);
}

}  // namespace
}  // namespace quorvella
