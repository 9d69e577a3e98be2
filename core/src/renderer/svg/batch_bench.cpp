// The built-in face's element renderers on a headless 1920 x 1080 surface:
// preparing the batch (frames found, glyph sets rasterised and uploaded, the
// badge drawn), and the element draws of one frame, submitted and presented.
// CPU time of the whole process (the GL driver's threads included) and wall
// time.
#include <benchmark/benchmark.h>

#include <memory>

#include "builtin_face.h"
#include "metadata/parser.h"
#include "platform/gpu/headless.h"
#include "renderer/svg/batch.h"
#include "renderer/svg/element/glyph.h"
#include "renderer/svg/renderer.h"
#include "svg/bounds.h"

namespace quorvella {
namespace {

constexpr PixelSize kWindow{1920, 1080};

// A face of one glyph place whose set has the most frames a set may have,
// each a small square: what the pair bind groups cost.
std::string largest_glyph_set_face() {
  std::string frames;
  for (std::uint32_t i = 0; i < kMaxGlyphFrames; ++i) {
    frames += fmt::format(R"(<g id="g_{}"><rect x="{}" y="200" width="8" height="8"/></g>)", i, 10 * i);
  }
  return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="90">{})"
                     R"(<circle id="at" cx="80" cy="45" r="1"/><metadata><quorvella>)"
                     R"(<sprite id="s" value="$second" glyphs="g" at="at" fade="200"/></quorvella></metadata></svg>)",
                     frames);
}

class Face {
 public:
  explicit Face(std::string_view svg = BUILTIN_FACE_SVG) {
    auto created = gpu::HeadlessGpu::create({kWindow.width, kWindow.height});
    if (!created.ok()) return;
    gpu_ = std::move(*created);
    pipelines_ = std::make_shared<const ClockPipelines>(create_clock_pipelines(gpu_.device, gpu_.configuration.format));
    Result<FaceMetadata> metadata = parse_metadata(svg, {});
    if (!metadata.ok()) return;
    specs_ = metadata->elements;
    text_ = std::string(svg);
    if (metadata->bounds) {
      Result<std::string> bounded = bounds::apply_view_box(svg, *metadata->bounds);
      if (!bounded.ok()) return;
      text_ = std::move(bounded).value();
    }
    target_ = target_box(kWindow.width, kWindow.height, 0.9f);
    Result<PixelSize> layer = fit_layer_size(LayerTexts{text_}, target_.width, target_.height);
    if (!layer.ok()) return;
    layer_ = *layer;
    write_layer_quad(gpu_.queue, *pipelines_, layer_.width, layer_.height, kWindow.width, kWindow.height);
    ready_ = true;
  }

  bool ready() const { return ready_; }

  Result<ElementRenderers> prepare(MonotonicClock clock = real_clock()) const {
    return create_element_renderers({.device = gpu_.device,
                                     .queue = gpu_.queue,
                                     .pipelines = pipelines_,
                                     .svg_text = text_,
                                     .window = kWindow,
                                     .target = target_,
                                     .layer = layer_,
                                     .clock = std::move(clock)},
                                    specs_);
  }

  // One frame: the renderers updated, then drawn in the clock pass (without
  // layers) over the cleared surface; submitted and presented.
  void frame(ElementRenderers& renderers, const TimeOfDay& time) {
    auto surface_texture = gpu_.surface.get_current_texture();
    if (!surface_texture.ok()) return;
    for (auto& renderer : renderers) renderer->update(gpu_.queue, time);
    gpu::CommandEncoder encoder = gpu_.device.create_command_encoder({.label = "SvgClock Render Encoder"});
    draw_clock_pass(encoder, surface_texture->texture().create_view(), *pipelines_, {0, 0, 0, 1}, {}, renderers, time);
    gpu_.queue.submit(encoder.finish());
    surface_texture->present();
  }

 private:
  gpu::HeadlessGpu gpu_;
  std::shared_ptr<const ClockPipelines> pipelines_;
  std::string text_;
  std::vector<ElementSpec> specs_;
  PixelSize target_;
  PixelSize layer_;
  bool ready_ = false;
};

void prepare_batches(benchmark::State& state, const Face& face) {
  if (!face.ready()) {
    state.SkipWithError("no headless GPU");
    return;
  }
  for (auto _ : state) {
    Result<ElementRenderers> renderers = face.prepare();
    if (!renderers.ok()) {
      state.SkipWithError(renderers.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(renderers);
  }
}

void BM_PrepareBuiltInFaceElements(benchmark::State& state) { prepare_batches(state, Face()); }
void BM_PrepareLargestGlyphSet(benchmark::State& state) { prepare_batches(state, Face(largest_glyph_set_face())); }

// The digits standing, or the seconds' ones digit fading in every frame.
void run_frames(benchmark::State& state, bool fading) {
  Face face;
  if (!face.ready()) {
    state.SkipWithError("no headless GPU");
    return;
  }
  // A clock that stands still: a fade that starts never ends.
  const auto now = std::chrono::steady_clock::now();
  Result<ElementRenderers> renderers = face.prepare([now] { return now; });
  if (!renderers.ok()) {
    state.SkipWithError(renderers.error().message.c_str());
    return;
  }
  const TimeOfDay times[] = {{12, 34, 56, 0}, {12, 34, fading ? 57u : 56u, 0}};
  face.frame(*renderers, times[0]);
  std::size_t i = 0;
  for (auto _ : state) face.frame(*renderers, times[++i % 2]);
}

void BM_BuiltInFaceElementFrame(benchmark::State& state) { run_frames(state, false); }
void BM_BuiltInFaceElementFrameFading(benchmark::State& state) { run_frames(state, true); }

BENCHMARK(BM_PrepareBuiltInFaceElements)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_PrepareLargestGlyphSet)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_BuiltInFaceElementFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_BuiltInFaceElementFrameFading)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace quorvella
