#include "settings.h"

#include <gtest/gtest.h>

namespace quorvella {
namespace {

TEST(Trim, UnicodeWhiteSpaceAtBothEnds) {
  struct Case {
    std::string_view text;
    std::string_view trimmed;
  };
  const Case cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  a b  ", "a b"},
      {"\u0085\u00a0x\u1680\u2000", "x"},
      {"\u200a\u2028\u2029\u202f\u205f\u3000y\u3000", "y"},
      {"a\u2003b", "a\u2003b"},
      // Not White_Space: zero-width space, byte-order mark, Mongolian vowel
      // separator and the ASCII information separators.
      {"\u200bz\u200b", "\u200bz\u200b"},
      {"\ufeffz", "\ufeffz"},
      {"\u180ez", "\u180ez"},
      {"\x1c\x1dz\x1e\x1f", "\x1c\x1dz\x1e\x1f"},
      // A lone byte of a wider space is not a space.
      {"\xa0z\xc2", "\xa0z\xc2"},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_white_space(c.text), c.trimmed) << c.text;
}

TEST(Color, Parse) {
  struct Case {
    std::string_view text;
    std::optional<Rgb> color;
  };
  const Rgb sky{230, 244, 255};
  const Case cases[] = {
      {"#E6F4FF", sky},
      {"  #e6f4ff\t", sky},
      {"E6F4FF", sky},
      {"##E6F4FF", sky},
      {"\u3000#e6F4fF\u00a0", sky},
      {"123456", Rgb{18, 52, 86}},
      {"###123456", Rgb{18, 52, 86}},
      {"#000000", Rgb{0, 0, 0}},
      {"#ffFFff", Rgb{255, 255, 255}},
      {"#0f1e2d", Rgb{15, 30, 45}},
      {"#FFF", std::nullopt},
      {"#12345", std::nullopt},
      {"#1234567", std::nullopt},
      {"#E6F4FF80", std::nullopt},
      {"# E6F4FF", std::nullopt},
      {"#E6F4FG", std::nullopt},
      {"#E6 4FF", std::nullopt},
      {"E6F4FF#", std::nullopt},
      {"#\u00e9\u00e9\u00e9", std::nullopt},
      {"#+12345", std::nullopt},
      {"0x1234", std::nullopt},
      {"", std::nullopt},
      {"#", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_color(c.text), c.color) << c.text;
  EXPECT_EQ(parse_color("#ABCDEF"), parse_color("#abcdef"));
}

TEST(Color, FormatReadsBack) {
  struct Case {
    Rgb color;
    const char* text;
  };
  const Case cases[] = {
      {{230, 244, 255}, "#e6f4ff"},
      {{0, 0, 0}, "#000000"},
      {{1, 2, 3}, "#010203"},
      {{255, 16, 15}, "#ff100f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_color(c.color), c.text);
    EXPECT_EQ(parse_color(format_color(c.color)), c.color);
  }
}

TEST(Color, DebugText) {
  EXPECT_EQ(debug_text(Rgb{230, 244, 255}), "(230, 244, 255)");
  EXPECT_EQ(debug_text(Rgb{0, 7, 255}), "(0, 7, 255)");
}

}  // namespace
}  // namespace quorvella
