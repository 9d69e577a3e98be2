/*
 * Splits an SVG face into per-layer texts by cutting byte spans out of the original text, never by
 * rebuilding the tree. split_layers parses the text and collects the spans of elements with clock
 * or frame ids (excluded) and of outermost drawing elements outside them. It then turns the
 * anchors into gaps, the stretches of text between anchor elements, and cut_layers gives each gap
 * a copy of the text without the excluded spans and every drawing span outside that gap. Span
 * lists are kept sorted by start, then end, which the early stop in collect_drawing_spans and the
 * skipping in remove_spans rely on.
 */
#include "svg/processor.h"

#include <algorithm>
#include <array>

namespace quorvella::processor {

namespace {

// Elements that paint; a layer keeps only those whose span lies inside its gap.
constexpr std::array<std::string_view, 10> kDrawingNames = {
    "use", "path", "rect", "line", "text", "image", "circle", "ellipse", "polygon", "polyline"};
// What lies inside these is not drawn by itself.
constexpr std::array<std::string_view, 11> kContainerNames = {
    "defs",    "mask",     "style",    "marker",         "symbol",        "filter",
    "pattern", "clipPath", "metadata", "linearGradient", "radialGradient"};

template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

bool is_drawing_name(xml::Node node) { return node.is_element() && is_one_of(node.local_name(), kDrawingNames); }
bool is_container_name(xml::Node node) { return node.is_element() && is_one_of(node.local_name(), kContainerNames); }
bool is_metadata(xml::Node node) { return node.is_element() && node.local_name() == "metadata"; }

// Whether `id` is `prefix`, "_" and one or more ASCII digits.
bool is_frame_id(std::string_view id, std::string_view prefix) {
  // Needs room for '_' and at least one digit: with prefix "hand", "hand_7" and "hand_12" match,
  // while "hand_" and "hand_1a" do not.
  if (id.size() < prefix.size() + 2 || !id.starts_with(prefix) || id[prefix.size()] != '_') return false;
  std::string_view digits = id.substr(prefix.size() + 1);
  return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The order every span list here is sorted in.
bool by_start_then_end(const xml::Span& a, const xml::Span& b) {
  return a.start != b.start ? a.start < b.start : a.end < b.end;
}

}  // namespace

Result<xml::Document> parse_xml(std::string_view text) {
  auto doc = xml::Document::parse(text);
  if (!doc.ok()) return fail("Failed to parse SVG: {}", doc.error().message);
  return doc;
}

bool is_clock_element_id(xml::Node node, std::span<const std::string> ids, std::span<const std::string> prefixes) {
  std::optional<std::string_view> id = node.attribute("id");
  // An element without an id is never a clock element; ids and prefixes match exactly, case
  // included.
  if (!id) return false;
  return std::find(ids.begin(), ids.end(), *id) != ids.end() ||
         std::any_of(prefixes.begin(), prefixes.end(), [&](const std::string& p) { return is_frame_id(*id, p); });
}

std::vector<xml::Span> collect_element_spans(const xml::Document& doc, std::span<const std::string> ids,
                                             std::span<const std::string> prefixes) {
  std::vector<xml::Span> spans;
  for (xml::Node node : doc.nodes()) {
    // Nested matches are all kept; remove_spans later passes over the inner ones.
    if (node.is_element() && is_clock_element_id(node, ids, prefixes)) spans.push_back(node.span());
  }
  std::sort(spans.begin(), spans.end(), by_start_then_end);
  return spans;
}

bool is_drawing_element(xml::Node node) {
  if (!is_drawing_name(node)) return false;
  // Every ancestor is checked, not just the parent, so a path anywhere under defs or inside
  // another drawing element does not count.
  for (std::optional<xml::Node> up = node.parent(); up; up = up->parent()) {
    if (is_container_name(*up) || is_drawing_name(*up)) return false;
  }
  return true;
}

std::vector<xml::Span> collect_drawing_spans(const xml::Document& doc, std::span<const xml::Span> excluded) {
  // One pass in document order: below a container or a drawing element there
  // is no drawing element, so such a subtree is passed over whole.
  std::vector<xml::Span> spans;
  std::optional<xml::Node> skipped;
  for (xml::Node node : doc.nodes()) {
    // In document order a subtree follows its root without a break, so remembering the last
    // skipped root is enough.
    if (skipped && node.is_descendant_of(*skipped)) continue;
    if (is_container_name(node)) {
      skipped = node;
    } else if (is_drawing_name(node)) {
      skipped = node;
      xml::Span span = node.span();
      bool inside_excluded = false;
      for (const xml::Span& cut : excluded) {
        // excluded is sorted by start, and a span that starts after this one cannot hold it, so
        // the search stops there.
        if (cut.start > span.start) break;
        if (cut.contains(span)) {
          inside_excluded = true;
          break;
        }
      }
      if (!inside_excluded) spans.push_back(span);
    }
  }
  return spans;
}

std::optional<xml::Node> find_element_span(const LayerAnchor& anchor, const xml::Document& doc) {
  std::optional<xml::Node> metadata;
  for (xml::Node node : doc.nodes()) {
    // Metadata subtrees are skipped the same way, so an id inside <metadata> never anchors.
    if (!node.is_element() || (metadata && node.is_descendant_of(*metadata))) continue;
    if (is_metadata(node)) {
      metadata = node;
      continue;
    }
    std::optional<std::string_view> id = node.attribute("id");
    // With the prefix flag the anchor's name is the prefix; the first match in document order
    // wins.
    if (id && (anchor.prefix ? is_frame_id(*id, anchor.name) : *id == anchor.name)) return node;
  }
  return std::nullopt;
}

Partition partition_ranges(std::span<const xml::Span> spans, xml::Span gap) {
  Partition parts;
  // A span that crosses the gap's edge is not held by the gap and counts as outside.
  for (const xml::Span& span : spans) (gap.contains(span) ? parts.inside : parts.outside).push_back(span);
  return parts;
}

std::string remove_spans(std::string_view text, std::span<const xml::Span> spans) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (const xml::Span& span : spans) {
    // A span starting before pos lies within or across one already removed: for [10, 50) and [20,
    // 30) the output keeps bytes 0 to 10 and 50 onward.
    if (span.start < pos) continue;
    out.append(text.substr(pos, span.start - pos));
    pos = span.end;
  }
  out.append(text.substr(pos));
  return out;
}

LayerTexts cut_layers(std::span<const xml::Span> gaps, std::span<const xml::Span> drawing,
                      std::span<const xml::Span> excluded, std::string_view text) {
  LayerTexts layers;
  layers.reserve(gaps.size());
  for (std::size_t k = 0; k < gaps.size(); ++k) {
    Partition parts = partition_ranges(drawing, gaps[k]);
    // Gap 0 always gets a text, even with no drawing in it; a later gap with none gets no text.
    if (k > 0 && parts.inside.empty()) {
      layers.emplace_back();
      continue;
    }
    // Joining two sorted lists breaks the order, so they are sorted again before remove_spans.
    std::vector<xml::Span> removed(excluded.begin(), excluded.end());
    removed.insert(removed.end(), parts.outside.begin(), parts.outside.end());
    std::sort(removed.begin(), removed.end(), by_start_then_end);
    layers.emplace_back(remove_spans(text, removed));
  }
  return layers;
}

Result<LayerTexts> split_layers(std::string_view text, std::span<const std::string> ids,
                                std::span<const std::string> prefixes, std::span<const LayerAnchor> anchors) {
  TRY_ASSIGN(xml::Document doc, parse_xml(text));
  std::vector<xml::Span> excluded = collect_element_spans(doc, ids, prefixes);
  std::vector<xml::Span> drawing = collect_drawing_spans(doc, excluded);

  std::vector<xml::Span> gaps;
  gaps.reserve(anchors.size() + 1);
  // pos is where the previous anchor element ended, and the next gap starts there.
  std::size_t pos = 0;
  for (const LayerAnchor& anchor : anchors) {
    std::optional<xml::Node> node = find_element_span(anchor, doc);
    if (!node) {
      // An anchor that matches nothing gets an empty gap at pos and leaves pos unchanged.
      gaps.push_back({pos, pos});
      continue;
    }
    xml::Span span = node->span();
    // For anchors at [100, 150) and [300, 320) in 500 bytes the gaps are [0, 100), [150, 300) and
    // [320, 500); max turns an anchor that starts before the previous one ended into an empty gap.
    // An anchor's own span lies in no gap, so a drawing element that is an anchor is cut from
    // every layer.
    gaps.push_back({pos, std::max(pos, span.start)});
    pos = std::max(pos, span.end);
  }
  // The last gap runs to the end of the text, giving anchors + 1 gaps.
  gaps.push_back({pos, text.size()});
  return cut_layers(gaps, drawing, excluded, text);
}

}  // namespace quorvella::processor
