// Reading SVG presentation properties off the text: plain attributes and the
// declarations of `style` attributes, as byte spans of the source; and the
// text with spans of it replaced.
//
// Plain functions of their arguments: any thread may call them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/xml/xml.h"

namespace quorvella {

// The trimmed value spans of the named properties on the element, attribute
// by attribute: plain attributes of those names and the declarations of its
// `style` attribute. `text` is the element's source text.
std::vector<xml::Span> find_property_values(std::string_view text, xml::Node element,
                                            std::span<const std::string_view> names);

// The value of one property that counts for the element: the last
// declaration in its `style` attribute, else the plain attribute; none
// without either. (Rules of style sheets are not looked at.)
std::optional<std::string_view> property_value(std::string_view text, xml::Node element, std::string_view name);

// The span without Unicode white space at either end.
xml::Span trim_span(std::string_view text, xml::Span span);

// The id in a value that begins with "url(" and names "#id" (quotes around
// it allowed), or none.
std::optional<std::string_view> url_reference(std::string_view value);

// The id that the element's `href` (or `xlink:href`) names as "#id", or none.
std::optional<std::string_view> href_reference(xml::Node element);

// A replacement of a span of the text; an insertion when the span is empty.
struct TextEdit {
  xml::Span span;
  std::string replacement;
};

// The text with the edits made, in the order of their spans (edits of one
// span in the order given); an edit that overlaps one before it is passed
// over.
std::string apply_edits(std::string_view text, std::vector<TextEdit> edits);

}  // namespace quorvella
