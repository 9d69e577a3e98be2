// Frames of the clock pass on a headless 1920 x 1080 surface, presented
// (and so finished) each time: CPU time of the whole process (the GL
// driver's threads included) and wall time per frame.
#include <benchmark/benchmark.h>

#include <vector>

#include "platform/gpu/headless.h"
#include "renderer/gpu.h"
#include "renderer/svg/pipelines.h"

namespace quorvella {
namespace {

// The size the headless GPU is created at; the layer and glyph quads are worked out against it.
constexpr std::uint32_t kWindowWidth = 1920;
constexpr std::uint32_t kWindowHeight = 1080;
// A face filling 0.9 of the window, as the built-in face does.
constexpr std::uint32_t kLayerWidth = 1728;
// 1920 x 0.9 = 1728 and 1080 x 0.9 = 972.
constexpr std::uint32_t kLayerHeight = 972;

// Premultiplied pixels, partly transparent, as a rasterised face gives them.
Pixmap picture(std::uint32_t width, std::uint32_t height) {
  // Texels fall in 16-pixel squares, and squares where x/16 + y/16 is a multiple of 3 are fully
  // transparent, the rest at alpha 200. Each colour channel is alpha times a fraction below 1, so
  // it never exceeds alpha; x = 864 of 1728 at alpha 200 gives red 100.
  Pixmap pixels(width, height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &pixels.data[(std::size_t(y) * width + x) * 4];
      std::uint8_t alpha = (x / 16 + y / 16) % 3 == 0 ? 0 : 200;
      p[0] = std::uint8_t(alpha * x / width);
      p[1] = std::uint8_t(alpha * y / height);
      p[2] = alpha / 2;
      p[3] = alpha;
    }
  return pixels;
}

// Each glyph has its own texture and its own vertex buffer, drawn by rebinding slot 0 instead of
// rewriting the shared Vertex Buffer.
struct Glyph {
  GpuTexture texture;
  gpu::Buffer vertices;
};

class Scene {
 public:
  // When no headless GPU can be made, ready_ stays false, and run skips the benchmark instead of
  // drawing with empty handles.
  Scene() {
    auto created = gpu::HeadlessGpu::create({kWindowWidth, kWindowHeight});
    if (!created.ok()) return;
    gpu_ = std::move(*created);
    pipelines_ = create_clock_pipelines(gpu_.device, gpu_.configuration.format);
    layer_ = create_texture(gpu_.device, gpu_.queue, picture(kLayerWidth, kLayerHeight), "Layer");
    // Puts the 1728 x 972 layer's quad in the shared Vertex Buffer, with sx = sy = 0.9.
    write_layer_quad(gpu_.queue, pipelines_, kLayerWidth, kLayerHeight, kWindowWidth, kWindowHeight);
    ready_ = true;
  }

  bool ready() const { return ready_; }

  // Four large digits, two small ones and the AM/PM letter, each with a quad of its own.
  void add_glyphs() {
    struct Box {
      float left, top, width, height;
    };
    const Box boxes[] = {{300, 330, 250, 420},  {570, 330, 250, 420},  {900, 330, 250, 420}, {1170, 330, 250, 420},
                         {1450, 330, 110, 180}, {1570, 330, 110, 180}, {1480, 560, 90, 80}};
    for (const Box& box : boxes) {
      // Window pixels to clip space, y flipped: left 300 gives 2 * 300 / 1920 - 1 = -0.6875, and
      // top 330 gives 1 - 660 / 1080, about 0.389.
      auto x = [](float px) { return 2 * px / kWindowWidth - 1; };
      auto y = [](float px) { return 1 - 2 * px / kWindowHeight; };
      float l = x(box.left), r = x(box.left + box.width), t = y(box.top), b = y(box.top + box.height);
      // The same corner order and texture coordinates as kWindowQuad, counter-clockwise, so back
      // culling keeps the glyph.
      Quad quad = {{{{l, b, 0}, {0, 1}}, {{r, b, 0}, {1, 1}}, {{r, t, 0}, {1, 0}}, {{l, t, 0}, {0, 0}}}};
      glyphs_.push_back(Glyph{
          create_texture(gpu_.device, gpu_.queue, picture(std::uint32_t(box.width), std::uint32_t(box.height)),
                         "Glyph"),
          gpu_.device.create_buffer_init(
              {.label = "Glyph Vertices", .contents = gpu::bytes_of(quad), .usage = gpu::BufferUsage::Vertex}),
      });
    }
  }

  // One clock frame: cleared, the layer, then the glyphs; submitted and presented.
  void frame(bool with_layer) {
    // A frame with no surface texture is skipped, yet it still counts as one timed iteration.
    auto surface_texture = gpu_.surface.get_current_texture();
    if (!surface_texture.ok()) return;
    gpu::CommandEncoder encoder = gpu_.device.create_command_encoder({.label = "SvgClock Render Encoder"});
    {
      gpu::RenderPass pass =
          encoder.begin_render_pass({.label = "SvgClock Render Pass",
                                     .color_attachments = {{.view = surface_texture->texture().create_view(),
                                                            .load_op = gpu::LoadOp::Clear,
                                                            .clear_value = {0, 0, 0, 1}}}});
      // Rebound at every frame, because the glyph loop below leaves slot 0 on the last glyph's
      // vertices.
      pass.set_vertex_buffer(0, pipelines_.vertex_buffer);
      pass.set_index_buffer(pipelines_.index_buffer, gpu::IndexFormat::Uint16);
      pass.set_pipeline(pipelines_.static_pipeline);
      if (with_layer) {
        pass.set_bind_group(0, layer_.bind_group);
        pass.draw_indexed(6);
      }
      for (const Glyph& glyph : glyphs_) {
        // Six indices over this glyph's own four corners: two triangles.
        pass.set_vertex_buffer(0, glyph.vertices);
        pass.set_bind_group(0, glyph.texture.bind_group);
        pass.draw_indexed(6);
      }
    }
    gpu_.queue.submit(encoder.finish());
    surface_texture->present();
  }

 private:
  gpu::HeadlessGpu gpu_;
  ClockPipelines pipelines_;
  GpuTexture layer_;
  std::vector<Glyph> glyphs_;
  bool ready_ = false;
};

void run(benchmark::State& state, bool with_layer, bool with_glyphs) {
  Scene scene;
  if (!scene.ready()) {
    state.SkipWithError("no headless GPU");
    return;
  }
  if (with_glyphs) scene.add_glyphs();
  scene.frame(with_layer);  // the first frame makes the framebuffer state
  for (auto _ : state) scene.frame(with_layer);
}

// The three cases: a bare clear, the clear plus the layer, and the layer plus the seven glyphs.
void BM_ClearedFrame(benchmark::State& state) { run(state, false, false); }
void BM_LayerFrame(benchmark::State& state) { run(state, true, false); }
void BM_BuiltInFaceFrame(benchmark::State& state) { run(state, true, true); }

// Process CPU time includes the driver's threads, and UseRealTime lets wall time decide the number
// of iterations.
BENCHMARK(BM_ClearedFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_LayerFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_BuiltInFaceFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace quorvella
