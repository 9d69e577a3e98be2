// Cuts any text into layers and rewrites its root size, and checks what the
// edits promise: only whole spans go, layer 0 is always there, what parsed
// still parses, and the new viewBox, width and height read back.
//
// The roles of the document's ids come from a hash of each id, so that the
// seeds are plain SVG files: an id can be excluded, an anchor by id, or (for
// "name_digits") an excluded prefix and an anchor by prefix.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/assert.h"
#include "format.h"
#include "svg/bounds.h"
#include "svg/processor.h"

namespace {

using namespace quorvella;

std::uint32_t hash(std::string_view text) {
  std::uint32_t h = 2166136261u;
  for (char c : text) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h;
}

// Whether `part` is `whole` with some bytes left out.
bool is_subsequence(std::string_view part, std::string_view whole) {
  std::size_t i = 0;
  for (char c : whole) {
    if (i < part.size() && part[i] == c) ++i;
  }
  return i == part.size();
}

void check_layers(std::string_view text, const xml::Document& doc) {
  std::vector<std::string> ids;
  std::vector<std::string> prefixes;
  std::vector<LayerAnchor> anchors;
  for (xml::Node node : doc.nodes()) {
    std::optional<std::string_view> id = node.attribute("id");
    if (!id) continue;
    std::uint32_t h = hash(*id);
    if (h & 1) ids.emplace_back(*id);
    if (h & 2) anchors.push_back({false, std::string(*id)});
    std::size_t underscore = id->rfind('_');
    if ((h & 4) && underscore != std::string_view::npos) {
      std::string prefix(id->substr(0, underscore));
      if (h & 8) prefixes.push_back(prefix);
      anchors.push_back({true, prefix});
    }
  }
  if (hash(text) & 1) anchors.push_back({false, "missing"});

  Result<LayerTexts> layers = processor::split_layers(text, ids, prefixes, anchors);
  QV_ASSERT(layers.ok(), "text that parses is cut");
  QV_ASSERT(layers->size() == anchors.size() + 1, "one layer per gap");
  QV_ASSERT((*layers)[0].has_value(), "layer 0 is always there");

  xml::Node root = doc.root();
  bool root_stays = !processor::is_drawing_element(root) && !processor::is_clock_element_id(root, ids, prefixes);
  for (const auto& layer : *layers) {
    if (!layer) continue;
    QV_ASSERT(is_subsequence(*layer, text), "a layer only leaves bytes out");
    if (root_stays) QV_ASSERT(processor::parse_xml(*layer).ok(), "a layer parses while its root stays");
  }

  // The one-pass walk agrees with the element-by-element rule.
  std::vector<xml::Span> drawing = processor::collect_drawing_spans(doc, {});
  std::size_t count = 0;
  for (xml::Node node : doc.nodes()) {
    if (!processor::is_drawing_element(node)) continue;
    QV_ASSERT(count < drawing.size() && drawing[count] == node.span(), "drawing spans in document order");
    ++count;
  }
  QV_ASSERT(count == drawing.size(), "every drawing span is a drawing element");
}

void check_view_box(std::string_view text) {
  BoundsRect rect{-1.5f, 0, 300, 0.25f};
  if (auto read = bounds::read_bounds_rect(text, "bounds"); read.ok()) rect = *read;
  Result<std::string> applied = bounds::apply_view_box(text, rect);
  QV_ASSERT(applied.ok(), "text that parses gets the rectangle");
  QV_ASSERT(applied->size() <= text.size() + 200, "the rewrite only adds the three attributes");
  auto doc = xml::Document::parse(*applied);
  QV_ASSERT(doc.ok(), "the rewritten text parses");
  xml::Node root = doc->root();
  std::string view_box = format_float(rect.x) + " " + format_float(rect.y) + " " + format_float(rect.width) + " " +
                         format_float(rect.height);
  QV_ASSERT(root.attribute("viewBox") == view_box, "the viewBox reads back");
  QV_ASSERT(root.attribute("width") == format_float(rect.width), "the width reads back");
  QV_ASSERT(root.attribute("height") == format_float(rect.height), "the height reads back");
  for (const xml::Attribute& attribute : root.attributes()) {
    QV_ASSERT(attribute.prefix.empty() ||
                  (attribute.local_name != "viewBox" && attribute.local_name != "width" &&
                   attribute.local_name != "height"),
              "the old size attributes are gone");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = xml::Document::parse(text);
  if (!doc.ok()) {
    QV_ASSERT(!processor::split_layers(text, {}, {}, {}).ok(), "text that does not parse gives an error");
    QV_ASSERT(!bounds::apply_view_box(text, {0, 0, 1, 1}).ok(), "text that does not parse gives an error");
    return 0;
  }
  check_layers(text, *doc);
  check_view_box(text);
  return 0;
}
