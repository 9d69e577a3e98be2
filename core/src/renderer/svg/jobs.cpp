/*
 * Draws a style on a worker thread. draw_for_window rasterises the layers into the target box and
 * takes the layer size from layer 0, or from the earlier look when layer 0 is kept. It then loads
 * the tree and creates the element renderers in one batch. draw_new_style packs the result into a
 * NewStyle. The job functions send a single result or error through their one-shot senders, and
 * new_style_job holds the tree until after the send.
 */
#include "renderer/svg/jobs.h"

#include "renderer/svg/batch.h"

namespace quorvella {
namespace {

// The new style; `tree` takes what it was drawn from.
Result<NewStyle> draw_new_style(NewStyleInput& input, std::optional<SvgTree>& tree) {
  StyledDrawing& drawing = input.drawing;
  // The kept flags are copied before `earlier` is moved into draw_for_window, since NewStyle still
  // needs them.
  std::vector<bool> kept = input.earlier.layers;
  TRY_ASSIGN(DrawnStyle drawn, draw_for_window(drawing, input.device, input.queue, input.pipelines, input.window,
                                               input.clock, std::move(input.earlier)));
  // The tree moves into the caller's optional so that it outlives this function.
  tree = std::move(drawn.tree);
  DrawingSize drawing_size = tree->drawing_size();
  return NewStyle{
      .svg = std::move(drawing.svg),
      .layers = std::move(drawing.layers),
      .pixmaps = std::move(drawn.pixmaps),
      .kept_layers = std::move(kept),
      .elements = std::move(drawn.elements),
      .crossfade = drawing.crossfade,
      .layer_size = drawn.layer_size,
      .size_fraction = drawing.size_fraction,
      .drawing_size = std::move(drawing_size),
  };
}

}  // namespace

Result<DrawnStyle> draw_for_window(StyledDrawing& drawing, const gpu::Device& device, const gpu::Queue& queue,
                                   std::shared_ptr<const ClockPipelines> pipelines, PixelSize window,
                                   MonotonicClock clock, EarlierLook earlier) {
  const LayerTexts& layers = drawing.layers;
  ElementBatch batch{
      .device = device,
      .queue = queue,
      .pipelines = std::move(pipelines),
      .svg_text = drawing.svg,
      .window = window,
      .target = target_box(window.width, window.height, drawing.size_fraction),
      .clock = std::move(clock),
      .earlier_glyph_sets = std::move(earlier.glyph_sets),
  };
  // Kept layers are not rasterised and come back absent.
  TRY_ASSIGN(LayerPixmaps pixmaps,
             rasterize_layers(layers, batch.target.width, batch.target.height, earlier.layers));
  // Layer 0 fitted into the target box: its size is the layer size.
  QV_ASSERT(!pixmaps.empty(), "layer 0 is always present");
  if (pixmaps[0]) {
    batch.layer = {pixmaps[0]->width, pixmaps[0]->height};
  } else {
    QV_ASSERT(!earlier.layers.empty() && earlier.layers[0], "layer 0 is present unless it is kept");
    // A kept layer 0 reuses the earlier size, so the renderers match the kept texture.
    batch.layer = earlier.layer_size;
  }
  TRY_ASSIGN(SvgTree tree, load_batch_tree(batch, earlier.drawing_size));
  // Only drawing.elements is moved; the svg and layers stay for draw_new_style.
  TRY_ASSIGN(ElementRenderers renderers, create_element_renderers(batch, tree, std::move(drawing.elements)));
  return DrawnStyle{std::move(pixmaps), std::move(renderers), batch.layer, std::move(tree)};
}

void new_style_job(NewStyleInput input) {
  std::optional<SvgTree> tree;  // freed after the message is sent, not before
  Result<NewStyle> message = draw_new_style(input, tree);
  std::move(input.sender).send(std::move(message));
}

void full_size_background_job(FullSizeInput input) {
  // No earlier look is given, so every present layer is rasterised.
  Result<LayerPixmaps> message = rasterize_layers(input.layers, input.target.width, input.target.height);
  std::move(input.sender).send(std::move(message));
}

}  // namespace quorvella
