#include "svg/bounds.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

#include <fmt/format.h>

#include "format.h"
#include "svg/processor.h"

namespace quorvella::bounds {

namespace {

// The length of the Unicode white-space character (UTF-8) that starts at
// `pos`, or 0.
std::size_t space_at(std::string_view text, std::size_t pos) {
  auto byte = [&](std::size_t i) { return pos + i < text.size() ? static_cast<unsigned char>(text[pos + i]) : 0u; };
  unsigned c = byte(0);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xc2 && (byte(1) == 0x85 || byte(1) == 0xa0)) return 2;  // U+0085, U+00A0
  if (c == 0xe1 && byte(1) == 0x9a && byte(2) == 0x80) return 3;  // U+1680
  if (c == 0xe2 && byte(1) == 0x80 &&
      ((byte(2) >= 0x80 && byte(2) <= 0x8a) || byte(2) == 0xa8 || byte(2) == 0xa9 || byte(2) == 0xaf)) {
    return 3;  // U+2000 to U+200A, U+2028, U+2029, U+202F
  }
  if (c == 0xe2 && byte(1) == 0x81 && byte(2) == 0x9f) return 3;  // U+205F
  if (c == 0xe3 && byte(1) == 0x80 && byte(2) == 0x80) return 3;  // U+3000
  return 0;
}

// The length of the Unicode white-space character that ends just before `end`, or 0.
std::size_t space_before(std::string_view text, std::size_t end) {
  for (std::size_t size = 1; size <= 3 && size <= end; ++size) {
    if (space_at(text, end - size) == size) return size;
  }
  return 0;
}

std::string_view trim(std::string_view text) {
  while (std::size_t n = space_at(text, 0)) text.remove_prefix(n);
  while (std::size_t n = space_before(text, text.size())) text.remove_suffix(n);
  return text;
}

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  return std::equal(text.begin(), text.end(), lower.begin(), lower.end(),
                    [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; });
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A plain decimal number as a whole: [+-] digits [. digits] [(e|E) [+-] digits],
// at least one mantissa digit; or inf, infinity, nan in any case. Rounded to
// the nearest float: too large gives infinity, too small zero.
std::optional<float> parse_plain_number(std::string_view text) {
  bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  auto signed_value = [&](float v) { return negative ? -v : v; };
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity")) {
    return signed_value(std::numeric_limits<float>::infinity());
  }
  if (equals_ignoring_case(text, "nan")) return std::numeric_limits<float>::quiet_NaN();

  std::size_t pos = 0;
  std::size_t integer_digits = 0;
  while (pos < text.size() && is_digit(text[pos])) ++pos, ++integer_digits;
  std::size_t fraction_digits = 0;
  if (pos < text.size() && text[pos] == '.') {
    ++pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos, ++fraction_digits;
  }
  if (integer_digits + fraction_digits == 0) return std::nullopt;
  std::size_t mantissa_end = pos;
  long long exponent = 0;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool negative_exponent = pos < text.size() && text[pos] == '-';
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) ++pos;
    std::size_t exponent_start = pos;
    while (pos < text.size() && is_digit(text[pos])) {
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
    if (first == std::string_view::npos) return signed_value(0.0f);
    long long power = first < integer_digits ? static_cast<long long>(integer_digits - first - 1)
                                             : -static_cast<long long>(first - integer_digits);
    value = power + exponent > 0 ? std::numeric_limits<float>::infinity() : 0.0f;
  } else if (error != std::errc()) {
    return std::nullopt;
  }
  return signed_value(value);
}

}  // namespace

Result<xml::Document> parse_xml(std::string_view text) { return processor::parse_xml(text); }

Result<float> read_number_attribute(xml::Node element, std::string_view id, std::string_view name, bool optional) {
  std::optional<std::string_view> value = element.attribute(name);
  if (!value && optional) return 0.0f;
  std::optional<float> number;
  if (value) number = parse_plain_number(trim(*value));
  if (!number) return fail("bounds {} needs {} as a plain number", quoted(id), name);
  return *number;
}

Result<BoundsRect> read_bounds_rect(std::string_view text, std::string_view id) {
  TRY_ASSIGN(xml::Document doc, parse_xml(text));
  std::optional<xml::Node> element = doc.find_by_id(id);
  if (!element) return fail("bounds {}: there is no element with this id", quoted(id));
  if (element->local_name() != "rect") return fail("bounds {} must be a <rect>", quoted(id));
  for (std::optional<xml::Node> node = element; node; node = node->parent()) {
    if (node->find_attribute("transform")) return fail("bounds {} must not be transformed", quoted(id));
  }
  BoundsRect rect;
  TRY_ASSIGN(rect.x, read_number_attribute(*element, id, "x", true));
  TRY_ASSIGN(rect.y, read_number_attribute(*element, id, "y", true));
  TRY_ASSIGN(rect.width, read_number_attribute(*element, id, "width", false));
  TRY_ASSIGN(rect.height, read_number_attribute(*element, id, "height", false));
  // Written so that a NaN size is refused too.
  if (!(rect.width > 0) || !(rect.height > 0)) return fail("bounds {} must have a width and a height", quoted(id));
  return rect;
}

std::vector<xml::Span> find_size_attribute_spans(std::span<const xml::Attribute> attributes, std::string_view text) {
  std::vector<xml::Span> spans;
  for (const xml::Attribute& attribute : attributes) {
    if (attribute.local_name != "viewBox" && attribute.local_name != "width" && attribute.local_name != "height") {
      continue;
    }
    std::size_t start = attribute.span.start;
    while (std::size_t n = space_before(text, start)) start -= n;
    spans.push_back({start, attribute.span.end});
  }
  std::sort(spans.begin(), spans.end(),
            [](const xml::Span& a, const xml::Span& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
  return spans;
}

Result<std::string> apply_view_box(std::string_view text, const BoundsRect& rect) {
  TRY_ASSIGN(xml::Document doc, parse_xml(text));
  xml::Node root = doc.root();
  std::vector<xml::Span> removed = find_size_attribute_spans(root.attributes(), text);

  std::size_t insert_at = root.start_tag().start + 1;
  while (insert_at < text.size() && text[insert_at] != '/' && text[insert_at] != '>' && !space_at(text, insert_at)) {
    ++insert_at;
  }
  std::string width = format_float(rect.width);
  std::string height = format_float(rect.height);
  std::string insertion = fmt::format(R"( viewBox="{} {} {} {}" width="{}" height="{}")", format_float(rect.x),
                                      format_float(rect.y), width, height, width, height);

  // The removed spans all lie after the insertion point.
  std::string out = processor::remove_spans(text, removed);
  out.insert(insert_at, insertion);
  return out;
}

}  // namespace quorvella::bounds
