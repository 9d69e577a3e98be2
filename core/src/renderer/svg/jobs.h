// The renderer's worker jobs once it runs: the new style, drawn at full
// size with new element renderers, and the full-size background that
// replaces layers rasterised at preview size. Each runs on a detached
// thread of its own, owns its inputs, and sends one message (its result or
// an error text); a message sent after the renderer gave the job up is
// dropped on the job's thread, GPU objects included (the GPU layer deletes
// their names on the drawing thread).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "channel.h"
#include "platform/gpu/gpu.h"
#include "renderer/svg/element/mod.h"
#include "renderer/svg/layers.h"
#include "renderer/svg/pipelines.h"
#include "renderer/svg/style_state.h"

namespace quorvella {

// What the jobs that draw a style make for the window.
struct DrawnStyle {
  LayerPixmaps pixmaps;
  ElementRenderers elements;  // prepared, the badge last
  PixelSize layer_size;       // the drawing fitted into the target box
  std::optional<SvgTree> tree;  // what the elements were drawn from: freed best once they are handed on
};

// What a new style may take over from the look it replaces, so that only
// what changed is drawn again.
struct EarlierLook {
  std::vector<bool> layers;  // by index: the layer is drawn alike (same text, same size) and kept
  PixelSize layer_size;      // the kept layers' size
  std::vector<std::shared_ptr<const GlyphSet>> glyph_sets;
  std::optional<DrawingSize> drawing_size;  // of its drawing: a drawing of the same size is read only where drawn
};

// The drawing's layers and renderers for the window: the target box is the
// window times the size fraction, the layer size the drawing fitted into
// it; the layers are rasterised into the target box; the elements are made
// into renderers for these sizes, in one batch of the device, queue,
// pipelines and clock (the drawing's elements are moved into it, the rest
// stays). The earlier look's kept layers are not rasterised
// (their pixmaps are absent), its glyph sets are taken over where alike, and
// a drawing of its size is read by the SVG renderer only where drawn.
// Errors: "Failed to parse SVG: {}", a rasteriser's, an element's. The
// thread of a batch.
[[nodiscard]] Result<DrawnStyle> draw_for_window(StyledDrawing& drawing, const gpu::Device& device,
                                                 const gpu::Queue& queue,
                                                 std::shared_ptr<const ClockPipelines> pipelines, PixelSize window,
                                                 MonotonicClock clock, EarlierLook earlier = {});

// A style drawn for the window: what the renderer installs.
struct NewStyle {
  std::string svg;  // recoloured
  LayerTexts layers;
  LayerPixmaps pixmaps;  // at the layer size; absent for the kept layers
  std::vector<bool> kept_layers;  // the earlier look's layers that stay
  ElementRenderers elements;  // prepared, the badge last
  std::optional<FadeTime> crossfade;
  PixelSize layer_size;
  float size_fraction = 0.9f;
  DrawingSize drawing_size;  // of the recoloured drawing
};

struct NewStyleInput {
  oneshot::Sender<Result<NewStyle>> sender;
  StyledDrawing drawing;
  gpu::Device device;
  gpu::Queue queue;
  std::shared_ptr<const ClockPipelines> pipelines;
  PixelSize window;
  MonotonicClock clock = real_clock();  // the glyph fades'
  EarlierLook earlier{};
};

// The drawing's layers fitted into and rasterised at the target box, its
// shown elements made into renderers; sends the NewStyle, or the first error
// ("Failed to parse SVG: {}", a rasteriser's, an element's).
void new_style_job(NewStyleInput input);

struct FullSizeInput {
  oneshot::Sender<Result<LayerPixmaps>> sender;
  LayerTexts layers;
  PixelSize target;
};

// The layers rasterised into the target box; sends them, or the
// rasteriser's error. Touches no GPU object.
void full_size_background_job(FullSizeInput input);

}  // namespace quorvella
