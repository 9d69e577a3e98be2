// Colour arithmetic of the formula functions mix, darken and lighten.
#pragma once

#include <span>

#include "settings.h"

namespace quorvella {

enum class ColorFunction { Mix, Darken, Lighten };

// Moves the first colour toward the second (mix), black (darken) or white
// (lighten) by the share, limited to 0 .. 1. Mix needs two colours, the
// others one.
Rgb mix_colors(ColorFunction function, std::span<const Rgb> colors, double share);

}  // namespace quorvella
