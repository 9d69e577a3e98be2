// Clock frames of the built-in face's renderer on a headless 1920 x 1080
// surface: a frame at rest (the kept frame copied and presented), a frame
// of a fading seconds digit (its pixels drawn again, then copied), and a
// frame drawn whole without the kept frame; and the same two while a style
// change crossfades in. CPU time of the whole process (the GL driver's
// threads included) and wall time.
//
// A style change of the built-in face (its colon shown on even seconds, or
// its digits' colour changing) at 1920 x 1080, from the start of its job to
// the frame that shows the new look; beside it librsvg alone rasterising the
// same layers (and glyph frames) at the same size.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <librsvg/rsvg.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "builtin_face.h"
#include "platform/gpu/headless.h"
#include "renderer/svg/preparation.h"
#include "svg/bounds.h"
#include "tests/support/zemarot.h"

namespace quorvella {
namespace {

constexpr PixelSize kWindow{1920, 1080};

// The built-in face with its colon shown on even seconds, the rule's
// attributes followed by `more`.
std::string colon_rule_face(std::string_view more = "") {
  std::string svg(BUILTIN_FACE_SVG);
  svg.insert(svg.find("</quorvella>"), fmt::format(R"(<show id="colon" value="$second % 2 == 0"{}/>)", more));
  return svg;
}

// The built-in face with a style that changes every second.
std::string changing_face() { return colon_rule_face(); }

// The built-in face with its large digits' colour changing every second:
// the frames of their glyph set change, the layers and the other sets do not.
// Two colours take turns, so each change goes back to the look before last.
std::string digit_colour_face() {
  return zemarot::with_digit_colour(std::string(BUILTIN_FACE_SVG), "if($second % 2 == 0, #ff3030, #E6F4FF)");
}

// The same with three colours in turn: no change finds its digits drawn.
std::string three_digit_colours_face() {
  return zemarot::with_digit_colour(std::string(BUILTIN_FACE_SVG),
                                    "if($second % 3 == 0, #ff3030, if($second % 3 == 1, #30ff30, #E6F4FF))");
}

// The renderer prepared with a monotonic clock that stands still, so that
// a fade that starts never ends; null when there is no headless GPU.
std::unique_ptr<SvgRenderer> prepared_renderer(std::string_view svg = BUILTIN_FACE_SVG) {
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
      RendererPreparation::create(std::string(svg), std::move(target), options, std::move(clocks)));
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

// Jobs on threads of their own, as the renderer starts them, that say when
// the last one started and when all have ended.
class WatchedJobs {
 public:
  SvgRenderer::Jobs jobs() {
    return {.spawn = [this](std::function<void()> body) {
      {
        std::lock_guard lock(mutex_);
        started_ = std::chrono::steady_clock::now();
        ++running_;
      }
      std::thread([this, body = std::move(body)] {
        body();
        std::lock_guard lock(mutex_);
        --running_;
        changed_.notify_all();
      }).detach();
    }};
  }
  std::chrono::steady_clock::time_point last_start() {
    std::lock_guard lock(mutex_);
    return started_;
  }
  // Waits until every job's body is done (its GL contexts given back).
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0;
  std::chrono::steady_clock::time_point started_;
};

// The renderer of the face, its jobs watched, drawn until its full-size
// background is in place; null (the benchmark skipped) without a headless GPU.
std::unique_ptr<SvgRenderer> settled_renderer(benchmark::State& state, const std::string& face,
                                              WatchedJobs& watched) {
  std::unique_ptr<SvgRenderer> renderer = prepared_renderer(face);
  if (!renderer) {
    state.SkipWithError("no headless GPU");
    return nullptr;
  }
  renderer->run_jobs_with(watched.jobs());
  renderer->render({12, 34, 56, 0});
  watched.wait();
  renderer->render({12, 34, 56, 0});  // the full-size background in place
  return renderer;
}

// Each change from the start of its job to the end of the frame that shows
// the new look, drawn as soon as the job has sent it (the view polls a
// pending job at the animation pace; the poll's wait is not the job's, nor
// is what the job frees after sending). The first change, from the look the
// renderer was prepared with, is not timed: the others follow a change.
void run_style_changes(benchmark::State& state, const std::string& face) {
  WatchedJobs watched;
  std::unique_ptr<SvgRenderer> renderer = settled_renderer(state, face, watched);
  if (!renderer) return;
  std::uint32_t second = 56;
  // The time from the job's start to the end of the frame that showed it; none when it was not shown.
  auto change = [&]() -> std::optional<std::chrono::steady_clock::duration> {
    const TimeOfDay time{12, 34, ++second % 60, 0};
    renderer->render(time);  // the job starts
    while (renderer->new_style_pending() && !renderer->new_style_sent()) std::this_thread::yield();
    const auto started = watched.last_start();
    renderer->render(time);
    if (renderer->new_style_pending()) return std::nullopt;
    const auto taken = std::chrono::steady_clock::now() - started;
    watched.wait();  // the job's thread done before the next
    return taken;
  };
  if (!change()) return state.SkipWithError("the frame after the job's result did not show it");
  for (auto _ : state) {
    std::optional<std::chrono::steady_clock::duration> taken = change();
    if (!taken) return state.SkipWithError("the frame after the job's result did not show it");
    state.SetIterationTime(std::chrono::duration<double>(*taken).count());
  }
}

void BM_StyleChange(benchmark::State& state) { run_style_changes(state, changing_face()); }
void BM_DigitColourChange(benchmark::State& state) { run_style_changes(state, digit_colour_face()); }
void BM_DigitColourChangeToANewLook(benchmark::State& state) {
  run_style_changes(state, three_digit_colours_face());
}

// The layers and glyph frames of the changed style, as the job gets them.
struct ChangedStyle {
  StyledDrawing drawing;
  PixelSize layer;
  float scale = 1;  // drawing units to pixels
  std::vector<std::string> frames;  // the ids of the shown glyph sets' frames
};

ChangedStyle changed_style(const std::string& face) {
  {
    FaceMetadata metadata = parse_metadata(face, {{"seconds", true}}).value();
    std::string bounded = bounds::apply_view_box(face, *metadata.bounds).value();
    StyleState state(std::move(bounded), std::move(metadata));
    ChangedStyle changed{.drawing = std::get<StyledDrawing>(state.restyle({12, 34, 57, 0}).value()), .layer = {}, .frames = {}};
    const PixelSize target = target_box(kWindow.width, kWindow.height, 0.9f);
    changed.layer = fit_layer_size(changed.drawing.layers, target.width, target.height).value();
    changed.scale = float(changed.layer.width) / load_svg_tree(changed.drawing.svg).value().width();
    std::vector<std::string> prefixes;
    for (const ElementSpec& spec : changed.drawing.elements) {
      const std::string& prefix = spec.action.sprite()->glyphs->prefix;
      if (std::find(prefixes.begin(), prefixes.end(), prefix) != prefixes.end()) continue;
      prefixes.push_back(prefix);
      const std::uint32_t n = find_frames(changed.drawing.svg, prefix).value();
      for (std::uint32_t i = 0; i < n; ++i) changed.frames.push_back(fmt::format("#{}_{}", prefix, i));
    }
    return changed;
  }
}

// librsvg alone: each layer read from its text and drawn, fitted, into an
// image surface of the layer size; with `frames`, also every glyph frame of
// the shown sets drawn at the layer's scale into a surface of its own box.
void rasterize_by_librsvg(benchmark::State& state, const ChangedStyle& style, bool frames) {
  auto draw = [](RsvgHandle* handle, const char* id, double width, double height, const RsvgRectangle& viewport) {
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(std::ceil(width)), int(std::ceil(height)));
    cairo_t* context = cairo_create(surface);
    benchmark::DoNotOptimize(id ? rsvg_handle_render_element(handle, context, id, &viewport, nullptr)
                                : rsvg_handle_render_document(handle, context, &viewport, nullptr));
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    cairo_destroy(context);
    cairo_surface_destroy(surface);
  };
  auto load = [](const std::string& text) {
    return rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(text.data()), text.size(), nullptr);
  };
  const double width = style.layer.width;
  const double height = style.layer.height;
  for (auto _ : state) {
    for (const std::optional<std::string>& text : style.drawing.layers) {
      if (!text) continue;
      RsvgHandle* handle = load(*text);
      draw(handle, nullptr, width, height, {0, 0, width, height});
      g_object_unref(handle);
    }
    if (!frames) continue;
    RsvgHandle* handle = load(style.drawing.svg);
    for (const std::string& id : style.frames) {
      RsvgRectangle ink{};
      RsvgRectangle logical{};
      rsvg_handle_get_geometry_for_element(handle, id.c_str(), &ink, &logical, nullptr);
      const double w = ink.width * style.scale;
      const double h = ink.height * style.scale;
      draw(handle, id.c_str(), w, h, {0, 0, w, h});
    }
    g_object_unref(handle);
  }
}

