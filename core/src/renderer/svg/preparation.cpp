#include "renderer/svg/preparation.h"

#include "metadata/parser.h"
#include "platform/log/log.h"
#include "platform/window/gl_window.h"
#include "renderer/gpu.h"
#include "renderer/svg/batch.h"
#include "svg/bounds.h"

namespace quorvella {

struct RendererPreparation::State {
  std::optional<oneshot::Receiver<Result<PreparedRenderer>>> receiver;
  std::string svg;
  LayerTexts layers;
  StyleState style;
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

Failure<RendererError> renderer_error(RendererErrorKind kind, std::string message) {
  return fail_with(RendererError{kind, std::move(message)});
}

// The face as its first look draws it.
struct FirstLook {
  StyleState style;
  StyledDrawing drawing;
  gpu::Color background;
};

Result<FirstLook, RendererError> first_look(std::string svg, const OptionMap& settings, const TimeOfDay& time) {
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
  return FirstLook{std::move(style), std::move(*drawing), background};
}

// Adapter, device, surface, pipelines and the first loading frame; then the worker.
Preparation set_up(FirstLook look, const gpu::Instance& instance, const DrawingTarget& target, PhaseTimer timer,
                   RendererClocks clocks, const RendererPreparation::Job& job) {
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
  LOG_INFO(kLog, "GPU adapter: {} ({}, {})", info.name, gpu::backend_name(info.backend),
           gpu::device_type_name(info.device_type));
  auto device_and_queue = adapter->request_device();
  if (!device_and_queue.ok()) {
    return renderer_error(RendererErrorKind::Other,
                          fmt::format("Failed to create device: {}", device_and_queue.error().message));
  }
  auto [device, queue] = std::move(device_and_queue).value();

  const PixelSize window = target.size();
  const gpu::SurfaceCapabilities capabilities = surface->get_capabilities(*adapter);
  const gpu::TextureFormat format = choose_surface_format(capabilities.formats);
  // Copied into as well: where the surface keeps no frames, the renderer copies its own to it.
  const gpu::SurfaceConfiguration configuration{
      .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopyDst,
      .format = format,
      .width = window.width,
      .height = window.height,
      .present_mode = capabilities.present_modes.front(),
      .desired_maximum_frame_latency = 2,
      .alpha_mode = capabilities.alpha_modes.front(),
      .view_formats = {},
  };
  surface->configure(device, configuration);
  timer.phase("GPU setup");

  LOG_DEBUG(kLog, "Creating render pipeline...");
  auto pipelines = std::make_shared<const ClockPipelines>(create_clock_pipelines(device, format));
  LOG_DEBUG(kLog, "Pipeline created");
  timer.phase("pipeline creation");

  LoadingIndicator loading(device, queue, *surface, pipelines, window, clocks.steady);
  loading.draw_frame();

  auto [sender, receiver] = oneshot::channel<Result<PreparedRenderer>>();
  PreparationInput input{
      .sender = std::move(sender),
      // The text and the layers copied: the state keeps them for the renderer.
      .drawing = {.svg = look.drawing.svg,
                  .layers = look.drawing.layers,
                  .elements = std::move(look.drawing.elements),
                  .crossfade = look.drawing.crossfade,
                  .size_fraction = look.drawing.size_fraction},
      .device = device,
      .queue = queue,
      .pipelines = pipelines,
      .window = window,
      .clock = clocks.steady,
  };
  oneshot::spawn_worker([job, input = std::move(input)]() mutable { job(std::move(input)); });

  return std::make_unique<RendererPreparation>(std::make_unique<RendererPreparation::State>(RendererPreparation::State{
      .receiver = std::move(receiver),
      .svg = std::move(look.drawing.svg),
      .layers = std::move(look.drawing.layers),
      .style = std::move(look.style),
      .configuration = configuration,
      .timer = std::move(timer),
      .loading = std::move(loading),
      .device = std::move(device),
      .queue = std::move(queue),
      .surface = std::move(surface).value(),
      .pipelines = std::move(pipelines),
      .background = look.background,
      .window = window,
      .size_fraction = look.drawing.size_fraction,
      .surface_keeps_frames = capabilities.keeps_frames,
      .clock = std::move(clocks.steady),
  }));
}

Result<PreparedRenderer> prepare_on_worker(PreparationInput& input) {
  TRY_ASSIGN(DrawnStyle drawn, draw_for_window(input.drawing, input.device, input.queue, input.pipelines,
                                               input.window, input.clock, true));
  return PreparedRenderer{std::move(drawn.pixmaps), std::move(drawn.elements), drawn.layer_size};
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
  Result<PreparedRenderer> message = prepare_on_worker(input);
  std::move(input.sender).send(std::move(message));
}

async::Task<Preparation> RendererPreparation::create(std::string svg, DrawingTarget target, OptionMap settings,
                                                     RendererClocks clocks, Job job) {
  LOG_DEBUG(kLog, "Using SVG content: {} bytes", svg.size());
  PhaseTimer timer("Startup");
  LOG_DEBUG(kLog, "Parsing metadata...");
  Result<FirstLook, RendererError> look = first_look(std::move(svg), settings, clocks.time_of_day());
  if (!look.ok()) co_return std::move(look).failure();
  timer.phase("metadata parse");

  gpu::Instance instance;
  if (Status found = co_await probe_adapter(instance); !found.ok()) {
    co_return renderer_error(RendererErrorKind::NoGpu, found.error().message);
  }
  co_return set_up(std::move(look).value(), instance, target, std::move(timer), std::move(clocks), job);
}

RendererPreparation::RendererPreparation(std::unique_ptr<State> state) : state_(std::move(state)) {}

RendererPreparation::~RendererPreparation() = default;

std::optional<Instant> RendererPreparation::last_loading_frame() const {
  return state_ ? state_->loading.last_frame() : std::nullopt;
}

PreparationStatus RendererPreparation::poll() {
  QV_ASSERT(state_ != nullptr, "poll() of a preparation that gave its renderer");
  State& state = *state_;
  oneshot::Received<Result<PreparedRenderer>> received = state.receiver->try_receive();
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
      .style = std::move(state.style),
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
