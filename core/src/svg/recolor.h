// Recolouring of a face's SVG text: fills and OKLCH tints of the hexadecimal
// colours inside named groups, and of the gradient stops they paint with.
//
// Only `fill`, `stroke` (attributes and `style` declarations) and the
// `stop-color` of followed gradients are changed, and only colours written
// "#rgb" or "#rrggbb"; everything else of the text is copied byte for byte.
// Every function here may run on any thread; they only read their arguments
// and write the log.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "metadata/style.h"
#include "platform/xml/xml.h"
#include "settings.h"
#include "svg/properties.h"

namespace quorvella {

// A colour in OKLCH: lightness, chroma, hue in radians.
struct Oklch {
  double l = 0;
  double c = 0;
  double h = 0;
};

// One paint prepared for the pass. The ids are borrowed from the paint.
struct RecolorOp {
  std::span<const std::string> ids;
  bool is_fill = false;
  Rgb fill;    // fills only
  Oklch from;  // tints only
  Oklch to;    // tints only
};

// The text with the paints applied, the first paint winning where two reach
// one colour. Without any op (no paints, or only tints to their own colour)
// the text comes back unparsed. Error: "Failed to parse SVG: {}". Logs the
// warnings "Recolor target {} not found in the drawing", "Recolor target {}
// lies inside the face's metadata, not in the drawing: put the metadata after
// the drawing" (the target is still recoloured) and "Gradient {} not found or
// has no stops".
[[nodiscard]] Result<std::string> recolor_svg(std::string_view text, std::span<const Paint> paints);

// One op per fill and per tint whose colours differ, in paint order.
std::vector<RecolorOp> build_recolor_ops(std::span<const Paint> paints);

// Whether the trimmed span is "#" and exactly 3 or 6 hexadecimal digits.
bool is_hex_color(std::string_view text, xml::Span span);

// The element's direct `<stop>` children, by local name.
std::vector<xml::Node> collect_gradient_stops(xml::Node element);

// Walks the colour-token spans of the `stop-color` values of a list of stops.
struct StopColorCursor {
  std::string_view text;
  std::span<const xml::Node> stops;
  std::size_t next_stop = 0;
  std::vector<xml::Span> values;  // the current stop's stop-color values
  std::size_t next_value = 0;
};

// The next colour token among the current stop's values, or none.
std::optional<xml::Span> next_value_color(StopColorCursor& cursor);
// The next colour token of the stops, in stop order, or none at the end.
std::optional<xml::Span> next_color_span(StopColorCursor& cursor);

// sRGB to OKLCH, hue from -pi to pi.
Oklch srgb_to_oklch(Rgb color);
// OKLCH to sRGB; a colour outside the gamut keeps its lightness and hue and
// takes the largest chroma that fits.
Rgb oklch_to_srgb(Oklch color);

}  // namespace quorvella
