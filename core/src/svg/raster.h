// SVG parsing and rasterising into pixmaps.
#pragma once

#include <cstdint>
#include <vector>

namespace quorvella {

// An RGBA image of 8-bit channels with premultiplied alpha, rows top to
// bottom, four bytes per pixel (red, green, blue, alpha). Width and height are
// at least 1; a new pixmap is fully transparent.
struct Pixmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> data;  // width * height * 4 bytes

  Pixmap() = default;
  Pixmap(std::uint32_t w, std::uint32_t h) : width(w), height(h), data(std::size_t(w) * h * 4, 0) {}
};

}  // namespace quorvella
