// Option values, kinds, definitions and ordered option maps.
#pragma once

#include <cstdint>

namespace quorvella {

// A colour of three 8-bit channels; text form "#rrggbb".
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  friend bool operator==(const Rgb&, const Rgb&) = default;
};

}  // namespace quorvella
