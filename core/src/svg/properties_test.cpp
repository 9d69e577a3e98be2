/*
 * Checks the property readers and apply_edits on short literal texts, comparing spans by the text
 * they cover so that the expected values read as plain strings.
 */
#include "svg/properties.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvella {
namespace {

TEST(PropertyValues, SpansInTheSource) {
  // The expected order is the fill attribute, then the style's declarations in order, then the
  // stroke attribute. The "x" without a colon is skipped, and the trailing "fill:" gives an empty
  // value.
  const std::string text = R"~(<g fill=" #abc " style=" fill : 1 ; x ; stroke:2;fill:" stroke="3"/>)~";
  Result<xml::Document> document = xml::Document::parse(text);
  ASSERT_TRUE(document.ok());
  constexpr std::string_view names[] = {"fill", "stroke"};
  std::vector<std::string_view> values;
  for (xml::Span span : find_property_values(text, document->root(), names)) values.push_back(span.of(text));
  EXPECT_EQ(values, (std::vector<std::string_view>{"#abc", "1", "2", "", "3"}));
}

TEST(PropertyValues, TheStyleDeclarationCountsOverTheAttribute) {
  struct Case {
    const char* element;
    std::optional<std::string_view> filter;
  };
  // The last style declaration wins over earlier ones and over the attribute. The attribute
  // counts, trimmed, when style lacks the property; with neither, there is none.
  const Case cases[] = {
      {"<g filter='url(#a)'/>", "url(#a)"},
      {"<g filter='url(#a)' style='filter: url(#b); filter:url(#c) '/>", "url(#c)"},
      {"<g style='opacity:0.5' filter=' none '/>", "none"},
      {"<g style='fill:red'/>", std::nullopt},
  };
  for (const Case& c : cases) {
    Result<xml::Document> document = xml::Document::parse(c.element);
    ASSERT_TRUE(document.ok());
    EXPECT_EQ(property_value(c.element, document->root(), "filter"), c.filter) << c.element;
  }
}

TEST(UrlReference, TheIdOfALocalReference) {
  EXPECT_EQ(url_reference("url(#glow)"), "glow");
  EXPECT_EQ(url_reference("url( '#glow' )"), "glow");
  // Text after the closing ')' is ignored, and an id may contain a space. A reference into another
  // file, or one without ')', gives none.
  EXPECT_EQ(url_reference("url(\"#a b\") x"), "a b");
  EXPECT_EQ(url_reference("url(other.svg#glow)"), std::nullopt);
  EXPECT_EQ(url_reference("url(#glow"), std::nullopt);
  EXPECT_EQ(url_reference("blur(2px)"), std::nullopt);
}

TEST(ApplyEdits, InTheOrderOfTheSpans) {
  struct Case {
    const char* name;
    std::vector<TextEdit> edits;
    std::string_view text;
  };
  // The text is "abcdef".
  const Case cases[] = {
      {"none", {}, "abcdef"},
      {"given out of order", {{{4, 5}, "E"}, {{0, 1}, "A"}}, "AbcdEf"},
      {"insertions", {{{6, 6}, "!"}, {{0, 0}, "<"}, {{3, 3}, "-"}}, "<abc-def!"},
      {"the first of one span stays", {{{1, 3}, "X"}, {{1, 3}, "Y"}}, "aXdef"},
      {"an insertion before a replacement there", {{{2, 4}, "X"}, {{2, 2}, "+"}}, "ab+Xef"},
      {"an overlap is passed over", {{{1, 4}, "X"}, {{3, 5}, "Y"}, {{5, 6}, "Z"}}, "aXeZ"},
  };
  // Every case edits "abcdef"; the {6,6} insertion shows that a span may reach the text's size.
  for (const Case& c : cases) EXPECT_EQ(apply_edits("abcdef", c.edits), c.text) << c.name;
}

}  // namespace
}  // namespace quorvella
