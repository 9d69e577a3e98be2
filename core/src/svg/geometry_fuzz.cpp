// Reads any text as a transform list, a length, a viewBox and a
// preserveAspectRatio: each reads or is refused, and what reads is sound.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/assert.h"
#include "svg/geometry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvella::geometry;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (std::optional<Affine> transform = parse_transform(text)) {
    Box box = transform_box(*transform, {0, 0, 1, 1});
    QV_ASSERT(!(box.x0 > box.x1) && !(box.y0 > box.y1), "a transformed box keeps its corners in order");
    if (std::optional<Affine> inverse = transform->inverse()) (void)(*inverse * *transform);
  }
  if (std::optional<Length> length = parse_length(text)) (void)length->resolve(100);
  (void)parse_number(text);
  if (std::optional<Box> view_box = parse_view_box(text)) {
    QV_ASSERT(view_box->width() > 0 && view_box->height() > 0, "a viewBox has a size");
    AspectRatio aspect = parse_aspect_ratio(text);
    QV_ASSERT(aspect.align_x >= 0 && aspect.align_x <= 1 && aspect.align_y >= 0 && aspect.align_y <= 1,
              "an alignment lies between min and max");
    (void)view_box_transform(*view_box, aspect, {0, 0, 10, 10});
  }
  return 0;
}
