#include "renderer/svg/jobs.h"

#include "renderer/svg/batch.h"

namespace quorvella {
namespace {

Result<NewStyle> draw_new_style(NewStyleInput& input) {
  StyledDrawing& drawing = input.drawing;
  const PixelSize target = target_box(input.window.width, input.window.height, drawing.size_fraction);
  TRY_ASSIGN(const PixelSize layer, fit_layer_size(drawing.layers, target.width, target.height));
  TRY_ASSIGN(LayerPixmaps pixmaps, rasterize_layers(drawing.layers, target.width, target.height));
  TRY_ASSIGN(ElementRenderers elements, create_element_renderers(
                                            {
                                                .device = input.device,
                                                .queue = input.queue,
                                                .pipelines = input.pipelines,
                                                .svg_text = drawing.svg,
                                                .window = input.window,
                                                .target = target,
                                                .layer = layer,
                                                .clock = input.clock,
                                            },
                                            std::move(drawing.elements)));
  return NewStyle{
      .svg = std::move(drawing.svg),
      .layers = std::move(drawing.layers),
      .pixmaps = std::move(pixmaps),
      .elements = std::move(elements),
      .crossfade = drawing.crossfade,
      .layer_size = layer,
      .size_fraction = drawing.size_fraction,
  };
}

}  // namespace

void new_style_job(NewStyleInput input) {
  Result<NewStyle> message = draw_new_style(input);
  std::move(input.sender).send(std::move(message));
}

void full_size_background_job(FullSizeInput input) {
  Result<LayerPixmaps> message = rasterize_layers(input.layers, input.target.width, input.target.height);
  std::move(input.sender).send(std::move(message));
}

}  // namespace quorvella
