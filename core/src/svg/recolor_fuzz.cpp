// Recolours any text and checks what the edits promise: text that parses
// still parses, and only colour tokens change (each "#" and its hexadecimal
// digits). The paints name the document's ids by a hash of each id, and
// their colours come from the text's hash, so that the seeds are plain SVG.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/assert.h"
#include "svg/recolor.h"

namespace {

using namespace quorvella;

std::uint32_t hash(std::string_view text) { return static_cast<std::uint32_t>(std::hash<std::string_view>{}(text)); }

Rgb color_of(std::uint32_t h) {
  return {static_cast<std::uint8_t>(h), static_cast<std::uint8_t>(h >> 8), static_cast<std::uint8_t>(h >> 16)};
}

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The text with the hexadecimal digits after each "#" left out.
std::string without_hex_runs(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (text[i] != '#') continue;
    while (i + 1 < text.size() && is_hex(text[i + 1])) ++i;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::uint32_t seed = hash(text);
  auto doc = xml::Document::parse(text);
  if (!doc.ok()) {
    const std::vector<Paint> paints{{{"a"}, Paint::Fill{color_of(seed)}}};
    QV_ASSERT(!recolor_svg(text, paints).ok(), "text that does not parse gives an error");
    return 0;
  }
  Paint fill{{}, Paint::Fill{color_of(seed)}};
  Paint tint{{}, Paint::Tint{color_of(seed >> 3), color_of(seed * 2654435761u)}};
  for (xml::Node node : doc->nodes()) {
    std::optional<std::string_view> id = node.attribute("id");
    if (!id) continue;
    const std::uint32_t h = hash(*id);
    if (h & 1) fill.ids.emplace_back(*id);
    if (h & 2) tint.ids.emplace_back(*id);
  }
  if (seed & 1) fill.ids.emplace_back("missing");
  const std::vector<Paint> paints = (seed & 2) ? std::vector{tint, fill} : std::vector{fill, tint};
  Result<std::string> recolored = recolor_svg(text, paints);
  QV_ASSERT(recolored.ok(), "text that parses is recoloured");
  QV_ASSERT(xml::Document::parse(*recolored).ok(), "the recoloured text parses");
  QV_ASSERT(without_hex_runs(*recolored) == without_hex_runs(text), "only colour tokens change");
  return 0;
}
