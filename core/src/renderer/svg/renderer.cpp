#include "renderer/svg/renderer.h"

#include "metadata/parser.h"
#include "platform/gpu/gpu.h"
#include "platform/log/log.h"
#include "platform/window/gl_window.h"
#include "renderer/gpu.h"
#include "svg/bounds.h"
#include "timing.h"

namespace quorvella {
namespace {

const log::Target kLog{"quorvella_core::renderer::svg::renderer"};

constexpr const char* kNotBuilt = "The clock renderer is not built yet";

Failure<RendererError> renderer_error(RendererErrorKind kind, std::string message) {
  return fail_with(RendererError{kind, std::move(message)});
}

}  // namespace

async::Task<Result<std::unique_ptr<RendererPreparation>, RendererError>> RendererPreparation::create(
    std::string svg, std::shared_ptr<window::Window> window, OptionMap settings) {
  LOG_DEBUG(kLog, "Using SVG content: {} bytes", svg.size());
  PhaseTimer timer("Startup");
  LOG_DEBUG(kLog, "Parsing metadata...");
  Result<FaceMetadata> metadata = parse_metadata(svg, settings);
  if (!metadata.ok()) co_return renderer_error(RendererErrorKind::Other, metadata.error().message);
  if (metadata->bounds) {
    Result<std::string> bounded = bounds::apply_view_box(svg, *metadata->bounds);
    if (!bounded.ok()) co_return renderer_error(RendererErrorKind::Other, bounded.error().message);
    svg = std::move(bounded).value();
  }
  timer.phase("metadata parse");

  gpu::Instance instance;
  if (Status found = co_await probe_adapter(instance); !found.ok()) {
    co_return renderer_error(RendererErrorKind::NoGpu, found.error().message);
  }
  Result<std::unique_ptr<gpu::GlContext>> context = window::create_gl_context(window);
  if (!context.ok()) {
    co_return renderer_error(RendererErrorKind::NoGpu, fmt::format("Failed to create surface: {}", context.error().message));
  }
  Result<gpu::Surface> surface = instance.create_surface(std::shared_ptr<gpu::GlContext>(std::move(context).value()));
  if (!surface.ok()) {
    co_return renderer_error(RendererErrorKind::NoGpu, fmt::format("Failed to create surface: {}", surface.error().message));
  }
  co_return renderer_error(RendererErrorKind::Other, kNotBuilt);
}

PreparationStatus RendererPreparation::poll() { return {PreparationStatus::Failed{kNotBuilt}}; }

}  // namespace quorvella
