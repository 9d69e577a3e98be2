// The built-in face's digit places and the bars of its seven-bar glyphs,
// for pixel probes on drawn clocks.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "metadata/parser.h"

namespace quorvella::zemarot {

// The built-in face with a rule of its own for the large digits' colour
// (`value`, a colour formula), in place of the face's colour.
inline std::string with_digit_colour(std::string face, std::string_view value) {
  std::string ids;
  for (int i = 0; i < 10; ++i) {
    const std::string id = "digit_" + std::to_string(i);
    // Out of the face's own fill rule, whose id list holds them between blanks.
    const std::size_t at = face.find(" " + id + " ");
    if (at != std::string::npos) face.erase(at, id.size() + 1);
    ids += (i ? " " : "") + id;
  }
  face.insert(face.find("</quorvella>"),
              "<fill id=\"" + ids + "\" value=\"" + std::string(value) + "\"/>");
  return face;
}

using Rgba = std::array<std::uint8_t, 4>;

// The seven bars of a seven-bar glyph (top, upper right, lower right,
// bottom, lower left, upper left, middle): their centres relative to the
// glyph cell's centre in the built-in face's cell units, and the digits
// that light each.
struct Bar {
  float dx, dy;
  const char* lit_in;
};
inline constexpr Bar kBars[] = {
    {6.5f, -93, "02356789"}, {46.5f, -50, "01234789"}, {39.5f, 50, "013456789"}, {-6.5f, 93, "0235689"},
    {-46.5f, 50, "0268"},    {-39.5f, -50, "045689"},  {0, 0, "2345689"},
};
// The letters A (frame 0) and P (frame 1) of the AM/PM set light all but
// the bottom bar, and P all but the lower right and bottom.
inline constexpr const char* kLetterBars[] = {"01", "01", "0", "", "01", "01", "01"};

// A lit bar in the default digit colour, and an unlit one (a tenth of it),
// each over the black ground.
inline constexpr Rgba kLit{230, 244, 255, 255};
inline constexpr Rgba kFaint{23, 24, 26, 255};

// One of the face's glyph places and the set it draws from.
struct Place {
  const char* id;
  const char* marker;
  float cell_scale;  // the set's size in the face: 1, 0.45, 0.22
};
inline constexpr Place kPlaces[] = {
    {"hour_tens", "hour_tens_at", 1},         {"hour_ones", "hour_ones_at", 1},
    {"minute_tens", "minute_tens_at", 1},     {"minute_ones", "minute_ones_at", 1},
    {"second_tens", "second_tens_at", 0.45f}, {"second_ones", "second_ones_at", 0.45f},
    {"ampm", "ampm_at", 0.22f},
};
inline constexpr std::size_t kAmPm = std::size(kPlaces) - 1;

// Whether the bar is lit when the place shows the glyph (a digit, or 0 for
// A and 1 for P at the AM/PM place).
inline bool lit(std::size_t place, std::size_t bar, std::uint32_t glyph) {
  const std::string_view lit_in = place == kAmPm ? kLetterBars[bar] : kBars[bar].lit_in;
  return lit_in.find(char('0' + glyph)) != std::string_view::npos;
}

// Where the bar's centre lies in the drawing, for the place's marker.
inline DrawingPoint bar_point(DrawingPoint marker, const Place& place, const Bar& bar) {
  return {marker.x + bar.dx * place.cell_scale, marker.y + bar.dy * place.cell_scale};
}

// The marker of the glyph element with the id in the parsed face.
inline std::optional<DrawingPoint> marker_of(const FaceMetadata& metadata, std::string_view id) {
  for (const ElementSpec& spec : metadata.elements)
    if (spec.id == id && spec.action.sprite() && spec.action.sprite()->glyphs)
      return spec.action.sprite()->glyphs->position;
  return std::nullopt;
}

// The colour a times (1 - share) plus b times share, rounded.
inline Rgba mix(const Rgba& a, const Rgba& b, float share_of_b) {
  Rgba out;
  for (int c = 0; c < 4; ++c) out[c] = std::uint8_t(std::lround(a[c] * (1 - share_of_b) + b[c] * share_of_b));
  return out;
}

}  // namespace quorvella::zemarot
