// The built-in face through the rasteriser at the size of a 1920 x 1080
// window at 90 %: 1728 x 972.
#include <chrono>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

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

// The ten frames of the built-in face's digit set cropped from a tree read
// anew, as a glyph set is prepared; with a style sheet added to the face,
// which may give any ancestor an effect, every frame is drawn from a copy of
// the text in which the ancestors keep only their transforms.
void crop_digit_frames(benchmark::State& state, std::string_view text) {
  for (auto _ : state) {
    SvgTree tree = load_svg_tree(text).value();
    float scale = face_scale(tree);
    for (int i = 0; i < 10; ++i) {
      benchmark::DoNotOptimize(render_element_cropped(tree, fmt::format("digit_{}", i), scale).ok());
    }
  }
}

void BM_DigitFrames(benchmark::State& state) { crop_digit_frames(state, BUILTIN_FACE_SVG); }

void BM_DigitFramesUnderStyleSheet(benchmark::State& state) {
  std::string text(BUILTIN_FACE_SVG);
  text.insert(text.find('>', text.find("<svg")) + 1, "<style></style>");
  crop_digit_frames(state, text);
}

// Whether a glyph set's frames are drawn sooner on several threads, each
// with a tree of its own (a tree belongs to one thread at a time): the wall
// time of n threads that each read the face at once, and of n threads that
// share the ten digit frames, each drawing from a tree it read before.
template <typename Body>
void on_threads(benchmark::State& state, const Body& body) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t) threads.emplace_back([&body, t, n] { body(t, n); });
    for (std::thread& thread : threads) thread.join();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}

void BM_FaceReadOnThreads(benchmark::State& state) {
  on_threads(state, [](int, int) { benchmark::DoNotOptimize(load_svg_tree(BUILTIN_FACE_SVG).ok()); });
}

void BM_DigitFramesOnThreads(benchmark::State& state) {
  std::vector<SvgTree> trees;
  for (int t = 0; t < state.range(0); ++t) trees.push_back(face_tree());
  const float scale = face_scale(trees[0]);
  on_threads(state, [&](int t, int n) {
    for (int i = t; i < 10; i += n) {
      benchmark::DoNotOptimize(render_element_cropped(trees[std::size_t(t)], fmt::format("digit_{}", i), scale).ok());
    }
  });
}

// Hostile input: the drawing nested `depth` groups deep (the SVG renderer
// refuses more than 255 levels, so loading fails, but only after our own
// reading of the text, which must stay linear in it).
std::string nested_groups(std::size_t depth) {
  std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>";
  for (std::size_t k = 0; k < depth; ++k) text += "<g>";
  text += "<rect width='1' height='1'/>";
  for (std::size_t k = 0; k < depth; ++k) text += "</g>";
  return text + "</svg>";
}

void BM_LoadNestedGroups(benchmark::State& state) {
  const std::string text = nested_groups(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(load_svg_tree(text).ok());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_LoadNestedGroups)->Arg(200)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Hostile input: a 3000 x 3000 group in a 100 x 100 face cropped for a
// 1080-pixel screen (32400 pixels a side), refused before any pixel is made.
void BM_CropHugeGroup(benchmark::State& state) {
  SvgTree tree = load_svg_tree("<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>"
                               "<g id='g'><rect width='3000' height='3000' fill='#f00'/></g></svg>")
                     .value();
  for (auto _ : state) benchmark::DoNotOptimize(render_element_cropped(tree, "g", 10.8f).ok());
}
BENCHMARK(BM_CropHugeGroup)->Unit(benchmark::kMillisecond);

// A glyph with a glow, and one under an ancestor's opacity (drawn from a copy
// of the text in which the ancestors keep only their transforms), cropped at
// the built-in face's scale.
const char kEffects[] =
    "<svg xmlns='http://www.w3.org/2000/svg' width='842' height='280'>"
    "<defs><filter id='glow'><feGaussianBlur stdDeviation='4'/></filter></defs>"
    "<g id='glowing'><rect x='30' y='30' width='120' height='220' fill='#f00' filter='url(#glow)'/></g>"
    "<g opacity='0.5'><g id='faded'><rect x='200' y='30' width='120' height='220' fill='#f00'/></g></g></svg>";

void BM_CropGlowingGroup(benchmark::State& state) {
  SvgTree tree = load_svg_tree(kEffects).value();
  for (auto _ : state) benchmark::DoNotOptimize(render_element_cropped(tree, "glowing", 2).ok());
}
BENCHMARK(BM_CropGlowingGroup)->Unit(benchmark::kMillisecond);

void BM_CropGroupUnderAncestorOpacity(benchmark::State& state) {
  SvgTree tree = load_svg_tree(kEffects).value();
  for (auto _ : state) benchmark::DoNotOptimize(render_element_cropped(tree, "faded", 2).ok());
}
BENCHMARK(BM_CropGroupUnderAncestorOpacity)->Unit(benchmark::kMillisecond);

// Hostile input: six levels of ten <use> each (a million instances from
// 1.5 KB), refused at loading.
void BM_LoadNestedUses(benchmark::State& state) {
  std::string defs = "<rect id='l0' width='1' height='1'/>";
  for (int level = 1; level <= 6; ++level) {
    defs += "<g id='l" + std::to_string(level) + "'>";
    for (int k = 0; k < 10; ++k) defs += "<use href='#l" + std::to_string(level - 1) + "'/>";
    defs += "</g>";
  }
  const std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><defs>" + defs +
                           "</defs><use href='#l6'/></svg>";
  for (auto _ : state) benchmark::DoNotOptimize(load_svg_tree(text).ok());
}
BENCHMARK(BM_LoadNestedUses)->Unit(benchmark::kMillisecond);

#define QV_RASTER_BENCHMARK(name) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true)

QV_RASTER_BENCHMARK(BM_ParseFace);
QV_RASTER_BENCHMARK(BM_RasterizeFace);
QV_RASTER_BENCHMARK(BM_GlyphCropped);
QV_RASTER_BENCHMARK(BM_GroupInPlace);
QV_RASTER_BENCHMARK(BM_DigitFrames);
QV_RASTER_BENCHMARK(BM_DigitFramesUnderStyleSheet);
QV_RASTER_BENCHMARK(BM_FaceReadOnThreads)->UseManualTime()->DenseRange(1, 4);
QV_RASTER_BENCHMARK(BM_DigitFramesOnThreads)->UseManualTime()->DenseRange(1, 4);

}  // namespace
}  // namespace quorvella
