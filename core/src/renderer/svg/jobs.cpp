#include "renderer/svg/jobs.h"

#include "platform/log/log.h"
#include "renderer/svg/batch.h"

namespace quorvella {
namespace {

const log::Target kLog{"quorvella_core::renderer::svg::renderer"};

Result<NewStyle> draw_new_style(NewStyleInput& input) {
  StyledDrawing& drawing = input.drawing;
  TRY_ASSIGN(DrawnStyle drawn, draw_for_window(drawing, input.device, input.queue, input.pipelines, input.window,
                                               input.clock, false));
  return NewStyle{
      .svg = std::move(drawing.svg),
      .layers = std::move(drawing.layers),
      .pixmaps = std::move(drawn.pixmaps),
      .elements = std::move(drawn.elements),
      .crossfade = drawing.crossfade,
      .layer_size = drawn.layer_size,
      .size_fraction = drawing.size_fraction,
  };
}

}  // namespace

Result<DrawnStyle> draw_for_window(StyledDrawing& drawing, const gpu::Device& device, const gpu::Queue& queue,
                                   std::shared_ptr<const ClockPipelines> pipelines, PixelSize window,
                                   MonotonicClock clock, bool preview) {
  const LayerTexts& layers = drawing.layers;
  ElementBatch batch{
      .device = device,
      .queue = queue,
      .pipelines = std::move(pipelines),
      .svg_text = drawing.svg,
      .window = window,
      .target = target_box(window.width, window.height, drawing.size_fraction),
      .clock = std::move(clock),
  };
  LayerPixmaps pixmaps;
  if (preview) {
    TRY_ASSIGN(batch.layer, fit_layer_size(layers, batch.target.width, batch.target.height));
    LOG_DEBUG(kLog, "Rendering preview background...");
    const PixelSize box = preview_box(batch.target);
    TRY_ASSIGN(pixmaps, rasterize_layers(layers, box.width, box.height));
    LOG_DEBUG(kLog, "Creating element renderers...");
  } else {
    TRY_ASSIGN(pixmaps, rasterize_layers(layers, batch.target.width, batch.target.height));
    // Layer 0 fitted into the target box: its size is the layer size.
    QV_ASSERT(!pixmaps.empty() && pixmaps[0].has_value(), "layer 0 is always present");
    batch.layer = {pixmaps[0]->width, pixmaps[0]->height};
  }
  TRY_ASSIGN(ElementRenderers renderers, create_element_renderers(batch, std::move(drawing.elements)));
  return DrawnStyle{std::move(pixmaps), std::move(renderers), batch.layer};
}

void new_style_job(NewStyleInput input) {
  Result<NewStyle> message = draw_new_style(input);
  std::move(input.sender).send(std::move(message));
}

void full_size_background_job(FullSizeInput input) {
  Result<LayerPixmaps> message = rasterize_layers(input.layers, input.target.width, input.target.height);
  std::move(input.sender).send(std::move(message));
}

}  // namespace quorvella
