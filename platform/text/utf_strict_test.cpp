/*
 * Checks the strict and lenient conversions of utf.h against each other. Valid texts must
 * round-trip both ways, malformed UTF-8 must fail the strict decoder, and unpaired surrogates must
 * become U+FFFD when lenient and fail when strict.
 */
#include "platform/text/utf.h"

#include <gtest/gtest.h>

namespace quorvella::text {
namespace {

TEST(Utf16Strict, RoundTrips) {
  struct Case {
    std::string_view utf8;
    std::u16string_view utf16;
  };
  // The cases sit at the edges of each UTF-8 length and at the first and last supplementary code
  // points, and include an embedded NUL that the explicit lengths keep.
  const Case cases[] = {
      {"", u""},
      {"HH:mm:ss", u"HH:mm:ss"},
      {"caf\u00e9 \u20ac", u"caf\u00e9 \u20ac"},
      {"\u07ff\u0800\uffff", u"\u07ff\u0800\uffff"},
      {"\U00010000\U0001f600\U0010ffff", u"\U00010000\U0001f600\U0010ffff"},
      {std::string_view("a\0b", 3), std::u16string_view(u"a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_to_utf16_strict(c.utf8), std::u16string(c.utf16)) << c.utf8;
    EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8);
    EXPECT_EQ(utf16_to_utf8_strict(c.utf16), std::string(c.utf8));
  }
}

TEST(Utf16Strict, InvalidUtf8) {
  const std::string_view cases[] = {
      "\x80",              // continuation byte first
      "\xc3",              // cut short
      "a\xe2\x82",         // cut short at the end
      "\xc3\x28",          // not a continuation
      "\xc0\xaf",          // overlong "/"
      "\xe0\x80\xaf",      // overlong "/"
      "\xf0\x82\x82\xac",  // overlong euro sign
      "\xed\xa0\x80",      // U+D800
      "\xed\xbf\xbf",      // U+DFFF
      "\xf4\x90\x80\x80",  // U+110000
      "\xf8\x88\x80\x80\x80",
      "\xff",
  };
  for (std::string_view text : cases) EXPECT_EQ(utf8_to_utf16_strict(text), std::nullopt) << testing::PrintToString(text);
}

TEST(Utf16Strict, UnpairedSurrogates) {
  struct Case {
    std::u16string utf16;
    std::string_view lenient;
  };
  // In the last case the first high surrogate is unpaired because another high one follows it, and
  // that second one then pairs with the low one into U+1F600.
  const Case cases[] = {
      {{char16_t(0xd800)}, "\ufffd"},
      {{char16_t(0xdc00)}, "\ufffd"},
      {{u'a', char16_t(0xd83d), u'b'}, "a\ufffdb"},
      // A low surrogate before its high one is two strays.
      {{char16_t(0xde00), char16_t(0xd83d)}, "\ufffd\ufffd"},
      {{char16_t(0xd83d), char16_t(0xd83d), char16_t(0xde00)}, "\ufffd\U0001f600"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf16_to_utf8(c.utf16), c.lenient);
    EXPECT_EQ(utf16_to_utf8_strict(c.utf16), std::nullopt);
  }
}

}  // namespace
}  // namespace quorvella::text
