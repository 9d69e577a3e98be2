// Pixel probes of the built-in face on a screenshot: what a rectangle of the
// screen shows that the face at its defaults, sized to the rectangle, does
// not at a given time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tests/support/element_gpu.h"
#include "tests/support/face_geometry.h"
#include "tests/support/zemarot.h"

namespace quorvella {

// The four large digits of a time of day, 24 hours.
inline std::array<std::uint32_t, 4> digits_of(std::uint32_t hour, std::uint32_t minute) {
  return {hour / 10, hour % 10, minute / 10, minute % 10};
}

// One line per wrong probe of the screenshot (0xRRGGBB words, rows from the
// top, of that size); empty when all agree. The probes: every bar of the four
// large digits lit or faint, the A/P place empty (24 hours), the colon lit,
// the corners the background.
inline std::string clock_differs(const std::vector<std::uint32_t>& pixels, PixelSize size,
                                 const std::array<std::uint32_t, 4>& shown, float fraction = 0.9f) {
  static const PreparedFace face = builtin_face(TimeFormat::Hours24);
  const FaceGeometry geometry = FaceGeometry::of(face.text, size, fraction);
  if (pixels.size() != std::size_t(size.width) * size.height) return "no screenshot";
  const zemarot::Rgba ground{0, 0, 0, 255};
  std::string differs;
  auto probe = [&](float fx, float fy, const zemarot::Rgba& want, const std::string& what) {
    const std::uint32_t word = pixels[std::size_t(fy) * size.width + std::size_t(fx)];
    const zemarot::Rgba got{std::uint8_t(word >> 16), std::uint8_t(word >> 8), std::uint8_t(word), 255};
    if (const testing::AssertionResult same = near(got, want, 3); !same) differs += what + ": " + same.message() + "\n";
  };
  constexpr std::size_t kProbed[] = {0, 1, 2, 3, zemarot::kAmPm};  // the large digits and the letter
  for (std::size_t p : kProbed) {
    const zemarot::Place& place = zemarot::kPlaces[p];
    const std::optional<DrawingPoint> marker = zemarot::marker_of(face.metadata, place.id);
    if (!marker) return fmt::format("no marker for {}", place.id);
    for (std::size_t b = 0; b < std::size(zemarot::kBars); ++b) {
      const auto [fx, fy] = geometry.to_window(zemarot::bar_point(*marker, place, zemarot::kBars[b]));
      const zemarot::Rgba want = p == zemarot::kAmPm             ? ground
                                 : zemarot::lit(p, b, shown[p]) ? zemarot::kLit
                                                                 : zemarot::kFaint;
      probe(fx, fy, want, fmt::format("{} bar {}", place.id, b));
    }
  }
  // The colon's dots, in the drawing's coordinates (its viewBox starts at -30).
  for (DrawingPoint dot : {DrawingPoint{338.5f, 90}, DrawingPoint{331.5f, 190}}) {
    const auto [fx, fy] = geometry.to_window(dot);
    probe(fx, fy, zemarot::kLit, "colon");
  }
  const float right = float(size.width - 1), bottom = float(size.height - 1);
  for (const auto& [fx, fy] : {std::pair{0.f, 0.f}, {right, 0.f}, {0.f, bottom}, {right, bottom}}) {
    probe(fx, fy, ground, fmt::format("corner {} {}", fx, fy));
  }
  return differs;
}

}  // namespace quorvella
