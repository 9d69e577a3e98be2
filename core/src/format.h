// Text forms shared by messages, log lines and SVG text.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorvella {

// The text between double quotes; a backslash before each double quote and
// backslash, control characters as backslash escapes (\t, \r, \n, \0, \u{1b}).
// Call it as quorvella::quoted: for a std::string argument, lookup also finds
// std::quoted of <iomanip>, which newer standard libraries bring in with others.
std::string quoted(std::string_view text);

// The shortest decimal that reads back as the same float, without exponent
// and without a trailing ".0": 100, 12.5, 0.1, 0.0000001, -0.
std::string format_float(float value);

// A duration with its unit, trailing zeros dropped: 1.5s, 12.345678ms, 3µs, 0ns.
std::string format_duration(std::chrono::nanoseconds duration);
// The same for a duration too long for nanoseconds in 64 bits.
std::string format_duration(std::uint64_t seconds, std::uint32_t nanoseconds);

// Whether the text is `lower` (ASCII, without upper-case letters) with its
// letters A to Z in either case.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower);

// A plain decimal number as a whole: [+-] digits [. digits] [(e|E) [+-] digits]
// with at least one mantissa digit, or inf, infinity, nan in any case; no
// white space, no unit. Rounded to the nearest float: too large gives
// infinity, too small zero. None for anything else.
std::optional<float> parse_plain_float(std::string_view text);

}  // namespace quorvella
