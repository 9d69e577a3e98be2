#include "renderer/svg/preparation.h"

#include <system_error>
#include <thread>

#include "metadata/parser.h"
#include "platform/log/log.h"
#include "platform/window/gl_window.h"
#include "renderer/gpu.h"
#include "renderer/svg/batch.h"
#include "svg/bounds.h"

namespace quorvella {

struct RendererPreparation::State {
  // The first look, until it is in.
  std::optional<oneshot::Receiver<Result<FirstLook, RendererError>>> look;
  // The GPU for the worker, until the first look is in.
  std::optional<oneshot::Sender<PreparationGpu>> gpu_for_worker;
  std::optional<oneshot::Receiver<Result<PreparedRenderer>>> receiver;
  // The GPU set-up's lines, held back until the first look is logged.
  std::vector<std::function<void(PhaseTimer&)>> held_lines;
  std::string svg;
  LayerTexts layers;
  std::optional<StyleState> style;
  gpu::SurfaceConfiguration configuration;
  PhaseTimer timer;
  LoadingIndicator loading;
  gpu::Device device;
  gpu::Queue queue;
  gpu::Surface surface;
  std::shared_ptr<const ClockPipelines> pipelines;
  gpu::Color background;
  PixelSize window;
  float size_fraction = 0.9f;
  bool surface_keeps_frames = false;
  MonotonicClock clock;
};

namespace {

const log::Target kLog{"quorvella_core::renderer::svg::renderer"};

using Preparation = Result<std::unique_ptr<RendererPreparation>, RendererError>;
using LookMessage = Result<FirstLook, RendererError>;
using Clock = std::chrono::steady_clock;

Failure<RendererError> renderer_error(RendererErrorKind kind, std::string message) {
  return fail_with(RendererError{kind, std::move(message)});
}

Result<FirstLook, RendererError> first_look(std::string svg, const OptionMap& settings, const TimeOfDay& time) {
  const Clock::time_point start = Clock::now();
  Result<FaceMetadata> metadata = parse_metadata(svg, settings);
  if (!metadata.ok()) return renderer_error(RendererErrorKind::Other, metadata.error().message);
  if (metadata->bounds) {
    Result<std::string> bounded = bounds::apply_view_box(svg, *metadata->bounds);
    if (!bounded.ok()) return renderer_error(RendererErrorKind::Other, bounded.error().message);
    svg = std::move(bounded).value();
  }
  gpu::Color background{0, 0, 0, 1};
  if (const std::optional<Rgb>& rgb = metadata->background) {
    background = {rgb->r / 255.0, rgb->g / 255.0, rgb->b / 255.0, 1.0};
  }
  const std::vector<ElementSpec>& elements = metadata->elements;
  if (elements.empty()) {
    LOG_INFO(kLog, "No clock elements found in metadata - rendering as static SVG");
  } else {
    LOG_INFO(kLog, "Found {} clock elements in metadata", elements.size());
    for (const ElementSpec& element : elements) {
      LOG_DEBUG(kLog, "  - {}: {}", element.id, element_action_debug_text(element.action));
    }
  }
  StyleState style(std::move(svg), std::move(metadata).value());
  Result<StyleState::Restyle> restyled = style.restyle(time);
  if (!restyled.ok()) return renderer_error(RendererErrorKind::Other, restyled.error().message);
  auto* drawing = std::get_if<StyledDrawing>(&restyled.value());
  QV_ASSERT(drawing != nullptr, "the first restyle of a style state draws");
  return FirstLook{std::move(style), std::move(*drawing), background, Clock::now() - start};
}

// The drawing's layers for the window: the layer size fitted into the
// target box, the pixmaps rasterised into a third of it.
struct PreviewLayers {
  LayerPixmaps pixmaps;
  PixelSize target;
  PixelSize layer_size;
};

Result<PreviewLayers> preview_layers(const StyledDrawing& drawing, PixelSize window) {
  const PixelSize target = target_box(window.width, window.height, drawing.size_fraction);
  TRY_ASSIGN(const PixelSize layer_size, fit_layer_size(drawing.layers, target.width, target.height));
  const PixelSize box = preview_box(target);
  TRY_ASSIGN(LayerPixmaps pixmaps, rasterize_layers(drawing.layers, box.width, box.height));
  return PreviewLayers{std::move(pixmaps), target, layer_size};
}

// What the event-loop thread sets up: adapter, device, surface and pipelines.
struct GpuSetUp {
  gpu::Device device;
  gpu::Queue queue;
  gpu::Surface surface;
  gpu::SurfaceConfiguration configuration;
  std::shared_ptr<const ClockPipelines> pipelines;
  bool keeps_frames = false;
};

// Its info and debug lines and its phases (the first from `phase_start`)
// go to `held` instead of the log.
Result<GpuSetUp, RendererError> set_up_gpu(const gpu::Instance& instance, const DrawingTarget& target, PixelSize window,
                                           Clock::time_point phase_start,
                                           std::vector<std::function<void(PhaseTimer&)>>& held) {
  Result<std::shared_ptr<gpu::GlContext>> context = target.context();
  if (!context.ok()) {
    return renderer_error(RendererErrorKind::NoGpu,
                          fmt::format("Failed to create surface: {}", context.error().message));
  }
  Result<gpu::Surface> surface = instance.create_surface(std::move(context).value());
  if (!surface.ok()) {
    return renderer_error(RendererErrorKind::NoGpu,
                          fmt::format("Failed to create surface: {}", surface.error().message));
  }
  Result<gpu::Adapter> adapter = instance.request_adapter({
      .power_preference = gpu::PowerPreference::None,
      .force_fallback_adapter = false,
      .compatible_surface = &surface.value(),
  });
  if (!adapter.ok()) {
    return renderer_error(RendererErrorKind::NoGpu, fmt::format("Failed to find adapter: {}", adapter.error().message));
  }
  const gpu::AdapterInfo& info = adapter->info();
  held.push_back([line = fmt::format("GPU adapter: {} ({}, {})", info.name, gpu::backend_name(info.backend),
                                     gpu::device_type_name(info.device_type))](PhaseTimer&) {
    LOG_INFO(kLog, "{}", line);
  });
  auto device_and_queue = adapter->request_device({.program_cache = gpu::user_program_cache()});
  if (!device_and_queue.ok()) {
    return renderer_error(RendererErrorKind::Other,
                          fmt::format("Failed to create device: {}", device_and_queue.error().message));
  }
  auto [device, queue] = std::move(device_and_queue).value();

  const gpu::SurfaceCapabilities capabilities = surface->get_capabilities(*adapter);
  const gpu::TextureFormat format = choose_surface_format(capabilities.formats);
  // Copied into and from as well: where the surface keeps no frames, the
  // renderer copies its own to it; where it keeps them, a crossfade begins
  // from copies of it.
  const gpu::SurfaceConfiguration configuration{
      .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst,
      .format = format,
      .width = window.width,
      .height = window.height,
      .present_mode = capabilities.present_modes.front(),
      .desired_maximum_frame_latency = 2,
      .alpha_mode = capabilities.alpha_modes.front(),
      .view_formats = {},
  };
  surface->configure(device, configuration);
  const Clock::duration gpu_took = Clock::now() - phase_start;
  held.push_back([gpu_took](PhaseTimer& timer) {
    timer.phase("GPU setup", gpu_took);
    LOG_DEBUG(kLog, "Creating render pipeline...");
  });

  phase_start = Clock::now();
  auto pipelines = std::make_shared<const ClockPipelines>(create_clock_pipelines(device, format));
  const Clock::duration pipelines_took = Clock::now() - phase_start;
  held.push_back([pipelines_took](PhaseTimer& timer) {
    LOG_DEBUG(kLog, "Pipeline created");
    timer.phase("pipeline creation", pipelines_took);
  });
  return GpuSetUp{std::move(device), std::move(queue), std::move(surface).value(), configuration,
                  std::move(pipelines), capabilities.keeps_frames};
}

// The first look taken over: the timer's first phase and the held lines
// written, the look's texts kept for the renderer, the GPU given to the worker.
void take_look(RendererPreparation::State& state, FirstLook look) {
  state.timer.phase("metadata parse", look.took);
  for (const auto& line : state.held_lines) line(state.timer);
  state.held_lines.clear();
  state.svg = std::move(look.drawing.svg);
  state.layers = std::move(look.drawing.layers);
  state.style.emplace(std::move(look.style));
  state.background = look.background;
  state.size_fraction = look.drawing.size_fraction;
  state.look.reset();
  std::move(*state.gpu_for_worker).send(PreparationGpu{state.device, state.queue, state.pipelines});
  state.gpu_for_worker.reset();
}

// The first look, read on while the view shows a message in the clock's place.
class LookCheck final : public PendingFaceCheck {
 public:
  explicit LookCheck(oneshot::Receiver<LookMessage> look) : look_(std::move(look)) {}
  Verdict poll() override {
    oneshot::Received<LookMessage> received = look_.try_receive();
    if (std::holds_alternative<oneshot::NothingYet>(received)) return Reading{};
    auto* message = std::get_if<LookMessage>(&received);
    if (message != nullptr && !message->ok()) return std::move(*message).error().message;
    return Fine{};
  }

