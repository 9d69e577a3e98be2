// Text forms shared by messages, log lines and SVG text.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace quorvella {

// The text between double quotes; a backslash before each double quote and
// backslash, control characters as backslash escapes (\t, \r, \n, \0, \u{1b}).
std::string quoted(std::string_view text);

// The shortest decimal that reads back as the same float, without exponent
// and without a trailing ".0": 100, 12.5, 0.1, 0.0000001, -0.
std::string format_float(float value);

// A duration with its unit, trailing zeros dropped: 1.5s, 12.345678ms, 3µs, 0ns.
std::string format_duration(std::chrono::nanoseconds duration);

}  // namespace quorvella
