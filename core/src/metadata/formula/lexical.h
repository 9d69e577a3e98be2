// The characters and numbers of formula text: UTF-8 scalar values, White_Space,
// the ASCII classes of names, and the number syntax of literals and texts.
//
// Internal to the formula modules. Pure functions, for any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvella::formula {

// A Unicode scalar value and the bytes it takes.
struct Scalar {
  char32_t value;
  std::size_t size;
};

// The scalar that begins at byte i. A byte that does not start a valid
// sequence is taken alone as U+FFFD.
Scalar decode(std::string_view text, std::size_t i);

// The White_Space property.
bool is_white_space(char32_t c);

inline bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_name_char(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_' || c == ':'; }

// Digits with an optional fraction and exponent (1.5, .5, 5., 1e5, 1e-3), or
// inf, infinity, nan in any letter case; with an optional sign when allowed.
// Too large gives infinity, too small zero; none for anything else.
std::optional<double> parse_float(std::string_view text, bool allow_sign);

// A signed 64-bit literal: 0x hexadecimal, 0b binary, 0o octal, else
// decimal. None when it is not one or does not fit.
std::optional<std::int64_t> parse_int_literal(std::string_view text);

}  // namespace quorvella::formula
