/*
 * Checks the shared UTF-8 helpers: is_utf8 against a table of valid and broken inputs, and the
 * UTF-8 and UTF-16 conversions both ways, where broken input is replaced by U+FFFD rather than
 * refused.
 */
#include "platform/text/utf.h"

#include <gtest/gtest.h>

namespace quorvella::text {
namespace {

TEST(Utf8, RefusesWhatIsNotUtf8) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain", true},
      {"\u00e9\u20ac\U0001f600", true},
      {"\xc3", false},                  // cut short
      {"\xc0\xaf", false},              // overlong '/'
      {"\xe0\x80\xaf", false},          // overlong, three bytes
      {"\xed\xa0\x80", false},          // a surrogate
      {"\xf4\x90\x80\x80", false},      // above U+10FFFF
      {"\x80", false},                  // a continuation byte alone
      {"a\xff", false},
  };
  // Streaming c.text names the failing case, with its broken bytes printed as they are.
  for (const Case& c : cases) EXPECT_EQ(is_utf8(c.text), c.valid) << c.text;
}

TEST(Utf16, ConvertsBothWaysAndReplacesWhatIsBroken) {
  EXPECT_EQ(utf8_to_utf16("a\u00e9\U0001f600"), u"a\u00e9\U0001f600");
  EXPECT_EQ(utf16_to_utf8(u"a\u00e9\U0001f600"), "a\u00e9\U0001f600");
  EXPECT_EQ(utf8_to_utf16("a\xffz"), u"a\ufffdz");
  EXPECT_EQ(utf8_to_utf16("\xe2\x82"), u"\ufffd\ufffd");
  // The trailing 0 ends each array where it becomes a string; a lone high (0xd800) or low (0xdc00)
  // surrogate each turn into one U+FFFD.
  const char16_t lone_high[] = {u'x', 0xd800, u'y', 0};
  const char16_t lone_low[] = {0xdc00, 0};
  EXPECT_EQ(utf16_to_utf8(lone_high), "x\ufffdy");
  EXPECT_EQ(utf16_to_utf8(lone_low), "\ufffd");
}

}  // namespace
}  // namespace quorvella::text
