// Reads any text as SVG and draws it whole and its first groups alone,
// cropped and in place, at small sizes; checks what the rasterisers promise:
// pixmaps within the size limits and of the size asked for, and a visible box
// inside the cropped pixmap.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/assert.h"
#include "platform/xml/xml.h"
#include "svg/raster.h"

namespace {

using namespace quorvella;

void check_pixmap(const Pixmap& pixmap) {
  QV_ASSERT(pixmap_size_allowed(pixmap.width, pixmap.height), "a pixmap is within the size limits");
  QV_ASSERT(pixmap.data.size() == std::size_t(pixmap.width) * pixmap.height * 4, "a pixmap holds its pixels");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (Result<Pixmap> whole = rasterize_to_fit(text, 48, 48); whole.ok()) check_pixmap(*whole);
  Result<SvgTree> tree = load_svg_tree(text);
  Result<xml::Document> document = xml::Document::parse(text);
  if (!tree.ok() || !document.ok()) return 0;
  std::vector<std::string> ids;
  for (xml::Node node : document->nodes()) {
    if (ids.size() == 3) break;
    std::optional<std::string_view> id = node.is_element() ? node.attribute("id") : std::nullopt;
    if (id && node.local_name() == "g") ids.emplace_back(*id);
  }
  for (const std::string& id : ids) {
    constexpr float kScale = 0.75f;
    if (Result<CroppedElement> cropped = render_element_cropped(*tree, id, kScale); cropped.ok()) {
      check_pixmap(cropped->pixmap);
      const float slack = 1 / kScale;
      QV_ASSERT(cropped->visible.x0 >= cropped->origin.x - slack && cropped->visible.y0 >= cropped->origin.y - slack,
                "the visible box begins inside the pixmap");
      QV_ASSERT(cropped->visible.x1 <= cropped->origin.x + cropped->pixmap.width / kScale + slack &&
                    cropped->visible.y1 <= cropped->origin.y + cropped->pixmap.height / kScale + slack,
                "the visible box ends inside the pixmap");
    }
    if (Result<Pixmap> in_place = render_element_in_place(*tree, id, 40, 40); in_place.ok()) {
      check_pixmap(*in_place);
      QV_ASSERT(in_place->width <= 40 && in_place->height <= 40, "an element in place fits the box");
    }
  }
  return 0;
}
