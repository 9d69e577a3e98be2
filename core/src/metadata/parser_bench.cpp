// Parsing the built-in face's metadata, markers and order included.
#include <benchmark/benchmark.h>

#include "builtin_face.h"
#include "metadata/parser.h"

namespace quorvella {
namespace {

// Times one call of parse_metadata on the built-in face per loop pass. The settings map is built
// once, before the timed loop, so only parsing is measured.
void BM_ParseBuiltinFace(benchmark::State& state) {
  const OptionMap settings = {{"backgroundcolor", Rgb{0, 0, 0}},
                              {"color", Rgb{230, 244, 255}},
                              {"seconds", true},
                              {"size", std::int32_t{90}},
                              {"timeformat", TimeFormat::Hours24}};
  for (auto _ : state) {
    Result<FaceMetadata> face = parse_metadata(BUILTIN_FACE_SVG, settings);
    // Passing ok() to DoNotOptimize uses the result, so the compiler cannot drop the parse.
    benchmark::DoNotOptimize(face.ok());
  }
}
// Runs ten repetitions in milliseconds and reports only their aggregates, not each run.
BENCHMARK(BM_ParseBuiltinFace)->Unit(benchmark::kMillisecond)->Repetitions(10)->ReportAggregatesOnly(true);

}  // namespace
}  // namespace quorvella
