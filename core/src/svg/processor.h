// Cutting a face into layer texts around its clock elements.
//
// Layer 0 lies under the first anchor, layer k between anchors k - 1 and k,
// the last above the last anchor. Each layer text is the whole face text with
// element spans cut out: the excluded elements (clock elements, their markers,
// hidden groups, sprite frames) and every drawing element outside the layer's
// gap. Everything else (root, declarations, comments, defs, styles, groups)
// stays byte for byte in every layer.
//
//     TRY_ASSIGN(LayerTexts layers, processor::split_layers(face, ids, prefixes, anchors));
//
// Errors are texts; nothing is logged. Plain functions of their arguments: any
// thread may call them.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/xml/xml.h"

namespace quorvella {

// Where one clock element sits in the drawing order. Without the prefix flag,
// the first element whose `id` is `name`; with it, the first whose `id` is
// `name`, "_" and one or more ASCII digits. Nothing in or of a <metadata>
// element is ever an anchor.
struct LayerAnchor {
  bool prefix = false;
  std::string name;

  friend bool operator==(const LayerAnchor&, const LayerAnchor&) = default;
};

// One text per gap around the anchors (anchors + 1 entries). Entry 0 is
// always present; a later entry is absent when its gap holds no drawing element.
using LayerTexts = std::vector<std::optional<std::string>>;

namespace processor {

// Parses SVG text into a tree; the error is "Failed to parse SVG: {parser's message}".
[[nodiscard]] Result<xml::Document> parse_xml(std::string_view text);

// The layer texts of `text` for the anchors in drawing order. `ids` and
// `prefixes` name what is never in a layer: elements whose id is one of `ids`,
// or a prefix, "_" and digits. An anchor that matches nothing is no error, its
// gap is empty. The only error is "Failed to parse SVG: {}".
[[nodiscard]] Result<LayerTexts> split_layers(std::string_view text, std::span<const std::string> ids,
                                              std::span<const std::string> prefixes,
                                              std::span<const LayerAnchor> anchors);

// The spans of every element (metadata and defs included) that
// is_clock_element_id marks, sorted by start, then end; nested ones included.
std::vector<xml::Span> collect_element_spans(const xml::Document& doc, std::span<const std::string> ids,
                                             std::span<const std::string> prefixes);

// Whether the node's plain `id` is one of `ids` or a prefix, "_" and digits.
bool is_clock_element_id(xml::Node node, std::span<const std::string> ids, std::span<const std::string> prefixes);

// The spans of the drawing elements in document order, leaving out those
// inside an excluded span (`excluded` sorted by start, then end).
std::vector<xml::Span> collect_drawing_spans(const xml::Document& doc, std::span<const xml::Span> excluded);

// Whether the node is an outermost drawing element (use, path, rect, line,
// text, image, circle, ellipse, polygon, polyline) outside every container of
// things that are not drawn by themselves (defs, mask, style, marker, symbol,
// filter, pattern, clipPath, metadata, gradients).
bool is_drawing_element(xml::Node node);

// The anchor's node (its span is the node's), or none.
std::optional<xml::Node> find_element_span(const LayerAnchor& anchor, const xml::Document& doc);

struct Partition {
  std::vector<xml::Span> inside;  // wholly inside the gap (equal bounds count)
  std::vector<xml::Span> outside;
};
Partition partition_ranges(std::span<const xml::Span> spans, xml::Span gap);

// One entry per gap: the text without the excluded spans and the drawing
// spans outside the gap; absent for a gap after the first that holds no
// drawing span.
LayerTexts cut_layers(std::span<const xml::Span> gaps, std::span<const xml::Span> drawing,
                      std::span<const xml::Span> excluded, std::string_view text);

// A copy of `text` without the spans (sorted by start, then end); a span that
// starts inside one already removed is passed over.
std::string remove_spans(std::string_view text, std::span<const xml::Span> spans);

}  // namespace processor
}  // namespace quorvella
