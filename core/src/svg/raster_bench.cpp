// The built-in face through the rasteriser at the size of a 1920 x 1080
// window at 90 %: 1728 x 972.
#include <benchmark/benchmark.h>

#include "builtin_face.h"
#include "svg/raster.h"

namespace quorvella {
namespace {

constexpr std::uint32_t kWidth = 1728;
constexpr std::uint32_t kHeight = 972;

SvgTree face_tree() { return load_svg_tree(BUILTIN_FACE_SVG).value(); }

float face_scale(const SvgTree& tree) {
  return std::min(static_cast<float>(kWidth) / tree.width(), static_cast<float>(kHeight) / tree.height());
}

void BM_ParseFace(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(load_svg_tree(BUILTIN_FACE_SVG).ok());
}

void BM_RasterizeFace(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(rasterize_to_fit(BUILTIN_FACE_SVG, kWidth, kHeight).ok());
}

void BM_GlyphCropped(benchmark::State& state) {
  SvgTree tree = face_tree();
  float scale = face_scale(tree);
  for (auto _ : state) benchmark::DoNotOptimize(render_element_cropped(tree, "digit_8", scale).ok());
}

void BM_GroupInPlace(benchmark::State& state) {
  SvgTree tree = face_tree();
  for (auto _ : state) benchmark::DoNotOptimize(render_element_in_place(tree, "colon", kWidth, kHeight).ok());
}

#define QV_RASTER_BENCHMARK(name) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)

QV_RASTER_BENCHMARK(BM_ParseFace);
QV_RASTER_BENCHMARK(BM_RasterizeFace);
QV_RASTER_BENCHMARK(BM_GlyphCropped);
QV_RASTER_BENCHMARK(BM_GroupInPlace);

}  // namespace
}  // namespace quorvella
