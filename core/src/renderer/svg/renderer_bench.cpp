// Clock frames of the built-in face's renderer on a headless 1920 x 1080
// surface: a frame at rest (the kept frame copied and presented), a frame
// of a fading seconds digit (its pixels drawn again, then copied), and a
// frame drawn whole without the kept frame. CPU time of the whole process
// (the GL driver's threads included) and wall time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "builtin_face.h"
#include "platform/gpu/headless.h"
#include "renderer/svg/preparation.h"

namespace quorvella {
namespace {

constexpr PixelSize kWindow{1920, 1080};

// The renderer prepared with a monotonic clock that stands still, so that
// a fade that starts never ends; null when there is no headless GPU.
std::unique_ptr<SvgRenderer> prepared_renderer() {
  auto context = gpu::HeadlessGlContext::create({kWindow.width, kWindow.height});
  if (!context.ok()) return nullptr;
  DrawingTarget target{
      .context = [context = *context]() -> Result<std::shared_ptr<gpu::GlContext>> { return context; },
      .size = [] { return kWindow; },
  };
  const auto now = std::chrono::steady_clock::now();
  RendererClocks clocks{.steady = [now] { return now; }, .time_of_day = [] { return TimeOfDay{12, 34, 56, 0}; }};
  const OptionMap options{{"timeformat", TimeFormat::Hours24}, {"seconds", true}};
  auto preparation = async::block_on(
      RendererPreparation::create(std::string(BUILTIN_FACE_SVG), std::move(target), options, std::move(clocks)));
  if (!preparation.ok()) return nullptr;
  for (;;) {
    PreparationStatus status = (*preparation)->poll();
    if (auto* ready = std::get_if<PreparationStatus::Ready>(&status.value)) {
      return std::unique_ptr<SvgRenderer>(static_cast<SvgRenderer*>(ready->renderer.release()));
    }
    if (std::holds_alternative<PreparationStatus::Failed>(status.value)) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void run_frames(benchmark::State& state, bool fading, bool whole) {
  std::unique_ptr<SvgRenderer> renderer = prepared_renderer();
  if (!renderer) {
    state.SkipWithError("no headless GPU");
    return;
  }
  renderer->draw_whole_frames(whole);
  const TimeOfDay times[] = {{12, 34, 56, 0}, {12, 34, fading ? 57u : 56u, 0}};
  renderer->render(times[0]);
  std::size_t i = 0;
  for (auto _ : state) renderer->render(times[++i % 2]);
}

void BM_ClockFrameAtRest(benchmark::State& state) { run_frames(state, false, false); }
void BM_ClockFrameFading(benchmark::State& state) { run_frames(state, true, false); }
void BM_ClockFrameWhole(benchmark::State& state) { run_frames(state, true, true); }

BENCHMARK(BM_ClockFrameAtRest)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ClockFrameFading)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ClockFrameWhole)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace quorvella
