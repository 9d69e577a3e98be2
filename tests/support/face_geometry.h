// Where a face's drawing lands in a window, as the clock's renderer places
// it: fitted into the target box (the window times the size fraction),
// centred in the window.
#pragma once

#include <array>
#include <cmath>
#include <string_view>

#include "base/assert.h"
#include "renderer/svg/layers.h"
#include "svg/raster.h"

namespace quorvella {

struct FaceGeometry {
  PixelSize window;
  PixelSize target;
  PixelSize layer;
  DrawingPoint drawing;  // the drawing's width and height

  // The geometry of the face text (bounds applied) in the window at the fraction.
  static FaceGeometry of(std::string_view text, PixelSize window, float fraction) {
    FaceGeometry geometry;
    geometry.window = window;
    geometry.target = target_box(window.width, window.height, fraction);
    Result<PixelSize> layer =
        fit_layer_size(LayerTexts{std::string(text)}, geometry.target.width, geometry.target.height);
    QV_ASSERT(layer.ok(), "the test face fits");
    geometry.layer = *layer;
    Result<SvgTree> tree = load_svg_tree(text);
    QV_ASSERT(tree.ok(), "the test face loads");
    geometry.drawing = {tree->width(), tree->height()};
    return geometry;
  }

  float scale() const {
    return std::fmin(static_cast<float>(target.width) / drawing.x, static_cast<float>(target.height) / drawing.y);
  }
  // Where a point of the drawing lands in the window.
  std::array<float, 2> to_window(DrawingPoint point) const {
    return {(static_cast<float>(window.width) - static_cast<float>(layer.width)) * 0.5f + point.x * scale(),
            (static_cast<float>(window.height) - static_cast<float>(layer.height)) * 0.5f + point.y * scale()};
  }
};

}  // namespace quorvella
