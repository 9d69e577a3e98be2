/*
 * Classifies and parses the pieces of formula text: decode reads one UTF-8 scalar at a byte
 * offset, and is_white_space tests a scalar. The two parsers turn a whole literal text into a
 * double or a 64-bit integer, and give none unless every byte is consumed. The tokenizer uses
 * these to split formula text and to give literals their values.
 */
#include "metadata/formula/lexical.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "format.h"
#include "platform/text/utf.h"

namespace quorvella::formula {

Scalar decode(std::string_view text, std::size_t i) {
  std::size_t end = i;
  std::optional<char32_t> value = text::next_utf8(text, end);
  // An invalid byte counts as one byte of U+FFFD, so a caller that adds the size to its offset
  // always moves forward.
  if (!value) return {0xfffd, 1};
  return {*value, end - i};
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

std::optional<double> parse_float(std::string_view text, bool allow_sign) {
  bool negative = false;
  std::string_view body = text;
  if (allow_sign && !body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (equals_ignoring_ascii_case(body, "inf") || equals_ignoring_ascii_case(body, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_ascii_case(body, "nan")) return std::numeric_limits<double>::quiet_NaN();
  // The grammar is checked here, before from_chars, so only plain decimal forms pass. ".5" and
  // "5." each have one digit and pass, while "." has none and fails. "5e" has no exponent digits
  // and fails, and "1e5x" stops short of the end and fails.
  std::size_t i = 0;
  std::size_t digits = 0;
  while (i < body.size() && is_ascii_digit(body[i])) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && is_ascii_digit(body[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    ++i;
    if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < body.size() && is_ascii_digit(body[i])) ++i, ++exponent_digits;
    if (exponent_digits == 0) return std::nullopt;
  }
  if (i != body.size()) return std::nullopt;
  double value = 0;
  auto result = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large gives infinity, too small zero: the decimal exponent of the
    // first significant digit tells which.
    std::size_t e = body.find_first_of("eE");
    std::string_view mantissa = body.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
      std::string_view digits = body.substr(e + 1);
      bool minus = digits.front() == '-';
      if (digits.front() == '-' || digits.front() == '+') digits.remove_prefix(1);
      // The magnitude is capped at 100000 while it is read, so a long run of exponent digits
      // cannot overflow the long long.
      for (char d : digits) exponent = std::min(exponent * 10 + (d - '0'), 100000LL);
      if (minus) exponent = -exponent;
    }
    std::size_t point = mantissa.find('.');
    std::string_view whole = mantissa.substr(0, point);
    std::size_t first = whole.find_first_not_of('0');
    if (first != std::string_view::npos) {
      exponent += static_cast<long long>(whole.size() - first);
    } else if (point != std::string_view::npos) {
      std::string_view fraction = mantissa.substr(point + 1);
      exponent -= static_cast<long long>(std::min(fraction.find_first_not_of('0'), fraction.size()));
    }
    // Example: "1e400" gives 400 plus 1 for its one whole digit, 401, so infinity. "0.001e-400"
    // gives -400 minus 2 for the leading fraction zeros, -402, so zero.
    value = exponent > 0 ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (result.ec != std::errc() || result.ptr != body.data() + body.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}


std::optional<std::int64_t> parse_int_literal(std::string_view text) {
  int base = 10;
  // Only the lower-case prefixes 0x, 0b and 0o choose a base; anything else, including "012", is
  // read as decimal. Example: "0b101" gives 5, "0x" alone leaves nothing and fails, and "12a"
  // stops before the end and fails.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'b' || text[1] == 'o')) {
    base = text[1] == 'x' ? 16 : text[1] == 'b' ? 2 : 8;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // A value outside the 64-bit range comes back as result_out_of_range, and so gives none.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace quorvella::formula