 private:
  oneshot::Receiver<LookMessage> look_;
};

// The first look's errors come before those of the GPU: a look that is in
// decides; a look still on its way goes with a NoGpu error for the view to check.
Failure<RendererError> fail_after_look(oneshot::Receiver<LookMessage>& look, RendererError error) {
  oneshot::Received<LookMessage> received = look.try_receive();
  if (auto* message = std::get_if<LookMessage>(&received); message != nullptr && !message->ok()) {
    return std::move(*message).failure();
  }
  if (std::holds_alternative<oneshot::NothingYet>(received) && error.kind == RendererErrorKind::NoGpu) {
    error.face_check = std::make_shared<LookCheck>(std::move(look));
  }
  return fail_with(std::move(error));
}

// The worker's last message; none when there is none to send (the first
// look failed, or the preparation gave the worker up).
std::optional<Result<PreparedRenderer>> prepare_on_worker(PreparationInput& input) {
  Result<FirstLook, RendererError> look = first_look(std::move(input.svg), input.settings, input.time);
  if (!look.ok()) {
    std::move(input.look).send(std::move(look).failure());
    return std::nullopt;
  }
  StyledDrawing& drawing = look->drawing;
  std::vector<ElementSpec> elements = std::move(drawing.elements);
  // The text and the layers copied: the preparation keeps them for the renderer.
  std::string svg = drawing.svg;
  LayerTexts layers = drawing.layers;
  const float size_fraction = drawing.size_fraction;
  std::move(input.look).send(std::move(look));
  StyledDrawing kept{.svg = std::move(svg),
                     .layers = std::move(layers),
                     .elements = {},
                     .crossfade = std::nullopt,
                     .size_fraction = size_fraction};

  Result<PreviewLayers> preview = preview_layers(kept, input.window);
  std::optional<PreparationGpu> gpu = oneshot::wait_for(input.gpu);
  if (!gpu) return std::nullopt;
  LOG_DEBUG(kLog, "Rendering preview background...");
  if (!preview.ok()) return Result<PreparedRenderer>(std::move(preview).failure());
  LOG_DEBUG(kLog, "Creating element renderers...");
  const ElementBatch batch{
      .device = gpu->device,
      .queue = gpu->queue,
      .pipelines = gpu->pipelines,
      .svg_text = kept.svg,
      .window = input.window,
      .target = preview->target,
      .layer = preview->layer_size,
      .clock = input.clock,
  };
  Result<ElementRenderers> renderers = create_element_renderers(batch, std::move(elements));
  if (!renderers.ok()) return Result<PreparedRenderer>(std::move(renderers).failure());
  return Result<PreparedRenderer>(
      PreparedRenderer{std::move(preview->pixmaps), std::move(renderers).value(), preview->layer_size});
}

// The work on a thread of its own, or done at once where no thread is to
// be had.
std::jthread start_helper(std::function<void()> work) {
  try {
    return std::jthread(work);
  } catch (const std::system_error&) {
    work();
    return {};
  }
}

}  // namespace


DrawingTarget window_target(std::shared_ptr<window::Window> window) {
  return DrawingTarget{
      .context = [window]() -> Result<std::shared_ptr<gpu::GlContext>> {
        TRY_ASSIGN(std::unique_ptr<gpu::GlContext> context, window::create_gl_context(window));
        return std::shared_ptr<gpu::GlContext>(std::move(context));
      },
      .size =
          [window] {
            const window::PhysicalSize size = window->inner_size();
            return PixelSize{size.width, size.height};
          },
  };
}

gpu::TextureFormat choose_surface_format(const std::vector<gpu::TextureFormat>& formats) {
  QV_ASSERT(!formats.empty(), "a surface of a compatible adapter offers formats");
  for (gpu::TextureFormat format : formats)
    if (!gpu::is_srgb(format)) return format;
  return formats.front();
}

void preparation_job(PreparationInput input) {
  std::optional<Result<PreparedRenderer>> message = prepare_on_worker(input);
  if (message) std::move(input.sender).send(std::move(*message));
}

async::Task<Preparation> RendererPreparation::create(std::string svg, DrawingTarget target, OptionMap settings,
                                                     RendererClocks clocks, Job job) {
  LOG_DEBUG(kLog, "Using SVG content: {} bytes", svg.size());
  PhaseTimer timer("Startup");
  LOG_DEBUG(kLog, "Parsing metadata...");
  const PixelSize window = target.size();
  auto [look_sender, look] = oneshot::channel<LookMessage>();
  auto [gpu_sender, gpu_receiver] = oneshot::channel<PreparationGpu>();
  auto [sender, receiver] = oneshot::channel<Result<PreparedRenderer>>();
  PreparationInput input{
      .svg = std::move(svg),
      .settings = std::move(settings),
      .time = clocks.time_of_day(),
      .window = window,
      .clock = clocks.steady,
      .look = std::move(look_sender),
      .gpu = std::move(gpu_receiver),
      .sender = std::move(sender),
  };
  oneshot::spawn_worker([job, input = std::move(input)]() mutable {
    job(std::move(input));
    gpu::release_worker_contexts();
  });

  const Clock::time_point gpu_start = Clock::now();
  gpu::Instance instance;
  // While the window's GPU is set up, one helper probes the adapter (its
  // own context costs as much) and another draws the loading indicator's
  // first picture. They are joined, not left to end on their own: what
  // their threads leave of the drivers and the fonts goes before the process
  // can end at a failure. The probe is joined after the first loading frame,
  // which it often outlasts: that frame goes to a window not yet shown, so a
  // failed probe still leaves nothing on the screen.
  Status found;
  std::optional<Pixmap> rest_picture;
  std::jthread prober = start_helper([&found, instance] { found = async::block_on(probe_adapter(instance)); });
  std::jthread drawer = start_helper([&rest_picture, window] {
    if (Result<Pixmap> picture = draw_loading_logo_at_rest(window); picture.ok()) {
      rest_picture.emplace(std::move(picture).value());
    }
  });
  std::vector<std::function<void(PhaseTimer&)>> held;
  Result<GpuSetUp, RendererError> gpu = set_up_gpu(instance, target, window, gpu_start, held);
  if (drawer.joinable()) drawer.join();
  // The probe's error, which those of a first look in by then precede.
  const auto probe_failure = [&](std::optional<oneshot::Receiver<LookMessage>>& pending)
      -> std::optional<Failure<RendererError>> {
    if (prober.joinable()) prober.join();
    if (found.ok()) return std::nullopt;
    RendererError error{RendererErrorKind::NoGpu, found.error().message};
    if (!pending) return fail_with(std::move(error));
    return fail_after_look(*pending, std::move(error));
  };
  if (!gpu.ok()) {
    std::optional<oneshot::Receiver<LookMessage>> pending(std::move(look));
    if (std::optional<Failure<RendererError>> failure = probe_failure(pending)) co_return std::move(*failure);
    co_return fail_after_look(*pending, std::move(gpu).error());
  }

  // The worker's GL context is made beside the first loading frame, while
  // the worker draws its first glyphs on the CPU.
  std::jthread context_maker = start_helper([device = gpu->device] { device.prepare_worker_context(); });
  LoadingIndicator loading(gpu->device, gpu->queue, gpu->surface, gpu->pipelines, window, clocks.steady,
                           std::move(rest_picture));
  auto state = std::make_unique<State>(State{
      .look = std::move(look),
      .gpu_for_worker = std::move(gpu_sender),
      .receiver = std::move(receiver),
      .held_lines = std::move(held),
      .svg = {},
      .layers = {},
      .style = std::nullopt,
      .configuration = gpu->configuration,
      .timer = std::move(timer),
      .loading = std::move(loading),
      .device = gpu->device,
      .queue = gpu->queue,
      .surface = gpu->surface,
      .pipelines = gpu->pipelines,
      .background = {0, 0, 0, 1},
      .window = window,
      .surface_keeps_frames = gpu->keeps_frames,
      .clock = std::move(clocks.steady),
  });
  // A first look that is in by now is logged before the first loading frame, as the steps go.
  oneshot::Received<LookMessage> received = state->look->try_receive();
  if (auto* message = std::get_if<LookMessage>(&received)) {
    if (!message->ok()) co_return std::move(*message).failure();
    take_look(*state, std::move(*message).value());
  }
  state->loading.draw_frame();
  if (context_maker.joinable()) context_maker.join();
  if (std::optional<Failure<RendererError>> failure = probe_failure(state->look)) co_return std::move(*failure);
  co_return std::make_unique<RendererPreparation>(std::move(state));
}

RendererPreparation::RendererPreparation(std::unique_ptr<State> state) : state_(std::move(state)) {}

RendererPreparation::~RendererPreparation() = default;

std::optional<Instant> RendererPreparation::last_loading_frame() const {
  return state_ ? state_->loading.last_frame() : std::nullopt;
}

PreparationStatus RendererPreparation::poll() {
  QV_ASSERT(state_ != nullptr, "poll() of a preparation that gave its renderer");
  State& state = *state_;
  if (state.look) {
    oneshot::Received<LookMessage> look = state.look->try_receive();
    if (std::holds_alternative<oneshot::SenderEnded>(look)) {
      return {PreparationStatus::Failed{"Renderer preparation panicked"}};
    }
    if (auto* message = std::get_if<LookMessage>(&look)) {
      if (!message->ok()) return {PreparationStatus::Failed{std::move(*message).error().message, true}};
      take_look(state, std::move(*message).value());
    }
  }
  oneshot::Received<Result<PreparedRenderer>> received =
      state.look ? oneshot::Received<Result<PreparedRenderer>>(oneshot::NothingYet{}) : state.receiver->try_receive();
  if (std::holds_alternative<oneshot::NothingYet>(received)) {
    state.loading.draw_frame();
    return {PreparationStatus::NotReady{}};
  }
  if (std::holds_alternative<oneshot::SenderEnded>(received)) {
    return {PreparationStatus::Failed{"Renderer preparation panicked"}};
  }
  Result<PreparedRenderer> message = std::get<Result<PreparedRenderer>>(std::move(received));
  if (!message.ok()) return {PreparationStatus::Failed{std::move(message).error().message}};

  PreparedRenderer prepared = std::move(message).value();
  state.receiver.reset();
  state.timer.phase("preview preparation");
  state.timer.total();
  write_layer_quad(state.queue, *state.pipelines, prepared.layer_size.width, prepared.layer_size.height,
                   state.window.width, state.window.height);
  LayerTextures layers =
      create_layer_textures(state.device, state.queue, prepared.layers, prepared.layer_size, state.window);
  auto renderer = std::make_unique<SvgRenderer>(SvgRenderer::Parts{
      .style = std::move(*state.style),
      .svg = std::move(state.svg),
      .layers = std::move(layers),
      .elements = std::move(prepared.elements),
      .layer_texts = std::move(state.layers),
      .configuration = state.configuration,
      .device = state.device,
      .queue = state.queue,
      .surface = state.surface,
      .pipelines = state.pipelines,
      .background = state.background,
      .layer_size = prepared.layer_size,
      .size_fraction = state.size_fraction,
      .surface_keeps_frames = state.surface_keeps_frames,
      .clock = state.clock,
  });
  state_.reset();
  return {PreparationStatus::Ready{std::move(renderer)}};
}

}  // namespace quorvella
