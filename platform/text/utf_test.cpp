#include "platform/text/utf.h"

#include <gtest/gtest.h>

namespace quorvella::text {
namespace {

TEST(Utf8, RoundTripsThroughUtf16) {
  struct Case {
    std::string_view utf8;
    std::u16string_view utf16;
  };
  const Case cases[] = {
      {"", u""},
      {"plain", u"plain"},
      {"HH:mm:ss", u"HH:mm:ss"},
      {"caf\u00e9 \u20ac", u"caf\u00e9 \u20ac"},
      {"a\u00e9\U0001f600", u"a\u00e9\U0001f600"},
      {"\u00e9\u20ac\U0001f600", u"\u00e9\u20ac\U0001f600"},
      {"\u07ff\u0800\uffff", u"\u07ff\u0800\uffff"},
      {"\U00010000\U0001f600\U0010ffff", u"\U00010000\U0001f600\U0010ffff"},
      {std::string_view("a\0b", 3), std::u16string_view(u"a\0b", 3)},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(is_utf8(c.utf8)) << c.utf8;
    EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(utf8_to_utf16_strict(c.utf8), std::u16string(c.utf16)) << c.utf8;
    EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8);
    EXPECT_EQ(utf16_to_utf8_strict(c.utf16), std::string(c.utf8));
  }
}

// Refused by the check and the strict conversion; the other gives U+FFFD
// for each byte that begins no sequence.
TEST(Utf8, RefusesWhatIsNotUtf8) {
  struct Case {
    std::string_view text;
    std::u16string_view lenient;
  };
  const Case cases[] = {
      {"\x80", u"\ufffd"},                                        // a continuation byte alone
      {"\xc3", u"\ufffd"},                                        // cut short
      {"\xe2\x82", u"\ufffd\ufffd"},                              // cut short, two bytes
      {"a\xe2\x82", u"a\ufffd\ufffd"},                            // cut short at the end
      {"\xc3\x28", u"\ufffd("},                                   // not a continuation
      {"\xc0\xaf", u"\ufffd\ufffd"},                              // overlong "/"
      {"\xe0\x80\xaf", u"\ufffd\ufffd\ufffd"},                    // overlong "/", three bytes
      {"\xf0\x82\x82\xac", u"\ufffd\ufffd\ufffd\ufffd"},          // overlong euro sign
      {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},                    // U+D800
      {"\xed\xbf\xbf", u"\ufffd\ufffd\ufffd"},                    // U+DFFF
      {"\xf4\x90\x80\x80", u"\ufffd\ufffd\ufffd\ufffd"},          // U+110000
      {"\xf8\x88\x80\x80\x80", u"\ufffd\ufffd\ufffd\ufffd\ufffd"},
      {"\xff", u"\ufffd"},
      {"a\xff", u"a\ufffd"},
      {"a\xffz", u"a\ufffdz"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(is_utf8(c.text)) << testing::PrintToString(c.text);
    EXPECT_EQ(utf8_to_utf16_strict(c.text), std::nullopt) << testing::PrintToString(c.text);
    EXPECT_EQ(utf8_to_utf16(c.text), c.lenient) << testing::PrintToString(c.text);
  }
}

// Refused by the strict conversion; the other gives U+FFFD for each.
TEST(Utf16, RefusesUnpairedSurrogates) {
  struct Case {
    std::u16string utf16;
    std::string_view lenient;
  };
  const Case cases[] = {
      {{char16_t(0xd800)}, "\ufffd"},
      {{char16_t(0xdc00)}, "\ufffd"},
      {{u'a', char16_t(0xd83d), u'b'}, "a\ufffdb"},
      {{u'x', char16_t(0xd800), u'y'}, "x\ufffdy"},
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
