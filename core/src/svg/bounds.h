// The bounds rectangle of a face: a <rect> of its drawing whose box becomes
// the visible area, and the rewrite of the root element's viewBox, width and
// height to that box.
//
//     TRY_ASSIGN(BoundsRect rect, bounds::read_bounds_rect(face, "bounds"));
//     TRY_ASSIGN(std::string bounded, bounds::apply_view_box(face, rect));
//
// The text is edited on the byte spans of the unchanged source: everything
// outside the removed attributes and the inserted text is copied as it was.
// Errors are texts; nothing is logged. Plain functions of their arguments: any
// thread may call them.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/xml/xml.h"

namespace quorvella {

// In the drawing's user units; width and height are greater than 0.
struct BoundsRect {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  friend bool operator==(const BoundsRect&, const BoundsRect&) = default;
};

namespace bounds {

// Parses SVG text into a tree; the error is "Failed to parse SVG: {parser's message}".
[[nodiscard]] Result<xml::Document> parse_xml(std::string_view text);

// The rectangle of the first element whose plain `id` is `id` (byte for byte,
// anywhere in the document). Errors, the id in its quoted form:
//   "Failed to parse SVG: {}"
//   "bounds {}: there is no element with this id"
//   "bounds {} must be a <rect>"
//   "bounds {} must not be transformed"   (the rect or any ancestor has a transform)
//   "bounds {} needs {} as a plain number" (x, y, width, height in this order)
//   "bounds {} must have a width and a height"
[[nodiscard]] Result<BoundsRect> read_bounds_rect(std::string_view text, std::string_view id);

// One attribute of the bounds element as a plain decimal number (trimmed;
// sign, digits, point, exponent; inf, infinity and nan in any case), rounded
// to the nearest float. An absent optional attribute is 0. Otherwise the error
// is "bounds {quoted id} needs {name} as a plain number".
[[nodiscard]] Result<float> read_number_attribute(xml::Node element, std::string_view id, std::string_view name,
                                                  bool optional);

// A copy of `text` whose root element carries `rect` as its viewBox, width
// and height: the old ones are removed, the new ones are inserted right after
// the tag name. The error is "Failed to parse SVG: {}".
[[nodiscard]] Result<std::string> apply_view_box(std::string_view text, const BoundsRect& rect);

// The spans that apply_view_box removes: one per attribute whose local name
// is viewBox, width or height, from the end of the text before it (trailing
// white space cut off) to its closing quote; sorted.
std::vector<xml::Span> find_size_attribute_spans(std::span<const xml::Attribute> attributes, std::string_view text);

}  // namespace bounds
}  // namespace quorvella
