/*
 * Reads a bounds rectangle from an SVG element chosen by id and rewrites the root element's size
 * attributes to that rectangle. read_bounds_rect parses the text and finds the element. It refuses
 * an element that is not a rect or that has a transform on it or on an ancestor. It then reads x
 * and y, which default to 0, and width and height, which are required and must be positive.
 * apply_view_box parses the text again, removes the root's old viewBox, width and height together
 * with the white space before each, and inserts the new attributes right after the tag name.
 */
#include "svg/bounds.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "format.h"
#include "unicode.h"
#include "svg/processor.h"

namespace quorvella::bounds {

namespace {

}  // namespace

Result<xml::Document> parse_xml(std::string_view text) { return processor::parse_xml(text); }

Result<float> read_number_attribute(xml::Node element, std::string_view id, std::string_view name, bool optional) {
  std::optional<std::string_view> value = element.attribute(name);
  // A missing x or y counts as 0. A missing width or height goes on to the error below, as does
  // text that is not a plain number.
  if (!value && optional) return 0.0f;
  std::optional<float> number;
  if (value) number = parse_plain_float(trim_white_space(*value));
  if (!number) return fail("bounds {} needs {} as a plain number", quorvella::quoted(id), name);
  return *number;
}

Result<BoundsRect> read_bounds_rect(std::string_view text, std::string_view id) {
  TRY_ASSIGN(xml::Document doc, parse_xml(text));
  std::optional<xml::Node> element = doc.find_by_id(id);
  if (!element) return fail("bounds {}: there is no element with this id", quorvella::quoted(id));
  if (element->local_name() != "rect") return fail("bounds {} must be a <rect>", quorvella::quoted(id));
  // Starts at the element and climbs through every ancestor, so a transform on any enclosing group
  // also refuses the rect.
  for (std::optional<xml::Node> node = element; node; node = node->parent()) {
    if (node->find_attribute("transform")) return fail("bounds {} must not be transformed", quorvella::quoted(id));
  }
  BoundsRect rect;
  TRY_ASSIGN(rect.x, read_number_attribute(*element, id, "x", true));
  TRY_ASSIGN(rect.y, read_number_attribute(*element, id, "y", true));
  TRY_ASSIGN(rect.width, read_number_attribute(*element, id, "width", false));
  TRY_ASSIGN(rect.height, read_number_attribute(*element, id, "height", false));
  // Written so that a NaN size is refused too.
  if (!(rect.width > 0) || !(rect.height > 0)) return fail("bounds {} must have a width and a height", quorvella::quoted(id));
  return rect;
}

std::vector<xml::Span> find_size_attribute_spans(std::span<const xml::Attribute> attributes, std::string_view text) {
  std::vector<xml::Span> spans;
  for (const xml::Attribute& attribute : attributes) {
    if (attribute.local_name != "viewBox" && attribute.local_name != "width" && attribute.local_name != "height") {
      continue;
    }
    std::size_t start = attribute.span.start;
    while (std::size_t n = trailing_white_space(text.substr(0, start))) start -= n;
    spans.push_back({start, attribute.span.end});
  }
  // Sorted by start, then by end, so the spans reach remove_spans in text order.
  std::sort(spans.begin(), spans.end(),
            [](const xml::Span& a, const xml::Span& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
  return spans;
}

Result<std::string> apply_view_box(std::string_view text, const BoundsRect& rect) {
  TRY_ASSIGN(xml::Document doc, parse_xml(text));
  xml::Node root = doc.root();
  std::vector<xml::Span> removed = find_size_attribute_spans(root.attributes(), text);

  std::size_t insert_at = root.start_tag().start + 1;
  // Starts one byte past '<' and walks the tag name until white space, '/' or '>', so for <svg
  // viewBox=...> the insertion point is right after svg.
  while (insert_at < text.size() && text[insert_at] != '/' && text[insert_at] != '>' && !leading_white_space(text.substr(insert_at))) {
    ++insert_at;
  }
  std::string width = format_float(rect.width);
  std::string height = format_float(rect.height);
  // The same width and height strings fill both the viewBox size and the width and height
  // attributes.
  std::string insertion = fmt::format(R"( viewBox="{} {} {} {}" width="{}" height="{}")", format_float(rect.x),
                                      format_float(rect.y), width, height, width, height);

  // The removed spans all lie after the insertion point.
  std::string out = processor::remove_spans(text, removed);
  // insert_at is an offset into the original text, and it still holds in out because every removed
  // byte came after it.
  out.insert(insert_at, insertion);
  return out;
}

}  // namespace quorvella::bounds
