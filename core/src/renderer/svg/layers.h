// The static part of a face as layers between the moving clock elements:
// which texts to cut, the pixel size they share and their pixmaps.
//
// build_layers touches only its arguments. fit_layer_size and
// rasterize_layers may run on any thread, several at once; they share only
// the font database.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "metadata/parser.h"
#include "svg/processor.h"
#include "svg/raster.h"

namespace quorvella {

// A width and a height in pixels.
struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// One pixmap per layer text, absent where the text is absent.
using LayerPixmaps = std::vector<std::optional<Pixmap>>;

// A side derived from the window: rounded half away from zero, at least 1
// (negatives and NaN give 1).
std::uint32_t rounded_side(float value);

// The box the layers are fitted into: each side of the window times the size
// fraction, rounded half away from zero, at least 1.
PixelSize target_box(std::uint32_t window_width, std::uint32_t window_height, float size_fraction);
// A third of the target box a side (whole-number division), at least 1.
PixelSize preview_box(PixelSize target);

// The face text (recoloured, bounds applied) cut around the shown elements:
// the elements' groups and markers, their frames and the hidden groups are
// in no layer. When the text cannot be cut, logs the warning "Clock elements
// stay in the background: {}" and gives background_only_layers.
LayerTexts build_layers(std::string_view text, std::span<const ElementSpec> elements,
                        std::span<const std::string> hidden);

// The whole text as layer 0 and an absent layer for each anchor: the
// fallback when the face cannot be cut.
LayerTexts background_only_layers(std::string text, std::span<const LayerAnchor> anchors);

// The drawing fitted into the box, aspect kept, each side cut toward zero:
// the size every layer of `layers` gets (all share the root element). Reads
// layer 0. Error: "Failed to parse SVG: {}".
[[nodiscard]] Result<PixelSize> fit_layer_size(const LayerTexts& layers, std::uint32_t box_width,
                                               std::uint32_t box_height);

// Each present layer fitted into width x height. The first layer that fails
// fails the whole call with its error ("Failed to parse SVG: {}", "Failed to
// create pixmap", "Failed to render SVG: {}").
[[nodiscard]] Result<LayerPixmaps> rasterize_layers(const LayerTexts& layers, std::uint32_t width,
                                                    std::uint32_t height);
// The same, leaving out (absent) the layers whose index is marked in `skip`.
[[nodiscard]] Result<LayerPixmaps> rasterize_layers(const LayerTexts& layers, std::uint32_t width,
                                                    std::uint32_t height, const std::vector<bool>& skip);

}  // namespace quorvella
