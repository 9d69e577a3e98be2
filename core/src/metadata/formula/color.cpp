/*
 * Moves each channel of a colour linearly toward a target colour by a share limited to 0 .. 1,
 * then rounds the result and limits it to a byte.
 */
#include "metadata/formula/color.h"

#include <cmath>

#include "base/assert.h"

namespace quorvella {
namespace {

std::uint8_t mix_channel(double from, double to, double share) {
  // std::round rounds halves away from zero, so 127.5 gives 128.
  double v = std::round((to - from) * share + from);
  // The NaN check comes first: NaN fails both comparisons below, and converting it to an integer
  // is undefined.
  if (std::isnan(v)) return 0;
  if (v < 0) return 0;
  if (v > 255) return 255;
  return static_cast<std::uint8_t>(v);
}

}  // namespace

Rgb mix_colors(ColorFunction function, std::span<const Rgb> colors, double share) {
  QV_ASSERT(colors.size() == (function == ColorFunction::Mix ? 2u : 1u), "mix_colors takes two colours for mix, one otherwise");
  // NaN stays NaN here and gives channel 0.
  double s = share < 0 ? 0 : share > 1 ? 1 : share;
  Rgb from = colors[0];
  Rgb to = function == ColorFunction::Mix     ? colors[1]
           : function == ColorFunction::Darken ? Rgb{0, 0, 0}
                                               : Rgb{255, 255, 255};
  return Rgb{mix_channel(from.r, to.r, s), mix_channel(from.g, to.g, s), mix_channel(from.b, to.b, s)};
}

}  // namespace quorvella
