// The built-in face from its text to layer pixmaps, step by step, for a
// 1920 x 1080 window at 90 %: target box 1728 x 972, preview 576 x 324.
#include <benchmark/benchmark.h>

#include "builtin_face.h"
#include "metadata/style.h"
#include "renderer/svg/layers.h"
#include "svg/bounds.h"
#include "svg/recolor.h"

namespace quorvella {
namespace {

const OptionMap kSettings{{"backgroundcolor", Rgb{0, 0, 0}},
                          {"seconds", true},
                          {"timeformat", TimeFormat::Hours24},
                          {"color", Rgb{255, 128, 0}},
                          {"size", std::int32_t{90}}};
// A fixed time of day, so the rule values and the size lookup are the same in every iteration.
constexpr TimeOfDay kTime{13, 45, 7, 250};
// 1920 x 0.9 = 1728 and 1080 x 0.9 = 972, and a third of each gives the 576 x 324 preview.
const PixelSize kTarget = target_box(1920, 1080, 0.9f);
const PixelSize kPreview = preview_box(kTarget);

// What each step takes from the one before.
struct Stages {
  FaceMetadata metadata;
  std::string bounded;
  FaceStyle style;
  std::string recolored;
  LayerTexts layers;
};

FaceMetadata parse_face() { return parse_metadata(BUILTIN_FACE_SVG, kSettings).value(); }

std::string bound_face(const FaceMetadata& metadata) {
  // The bounds are dereferenced without a check, so the face must declare them.
  return bounds::apply_view_box(BUILTIN_FACE_SVG, *metadata.bounds).value();
}

FaceStyle style_face(const FaceMetadata& metadata) {
  RuleValues values;
  for (const StyleRule& rule : metadata.rules) values.push_back(rule_value_at(rule, kTime));
  // The size is computed and then discarded, so its cost is counted in the style step.
  benchmark::DoNotOptimize(size_at(metadata, kTime));
  return build_style(metadata, values);
}

const Stages& stages() {
  // A function-local static is built once, on first use. Each staged benchmark then times only its
  // own step, on inputs produced by the earlier steps.
  static const Stages stages = [] {
    Stages s;
    s.metadata = parse_face();
    s.bounded = bound_face(s.metadata);
    s.style = style_face(s.metadata);
    // Recolouring needs both the bounded text and the style's paints, so it runs after both.
    s.recolored = recolor_svg(s.bounded, s.style.paints).value();
    s.layers = build_layers(s.recolored, s.metadata.elements, s.style.hidden);
    return s;
  }();
  return stages;
}

void BM_PipelineParse(benchmark::State& state) {
  // Parsing needs no earlier stage, so it is timed without stages().
  for (auto _ : state) benchmark::DoNotOptimize(parse_face());
}

void BM_PipelineBounds(benchmark::State& state) {
  const Stages& s = stages();
  for (auto _ : state) benchmark::DoNotOptimize(bound_face(s.metadata));
}

void BM_PipelineStyle(benchmark::State& state) {
  const Stages& s = stages();
  for (auto _ : state) benchmark::DoNotOptimize(style_face(s.metadata));
}

void BM_PipelineRecolor(benchmark::State& state) {
  const Stages& s = stages();
  // Only the success flag goes to DoNotOptimize, but the recoloured text is still built and freed
  // in each iteration.
  for (auto _ : state) benchmark::DoNotOptimize(recolor_svg(s.bounded, s.style.paints).ok());
}

void BM_PipelineCut(benchmark::State& state) {
  const Stages& s = stages();
  for (auto _ : state) benchmark::DoNotOptimize(build_layers(s.recolored, s.metadata.elements, s.style.hidden));
}

void BM_PipelineFit(benchmark::State& state) {
  const Stages& s = stages();
  // Each iteration parses layer 0 again, so this measures the fit alone.
  for (auto _ : state) benchmark::DoNotOptimize(fit_layer_size(s.layers, kTarget.width, kTarget.height).ok());
}

void BM_PipelineRasterizeFull(benchmark::State& state) {
  const Stages& s = stages();
  for (auto _ : state) benchmark::DoNotOptimize(rasterize_layers(s.layers, kTarget.width, kTarget.height).ok());
}

void BM_PipelineRasterizePreview(benchmark::State& state) {
  const Stages& s = stages();
  // The same layers as the full rasterisation, fitted into a third of the box.
  for (auto _ : state) benchmark::DoNotOptimize(rasterize_layers(s.layers, kPreview.width, kPreview.height).ok());
}

void BM_PipelineWhole(benchmark::State& state) {
  // Runs every step in sequence per iteration, including both rasterisations, with nothing taken
  // from the cached stages.
  for (auto _ : state) {
    const FaceMetadata metadata = parse_face();
    const FaceStyle style = style_face(metadata);
    const std::string recolored = recolor_svg(bound_face(metadata), style.paints).value();
    const LayerTexts layers = build_layers(recolored, metadata.elements, style.hidden);
    benchmark::DoNotOptimize(fit_layer_size(layers, kTarget.width, kTarget.height).ok());
    benchmark::DoNotOptimize(rasterize_layers(layers, kTarget.width, kTarget.height).ok());
    benchmark::DoNotOptimize(rasterize_layers(layers, kPreview.width, kPreview.height).ok());
  }
}

// Uses milliseconds and five repetitions, and reports only the aggregates. The macro yields the
// benchmark, so a caller can chain a further setting, as the style step does.
#define QV_LAYERS_BENCHMARK(name) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)

QV_LAYERS_BENCHMARK(BM_PipelineParse);
QV_LAYERS_BENCHMARK(BM_PipelineBounds);
// Microseconds: a style step is far below a millisecond.
QV_LAYERS_BENCHMARK(BM_PipelineStyle)->Unit(benchmark::kMicrosecond);
QV_LAYERS_BENCHMARK(BM_PipelineRecolor);
QV_LAYERS_BENCHMARK(BM_PipelineCut);
QV_LAYERS_BENCHMARK(BM_PipelineFit);
QV_LAYERS_BENCHMARK(BM_PipelineRasterizeFull);
QV_LAYERS_BENCHMARK(BM_PipelineRasterizePreview);
QV_LAYERS_BENCHMARK(BM_PipelineWhole);

}  // namespace
}  // namespace quorvella
