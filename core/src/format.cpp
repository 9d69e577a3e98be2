/*
 * Converts values to and from text: quoting with escapes, the shortest float text without
 * exponent, durations scaled to s, ms, µs or ns, and strict parsing of plain decimal floats.
 * format_float rewrites the scientific output of std::to_chars. parse_plain_float checks the
 * grammar itself, then gives the text to std::from_chars, using its own digit counts only to
 * choose how an out-of-range result rounds.
 */
#include "format.h"

#include <array>
#include <charconv>
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace quorvella {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower) {
  // Lengths must match, and only text is folded, so a `lower` that holds any of A to Z never
  // matches text with those letters.
  return std::equal(text.begin(), text.end(), lower.begin(), lower.end(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\t': out += "\\t"; continue;
      case '\r': out += "\\r"; continue;
      case '\n': out += "\\n"; continue;
      case '\0': out += "\\0"; continue;
      default: break;
    }
    if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\u{{{:x}}}", c);
    } else if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      // C1 control characters, U+0080 to U+009F.
      out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(text[i + 1]));
      ++i;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
  return out;
}

std::string format_float(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest round-trip digits come in scientific form ("-1.2345e+02");
  // they are then written out without exponent, padded with zeros.
  std::array<char, 64> buffer;
  auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
  std::string_view text(buffer.data(), static_cast<size_t>(result.ptr - buffer.data()));
  std::string out;
  if (text.front() == '-') {
    out.push_back('-');
    text.remove_prefix(1);
  }
  size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  // Example: 616.032 gives "6.16032e+02", so digits is 616032 and exponent is 2.
  int exponent = std::stoi(std::string(text.substr(e + 1)));
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  // Only zero reduces to the single digit 0; the sign already written stays, so -0.0f gives -0.
  if (digits == "0") return out + "0";
  // The decimal point goes after digit number exponent + 1.
  int point = exponent + 1;
  // When the point falls at or before the first digit, 1e-07 has point -6 and gives "0." followed
  // by six zeros and then 1.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(point) - digits.size(), '0');
  } else {
    // Otherwise the point splits the digits: 616032 split at 3 gives 616.032.
    out += digits.substr(0, static_cast<size_t>(point));
    out.push_back('.');
    out += digits.substr(static_cast<size_t>(point));
  }
  return out;
}

std::string format_duration(std::chrono::nanoseconds duration) {
  auto ns = duration.count();
  if (ns < 0) {
    // The magnitude of the most negative count does not fit: go through unsigned.
    auto magnitude = static_cast<std::uint64_t>(-(ns + 1)) + 1;
    return fmt::format("-{}", format_duration(magnitude / 1'000'000'000,
                                              static_cast<std::uint32_t>(magnitude % 1'000'000'000)));
  }
  return format_duration(static_cast<std::uint64_t>(ns) / 1'000'000'000,
                         static_cast<std::uint32_t>(ns % 1'000'000'000));
}

std::string format_duration(std::uint64_t seconds, std::uint32_t nanoseconds) {
  struct Unit {
    std::uint32_t size;  // in nanoseconds
    int digits;
    const char* name;
  };
  // Writes the fraction zero-padded to the unit's width, then drops trailing zeros, and drops the
  // point when nothing is left: 12 ms and 345678 ns give 12.345678ms.
  auto with_fraction = [](std::uint64_t whole, std::uint32_t fraction, int digits, const char* unit) {
    std::string text = fmt::format("{:0{}}", fraction, digits);
    while (!text.empty() && text.back() == '0') text.pop_back();
    return fmt::format("{}{}{}{}", whole, text.empty() ? "" : ".", text, unit);
  };
  // Any whole second selects seconds with nine fraction digits, however large the count.
  if (seconds > 0) return with_fraction(seconds, nanoseconds, 9, "s");
  static constexpr Unit kUnits[] = {{1'000'000, 6, "ms"}, {1'000, 3, "\u00b5s"}};
  for (const Unit& unit : kUnits) {
    // Units are tried largest first; below 1000 ns the count is written as it is.
    if (nanoseconds >= unit.size) {
      return with_fraction(nanoseconds / unit.size, nanoseconds % unit.size, unit.digits, unit.name);
    }
  }
  return fmt::format("{}ns", nanoseconds);
}

std::optional<float> parse_plain_float(std::string_view text) {
  // The sign is read before the inf and nan words so that -Infinity gives minus infinity; nan
  // drops its sign.
  bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  auto signed_value = [&](float v) { return negative ? -v : v; };
  if (equals_ignoring_ascii_case(text, "inf") || equals_ignoring_ascii_case(text, "infinity")) {
    return signed_value(std::numeric_limits<float>::infinity());
  }
  if (equals_ignoring_ascii_case(text, "nan")) return std::numeric_limits<float>::quiet_NaN();

  std::size_t pos = 0;
  std::size_t integer_digits = 0;
  while (pos < text.size() && is_digit(text[pos])) ++pos, ++integer_digits;
  std::size_t fraction_digits = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos, ++fraction_digits;
  }
  // At least one mantissa digit is needed on either side of the point: ".5" and "5." pass, "."
  // does not.
  if (integer_digits + fraction_digits == 0) return std::nullopt;
  std::size_t mantissa_end = pos;
  long long exponent = 0;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool negative_exponent = pos < text.size() && text[pos] == '-';
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) ++pos;
    std::size_t exponent_start = pos;
    while (pos < text.size() && is_digit(text[pos])) {
      // The cap at 10^9 keeps the exponent from overflowing and still decides which way an
      // out-of-range value rounds.
      exponent = std::min(exponent * 10 + (text[pos] - '0'), 1'000'000'000LL);
      ++pos;
    }
    if (pos == exponent_start) return std::nullopt;
    if (negative_exponent) exponent = -exponent;
  }
  if (pos != text.size()) return std::nullopt;

  float value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (end != text.data() + text.size()) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    // Rounds to zero or infinity: which one, the first significant digit's
    // power of ten tells.
    std::string_view mantissa = text.substr(0, mantissa_end);
    std::size_t first = mantissa.find_first_of("123456789");
    // A mantissa without a nonzero digit gives zero.
    if (first == std::string_view::npos) return signed_value(0.0f);
    // This is the power of ten of the first nonzero digit: -2 in 0.05 and 1 in 12. Adding the
    // exponent, 1e39 gives 39 and infinity, and 1e-50 gives -50 and zero.
    long long power = first < integer_digits ? static_cast<long long>(integer_digits - first - 1)
                                             : -static_cast<long long>(first - integer_digits);
    value = power + exponent > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (error != std::errc()) {
    return std::nullopt;
  }
  return signed_value(value);
}


}  // namespace quorvella
