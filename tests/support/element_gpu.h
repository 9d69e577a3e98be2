// Test helpers for element renderers: a batch prepared on a worker thread
// while the drawing thread goes on drawing, clock passes drawn as the clock
// draws them, a clock for fades that the test moves, and the built-in face
// ready for a batch.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "builtin_face.h"
#include "metadata/parser.h"
#include "renderer/svg/batch.h"
#include "renderer/svg/layers.h"
#include "svg/bounds.h"
#include "tests/support/face_geometry.h"
#include "tests/support/clock_gpu.h"

namespace quorvella {

// A monotonic clock that moves only when told.
class FakeClock {
 public:
  MonotonicClock clock() const {
    return [now = now_] { return *now; };
  }
  void advance(std::chrono::milliseconds by) { *now_ += by; }

 private:
  std::shared_ptr<std::chrono::steady_clock::time_point> now_ =
      std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point() +
                                                              std::chrono::hours(1));
};

// A face as the renderer prepares it: the text with its bounds applied and
// the parsed metadata (markers resolved in that text's drawing coordinates).
struct PreparedFace {
  std::string text;
  FaceMetadata metadata;
};

inline PreparedFace prepare_face(std::string_view svg, const OptionMap& settings) {
  Result<FaceMetadata> metadata = parse_metadata(svg, settings);
  QV_ASSERT(metadata.ok(), "the test face parses");
  PreparedFace face{std::string(svg), std::move(metadata).value()};
  if (face.metadata.bounds) {
    Result<std::string> bounded = bounds::apply_view_box(face.text, *face.metadata.bounds);
    QV_ASSERT(bounded.ok(), "the test face takes its bounds");
    face.text = std::move(bounded).value();
  }
  return face;
}

inline PreparedFace builtin_face(TimeFormat format = TimeFormat::Hours24) {
  return prepare_face(BUILTIN_FACE_SVG, OptionMap{{"timeformat", format}});
}

class ElementGpuTest : public ClockGpuTest {
 protected:
  // The window, target box and layer size of a window at a size fraction,
  // as the renderer computes them, and the drawing's size.
  void size_for(std::string_view text, PixelSize window, float fraction) {
    const FaceGeometry geometry = FaceGeometry::of(text, window, fraction);
    window_ = geometry.window;
    target_ = geometry.target;
    layer_ = geometry.layer;
    drawing_ = geometry.drawing;
  }

  ElementBatch batch(std::string_view text) const {
    return {.device = gpu_.device,
            .queue = gpu_.queue,
            .pipelines = pipelines_,
            .svg_text = text,
            .window = window_,
            .target = target_,
            .layer = layer_,
            .clock = clock_.clock()};
  }

  // The renderer prepared on this thread for the text at the sizes set.
  Status prepare_alone(ElementRenderer& renderer, std::string_view text) {
    Result<SvgTree> tree = load_svg_tree(text);
    QV_ASSERT(tree.ok(), "the test face loads");
    GlyphSetCache cache;
    return renderer.prepare({.device = gpu_.device,
                             .queue = gpu_.queue,
                             .pipelines = pipelines_,
                             .svg_text = text,
                             .tree = *tree,
                             .glyph_sets = cache,
                             .window = window_,
                             .target = target_,
                             .layer = layer_});
  }

  // The batch made on a worker thread, while this thread draws frames
  // without waiting for it. The worker is joined once it has delivered, so
  // that no thread outlives the test.
  Result<ElementRenderers> prepare_on_worker(std::string text, std::vector<ElementSpec> specs) {
    std::promise<Result<ElementRenderers>> promise;
    std::future<Result<ElementRenderers>> result = promise.get_future();
    std::thread worker([batch = batch(text), text = std::move(text), specs = std::move(specs),
                        promise = std::move(promise)]() mutable {
      ElementBatch own = batch;
      own.svg_text = text;
      promise.set_value(create_element_renderers(own, std::move(specs)));
    });
    while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      present([&](gpu::CommandEncoder& encoder, const gpu::TextureView& target) {
        clear_pass(encoder, target, {0, 0, 0, 1}).end();
      });
    }
    Result<ElementRenderers> renderers = result.get();
    worker.join();
    return renderers;
  }

  // Where a point of the drawing lands in the window: the layer rectangle
  // centred, the drawing fitted into the target box.
  std::array<float, 2> to_window(DrawingPoint point) const { return geometry().to_window(point); }
  float drawing_scale() const { return geometry().scale(); }
  FaceGeometry geometry() const { return {window_, target_, layer_, drawing_}; }

  // Every renderer updated for the time, then drawn in a clock pass over
  // opaque black: the shared vertex and index buffers bound, and for each
  // renderer the vertex buffer again, the pipeline it asks for, its draw.
  // The Vertex Buffer holds the layer quad, as the clock's renderer keeps it.
  gpu::Image clock_frame(const std::vector<ElementRenderer*>& renderers, const TimeOfDay& time) {
    write_layer_quad(gpu_.queue, *pipelines_, layer_.width, layer_.height, window_.width, window_.height);
    for (ElementRenderer* renderer : renderers) renderer->update(gpu_.queue, time);
    return frame(clock_pass(renderers, time));
  }
  Record clock_pass(const std::vector<ElementRenderer*>& renderers, const TimeOfDay& time) {
    return [this, renderers, time](gpu::CommandEncoder& encoder, const gpu::TextureView& target) {
      gpu::RenderPass pass = clear_pass(encoder, target, {0, 0, 0, 1});
      pass.set_vertex_buffer(0, pipelines_->vertex_buffer);
      pass.set_index_buffer(pipelines_->index_buffer, gpu::IndexFormat::Uint16);
      for (const ElementRenderer* renderer : renderers) {
        pass.set_vertex_buffer(0, pipelines_->vertex_buffer);
        pass.set_pipeline(renderer->uses_dynamic_pipeline() ? pipelines_->dynamic_pipeline
                                                            : pipelines_->static_pipeline);
        renderer->draw(pass, time);
      }
    };
  }
  gpu::Image clock_frame(const ElementRenderers& renderers, const TimeOfDay& time) {
    std::vector<ElementRenderer*> all;
    for (const auto& renderer : renderers) all.push_back(renderer.get());
    return clock_frame(all, time);
  }

  FakeClock clock_;
  PixelSize window_;
  PixelSize target_;
  PixelSize layer_;
  DrawingPoint drawing_;  // the drawing's width and height
};

// The box of the pixels that differ from opaque black; none when all are black.
inline std::optional<WindowRect> lit_box(const gpu::Image& image) {
  std::int64_t x0 = image.width, y0 = image.height, x1 = -1, y1 = -1;
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x) {
      if (image.at(x, y) == Rgba{0, 0, 0, 255}) continue;
      x0 = std::min<std::int64_t>(x0, x);
      y0 = std::min<std::int64_t>(y0, y);
      x1 = std::max<std::int64_t>(x1, x);
      y1 = std::max<std::int64_t>(y1, y);
    }
  if (x1 < 0) return std::nullopt;
  return WindowRect{std::int32_t(x0), std::int32_t(y0), std::uint32_t(x1 - x0 + 1), std::uint32_t(y1 - y0 + 1)};
}

}  // namespace quorvella
