// The preparation of an SVG face's GPU renderer, split so that the window
// shows something at once: on the event-loop thread what the first loading
// frame needs (the face's metadata and first look, the GPU, the pipelines,
// the loading indicator), on one worker the slow rest (a preview-size
// background and the element renderers); then polls that draw loading
// frames until the worker's message arrives and the renderer is assembled.
//
// Log target quorvella_core::renderer::svg::renderer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "channel.h"
#include "platform/gpu/gpu.h"
#include "platform/window/window.h"
#include "renderer/svg/element/mod.h"
#include "renderer/svg/layers.h"
#include "renderer/svg/loading.h"
#include "renderer/svg/renderer.h"
#include "renderer/svg/style_state.h"
#include "settings.h"
#include "task.h"
#include "timing.h"
#include "view.h"

namespace quorvella {

// Where a face's renderer draws: a GL context whose drawable is shown (a
// window's; in tests an offscreen one), and the drawable's size in pixels.
struct DrawingTarget {
  // Errors are the reason alone; the preparation reports them as
  // "Failed to create surface: {}".
  std::function<Result<std::shared_ptr<gpu::GlContext>>()> context;
  std::function<PixelSize()> size;
};

// The window's GL context and inner size. Event-loop thread.
DrawingTarget window_target(std::shared_ptr<window::Window> window);

// The clocks a renderer reads: the monotonic one times loading frames,
// fades and jobs; the time of day gives the first look.
struct RendererClocks {
  MonotonicClock steady = real_clock();
  std::function<TimeOfDay()> time_of_day;
};

// The worker's message on success.
struct PreparedRenderer {
  LayerPixmaps layers;  // at preview size
  ElementRenderers elements;
  PixelSize layer_size;  // the drawing fitted into the target box
};

// What the preparation's worker is given, its own.
struct PreparationInput {
  oneshot::Sender<Result<PreparedRenderer>> sender;
  StyledDrawing drawing;  // the first look's
  gpu::Device device;
  gpu::Queue queue;
  std::shared_ptr<const ClockPipelines> pipelines;
  PixelSize window;
  MonotonicClock clock = real_clock();
};

// The worker's body: the layers rasterised into a third of the target box,
// the layer size, the element renderers; one message sent (the error text on
// failure: "Failed to parse SVG: {}", a rasteriser's or an element's),
// dropped without a word when nobody receives any more.
void preparation_job(PreparationInput input);

// The surface format to draw in: the first that is not sRGB-encoded, else the first.
gpu::TextureFormat choose_surface_format(const std::vector<gpu::TextureFormat>& formats);

class RendererPreparation final : public PendingRenderer {
 public:
  using Job = std::function<void(PreparationInput)>;

  // The preparation of the face (its text as read) for the target with the
  // settings; draws the first loading frame and starts `job` on a detached
  // worker. Errors: Other for the face's metadata, bounds and first-look
  // errors and "Failed to create device: {}"; NoGpu for "Failed to find
  // adapter: {}" and "Failed to create surface: {}". Event-loop thread,
  // which becomes the device's drawing thread.
  static async::Task<Result<std::unique_ptr<RendererPreparation>, RendererError>> create(
      std::string svg, DrawingTarget target, OptionMap settings, RendererClocks clocks, Job job = preparation_job);

  // Never blocks. Not ready: a loading frame is drawn (at most one per 16
  // ms). Ready: the layer quad written, the layer textures made, the
  // renderer assembled; the preparation is spent. Failed: the worker's error
  // text, or "Renderer preparation panicked" when it ended without a message.
  PreparationStatus poll() override;
  std::optional<Instant> last_loading_frame() const override;

  struct State;
  explicit RendererPreparation(std::unique_ptr<State> state);
  ~RendererPreparation() override;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace quorvella
