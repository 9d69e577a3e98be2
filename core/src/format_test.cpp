/*
 * Table tests for the text helpers, each case pairing an input with the exact text or value
 * expected, including edge cases such as the null byte, negative zero, the minimum duration and
 * out-of-range exponents.
 */
#include "format.h"

#include <cmath>
#include <limits>
#include <optional>

#include <gtest/gtest.h>

namespace quorvella {
namespace {

TEST(Format, Quoted) {
  struct Case {
    std::string_view text;
    const char* quoted;
  };
  // Raw strings show the expected backslashes literally; the null byte needs an explicit length,
  // because a plain literal would stop before it.
  const Case cases[] = {
      {"", R"("")"},
      {"abc", R"("abc")"},
      {R"(say "hi")", R"("say \"hi\"")"},
      {R"(C:\clocks)", R"("C:\\clocks")"},
      {"a\tb\rc\nd", R"("a\tb\rc\nd")"},
      {std::string_view("\0", 1), R"("\0")"},
      {"\x1b[0m", R"("\u{1b}[0m")"},
      {"\x7f", R"("\u{7f}")"},
      {"\xc2\x85", R"("\u{85}")"},
      {"Zürich 12:00 ☀", "\"Zürich 12:00 ☀\""},
  };
  // The call is qualified so that argument-dependent lookup cannot pick up std::quoted.
  for (const Case& c : cases) EXPECT_EQ(quorvella::quoted(c.text), c.quoted);
}

TEST(Format, ShortFloat) {
  struct Case {
    float value;
    const char* text;
  };
  // 16777217 is not a float and becomes 16777216; 1/3 needs eight digits to read back.
  const Case cases[] = {
      {100.0f, "100"},       {12.5f, "12.5"},        {0.1f, "0.1"},
      {616.032f, "616.032"}, {0.0000001f, "0.0000001"}, {30000000000.0f, "30000000000"},
      {-0.0f, "-0"},         {0.0f, "0"},            {-1.25f, "-1.25"},
      {1.0f / 3.0f, "0.33333334"}, {16777217.0f, "16777216"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_float(c.value), c.text);
  // The largest float, about 3.4e38, is 39 digits long once written without exponent.
  EXPECT_EQ(format_float(std::numeric_limits<float>::max()).size(), 39u);
}

TEST(Format, Duration) {
  using namespace std::chrono;
  struct Case {
    nanoseconds duration;
    const char* text;
  };
  const Case cases[] = {
      {nanoseconds{0}, "0ns"},
      {nanoseconds{999}, "999ns"},
      {nanoseconds{1000}, "1\u00b5s"},
      {nanoseconds{1500}, "1.5\u00b5s"},
      {nanoseconds{12'345'678}, "12.345678ms"},
      {milliseconds{16}, "16ms"},
      {milliseconds{1500}, "1.5s"},
      {nanoseconds{1'000'000'001}, "1.000000001s"},
      {seconds{90}, "90s"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_duration(c.duration), c.text);
  // This value is too long for 64-bit nanoseconds, so the seconds overload is called directly.
  EXPECT_EQ(format_duration(18'446'744'073'709'551ull, 615'000'000), "18446744073709551.615s");
  // The most negative count exercises the unsigned magnitude path.
  EXPECT_EQ(format_duration(nanoseconds::min()), "-9223372036.854775808s");
}

TEST(Format, PlainFloat) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    std::string_view text;
    std::optional<float> value;
  };
  // Each failing case breaks one rule of the grammar: no mantissa digit, an exponent without
  // digits, trailing or leading text, a doubled sign, or a partial word.
  const Case cases[] = {
      {"0", 0.0f},          {"-12.5", -12.5f},   {"+3", 3.0f},       {".5", 0.5f},
      {"5.", 5.0f},         {"1e3", 1000.0f},    {"1E-2", 0.01f},    {"2e+1", 20.0f},
      {"INF", inf},         {"-Infinity", -inf}, {"1e39", inf},      {"-1e400", -inf},
      {"1e-50", 0.0f},      {"0e999999", 0.0f},  {"", std::nullopt}, {".", std::nullopt},
      {"1e", std::nullopt}, {"1e+", std::nullopt}, {"10px", std::nullopt}, {"1 2", std::nullopt},
      {" 1", std::nullopt}, {"50%", std::nullopt}, {"--1", std::nullopt}, {"infinit", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_plain_float(c.text), c.value) << c.text;
  // NaN never equals itself, so it is checked apart from the table.
  EXPECT_TRUE(std::isnan(*parse_plain_float("NaN")));
}

TEST(Format, EqualsIgnoringAsciiCase) {
  struct Case {
    std::string_view text;
    std::string_view lower;
    bool equal;
  };
  // Only A to Z fold: no other pair of bytes that differ in 0x20 matches.
  const Case cases[] = {
      {"", "", true},         {".SVG", ".svg", true}, {"Turn", "turn", true}, {"%", "%", true},
      {"\x05", "%", false},  {"@", "`", false},      {"\xc3\x89", "\xc3\xa9", false},
      {"de", "deg", false},   {"degs", "deg", false}, {" deg", "deg", false},
  };
  for (const Case& c : cases) EXPECT_EQ(equals_ignoring_ascii_case(c.text, c.lower), c.equal) << c.text;
}

}  // namespace
}  // namespace quorvella
