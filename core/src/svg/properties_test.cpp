#include "svg/properties.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvella {
namespace {

TEST(PropertyValues, SpansInTheSource) {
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
  EXPECT_EQ(url_reference("url(\"#a b\") x"), "a b");
  EXPECT_EQ(url_reference("url(other.svg#glow)"), std::nullopt);
  EXPECT_EQ(url_reference("url(#glow"), std::nullopt);
  EXPECT_EQ(url_reference("blur(2px)"), std::nullopt);
}

}  // namespace
}  // namespace quorvella
