// Option values, kinds, definitions and ordered option maps, with the readers
// and writers of their text forms. Everything here is pure: readers give none
// for text they cannot read and log nothing. Any thread; a map is used by one
// thread at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvella {

// A colour of three 8-bit channels; text form "#rrggbb".
struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;

  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The text without the Unicode White_Space characters at both ends.
std::string_view trim_white_space(std::string_view text);

// Trimmed, any number of leading '#', then exactly six hexadecimal digits.
std::optional<Rgb> parse_color(std::string_view text);
// "#rrggbb" in lower-case hexadecimal.
std::string format_color(Rgb color);
// "(230, 244, 255)".
std::string debug_text(Rgb color);

}  // namespace quorvella
