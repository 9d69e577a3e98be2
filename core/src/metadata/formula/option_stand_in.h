// Stand-in for the option model (OptionMap, parse_color, format_color) until
// the settings module provides it; the formula module uses only these names.
// Remove this file and include "settings.h" once it has them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "settings.h"

namespace quorvella {

enum class TimeFormat { Auto, Hours12, Hours24 };

// Boolean, Color, TimeFormat, Number, Choice.
using OptionValue = std::variant<bool, Rgb, TimeFormat, std::int32_t, std::string>;

using OptionMap = std::map<std::string, OptionValue, std::less<>>;

inline std::optional<Rgb> parse_color(std::string_view text) {
  auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  while (!text.empty() && text.front() == '#') text.remove_prefix(1);
  if (text.size() != 6) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::uint8_t channels[3];
  for (int i = 0; i < 3; ++i) {
    int high = digit(text[2 * i]);
    int low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    channels[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return Rgb{channels[0], channels[1], channels[2]};
}

inline std::string format_color(Rgb color) { return fmt::format("#{:02x}{:02x}{:02x}", color.r, color.g, color.b); }

}  // namespace quorvella