void BM_StyleChangeLayersByLibrsvg(benchmark::State& state) {
  rasterize_by_librsvg(state, changed_style(changing_face()), false);
}
void BM_StyleChangeLayersAndGlyphsByLibrsvg(benchmark::State& state) {
  rasterize_by_librsvg(state, changed_style(changing_face()), true);
}
void BM_DigitColourChangeByLibrsvg(benchmark::State& state) {
  rasterize_by_librsvg(state, changed_style(digit_colour_face()), true);
}

// Frames of a crossfade that never ends (the renderer's clock stands
// still), a seconds digit fading in both looks in every frame.
void run_crossfade_frames(benchmark::State& state, bool whole) {
  WatchedJobs watched;
  // The colon's rule fades in a second.
  std::unique_ptr<SvgRenderer> renderer = settled_renderer(state, colon_rule_face(R"( fade="1000")"), watched);
  if (!renderer) return;
  renderer->render({12, 34, 57, 0});  // the colon goes: a new-style job
  watched.wait();
  renderer->render({12, 34, 57, 0});  // and its crossfade
  if (!renderer->crossfading()) {
    state.SkipWithError("no crossfade");
    return;
  }
  renderer->draw_whole_frames(whole);
  const TimeOfDay times[] = {{12, 34, 57, 0}, {12, 34, 58, 0}};
  std::size_t i = 0;
  for (auto _ : state) renderer->render(times[++i % 2]);
}

void BM_CrossfadeFrame(benchmark::State& state) { run_crossfade_frames(state, false); }
void BM_CrossfadeFrameWhole(benchmark::State& state) { run_crossfade_frames(state, true); }

BENCHMARK(BM_StyleChange)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_StyleChangeLayersByLibrsvg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StyleChangeLayersAndGlyphsByLibrsvg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DigitColourChange)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_DigitColourChangeToANewLook)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(40);
BENCHMARK(BM_DigitColourChangeByLibrsvg)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_ClockFrameAtRest)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ClockFrameFading)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_ClockFrameWhole)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_CrossfadeFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_CrossfadeFrameWhole)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace
}  // namespace quorvella
