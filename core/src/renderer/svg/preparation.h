// The preparation of an SVG face's GPU renderer, split so that the window
// shows something at once and the event-loop thread never waits on work
// that grows with the face: one worker reads the face's metadata, draws its
// first look and rasterises a preview-size background while the event-loop
// thread sets up the GPU, the pipelines and the loading indicator; once the
// GPU is there, the worker makes the element renderers. Polls draw loading
// frames until the worker's last message arrives and the renderer is
// assembled.
//
// The log keeps the order of the steps as if they ran one after another:
// the event-loop thread holds its GPU lines back until the first look has
// been logged, and the worker logs its later steps once the GPU is there.
//
// Log target quorvella_core::renderer::svg::renderer.
#pragma once

#include <chrono>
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

// The worker's last message on success.
struct PreparedRenderer {
  LayerPixmaps layers;  // at preview size
  ElementRenderers elements;
  PixelSize layer_size;  // the drawing fitted into the target box
};

// The face as its first look draws it: the worker's first message.
struct FirstLook {
  StyleState style;
  StyledDrawing drawing;  // without its elements: the worker keeps those
  gpu::Color background{0, 0, 0, 1};
  std::chrono::nanoseconds took{};  // reading the metadata and drawing the look
};

// What the worker is given once the GPU is set up.
struct PreparationGpu {
  gpu::Device device;
  gpu::Queue queue;
  std::shared_ptr<const ClockPipelines> pipelines;
};

// What the preparation's worker is given, its own.
struct PreparationInput {
  std::string svg;  // the face as read
  OptionMap settings;
  TimeOfDay time;  // of the first look
  PixelSize window;
  MonotonicClock clock = real_clock();
  oneshot::Sender<Result<FirstLook, RendererError>> look;
  oneshot::Receiver<PreparationGpu> gpu;  // none: the preparation was given up
  oneshot::Sender<Result<PreparedRenderer>> sender;
};

// The worker's body: the metadata read, the bounds applied and the first
// look drawn, sent as the first message (Other errors: the metadata's,
// bounds' and first look's texts); the layers rasterised into a third of
// the target box; then, once the GPU is given, the element renderers, and
// the last message sent (the error text on failure: "Failed to parse SVG:
// {}", a rasteriser's or an element's). A message is dropped without a word
// when nobody receives any more; without the GPU the worker ends quietly.
void preparation_job(PreparationInput input);

// The surface format to draw in: the first that is not sRGB-encoded, else the first.
gpu::TextureFormat choose_surface_format(const std::vector<gpu::TextureFormat>& formats);

class RendererPreparation final : public PendingRenderer {
 public:
  using Job = std::function<void(PreparationInput)>;

  // The preparation of the face (its text as read) for the target with the
  // settings: starts `job` on a detached worker, sets up the GPU and draws
  // the first loading frame. Errors: Other for the face's metadata, bounds
  // and first-look errors when the first look is in by then (else the polls
  // report them) and "Failed to create device: {}"; NoGpu for "Failed to
  // find adapter: {}" and "Failed to create surface: {}", which the first
  // look's errors precede (a look still on its way goes with the NoGpu error
  // as its face check). Event-loop thread, which becomes the device's
  // drawing thread.
  static async::Task<Result<std::unique_ptr<RendererPreparation>, RendererError>> create(
      std::string svg, DrawingTarget target, OptionMap settings, RendererClocks clocks, Job job = preparation_job);

  // Never blocks. Not ready: a loading frame is drawn (at most one per 16
  // ms). Ready: the layer quad written, the layer textures made, the
  // renderer assembled; the preparation is spent. Failed: the worker's error
  // text (of the creation when it is the first look's), or "Renderer
  // preparation panicked" when it ended without a message.
  PreparationStatus poll() override;
  std::optional<Instant> last_loading_frame() const override;

  struct State;
  explicit RendererPreparation(std::unique_ptr<State> state);
  ~RendererPreparation() override;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace quorvella
