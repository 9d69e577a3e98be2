/*
 * Tests two operations on SVG text: reading the bounds rectangle named by an id, and rewriting the
 * root element's size to that rectangle. read_bounds_rect takes the text and an id and returns a
 * Result holding a BoundsRect, or an error whose message quotes the id. apply_view_box takes text
 * and a rectangle and returns new text in which only the root's viewBox, width and height change.
 * The round-trip test chains them: it reads a rectangle, applies it, then reparses the output and
 * reads the same rectangle. find_size_attribute_spans locates the root's size attributes in the
 * text.
 */
#include "svg/bounds.h"

#include <cmath>
#include <limits>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvella::bounds {
namespace {

using testing::StartsWith;

// Wraps a body in a 200 by 100 root in the SVG namespace, so each case writes only the elements
// under test.
std::string face_with(std::string_view body) {
  return fmt::format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\">{}</svg>", body);
}

TEST(ReadBoundsRect, ReadsTheFirstElementWithTheId) {
  struct Case {
    std::string_view body;
    BoundsRect rect;
  };
  // Each expected rectangle is {x, y, width, height}, with x and y 0 when absent. For example,
  // width='16777217' reads as 16777216 because floats above 2^24 step by 2, and 1e39 exceeds the
  // largest float (about 3.4e38), so it reads as infinity.
  const Case cases[] = {
      {"<rect id='b' width='100' height='50'/>", {0, 0, 100, 50}},
      {"<rect id='b' x=' 5 ' y='-2.5' width='1e2' height='.5'/>", {5, -2.5f, 100, 0.5f}},
      {"<rect id='b' x='+7.' y='1E-1' width='3' height='4'/>", {7, 0.1f, 3, 4}},
      // Unicode white space around the number (no-break space, ideographic space).
      {"<rect id='b' x='\xc2\xa0" "5\xe3\x80\x80' width='1' height='1'/>", {5, 0, 1, 1}},
      // Anywhere in the document, also in defs; a later element with the id is not read.
      {"<defs><rect id='b' width='10' height='20'/></defs><rect id='b' width='1' height='1'/>", {0, 0, 10, 20}},
      {"<svg:rect xmlns:svg='http://www.w3.org/2000/svg' id='b' width='2' height='3'/>", {0, 0, 2, 3}},
      // Rounded to the nearest float; too large is infinite, too small zero.
      {"<rect id='b' x='0.1000000001' y='1e-50' width='16777217' height='1e39'/>",
       {0.1f, 0, 16777216, std::numeric_limits<float>::infinity()}},
      {"<rect id='b' x='-1e-60' y='-INF' width='Infinity' height='3.4028235e38'/>",
       {-0.0f, -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
        std::numeric_limits<float>::max()}},
  };
  for (const Case& c : cases) {
    Result<BoundsRect> rect = read_bounds_rect(face_with(c.body), "b");
    ASSERT_TRUE(rect.ok()) << c.body << ": " << rect.error().message;
    EXPECT_EQ(*rect, c.rect) << c.body;
    // EXPECT_EQ treats -0.0f and 0.0f as equal, so the sign of x is checked apart; x='-1e-60' must
    // read as negative zero.
    EXPECT_EQ(std::signbit(rect->x), std::signbit(c.rect.x)) << c.body;
  }
}

// Lowercase and negated spellings of NaN are accepted for x and y; isnan is used because NaN never
// compares equal to itself.
TEST(ReadBoundsRect, NanIsAPlainNumber) {
  Result<BoundsRect> rect = read_bounds_rect(face_with("<rect id='b' x='nan' y='-NaN' width='1' height='1'/>"), "b");
  ASSERT_TRUE(rect.ok()) << rect.error().message;
  EXPECT_TRUE(std::isnan(rect->x));
  EXPECT_TRUE(std::isnan(rect->y));
}

TEST(ReadBoundsRect, Errors) {
  struct Case {
    std::string text;
    std::string_view id;
    std::string_view message;
  };
  // The cases follow the order of the checks. First comes the id lookup, which is case-sensitive
  // and ignores a prefixed x:id. Then the first element with the id must be a <rect>. Next, no
  // transform may sit on it or on any ancestor, even an empty or identity one. Then x, y, width
  // and height are read in that order, and only then is the size checked. A missing x defaults to
  // 0, but a missing width is an error.
  const Case cases[] = {
      {face_with("<rect id='B' width='1' height='1'/>"), "b", "bounds \"b\": there is no element with this id"},
      {face_with("<rect x:id='b' width='1' height='1'/>"), "b", "bounds \"b\": there is no element with this id"},
      {face_with("<g id='b'/><rect id='b' width='1' height='1'/>"), "b", "bounds \"b\" must be a <rect>"},
      {face_with("<g transform=''><rect id='b' width='1' height='1'/></g>"), "b",
       "bounds \"b\" must not be transformed"},
      {face_with("<rect id='b' transform='matrix(1 0 0 1 0 0)' width='1' height='1'/>"), "b",
       "bounds \"b\" must not be transformed"},
      {"<svg transform='scale(1)'><g><rect id='b' width='1' height='1'/></g></svg>", "b",
       "bounds \"b\" must not be transformed"},
      {face_with("<rect id='b' x='1px' width='1' height='1'/>"), "b", "bounds \"b\" needs x as a plain number"},
      {face_with("<rect id='b' y='' width='1' height='1'/>"), "b", "bounds \"b\" needs y as a plain number"},
      {face_with("<rect id='b' height='1'/>"), "b", "bounds \"b\" needs width as a plain number"},
      {face_with("<rect id='b' width='10px' height='1'/>"), "b", "bounds \"b\" needs width as a plain number"},
      {face_with("<rect id='b' width='50%' height='1'/>"), "b", "bounds \"b\" needs width as a plain number"},
      {face_with("<rect id='b' width='' height='1'/>"), "b", "bounds \"b\" needs width as a plain number"},
      {face_with("<rect id='b' width='1 2' height='1'/>"), "b", "bounds \"b\" needs width as a plain number"},
      {face_with("<rect id='b' width='1' height='.'/>"), "b", "bounds \"b\" needs height as a plain number"},
      {face_with("<rect id='b' width='1' height='1e'/>"), "b", "bounds \"b\" needs height as a plain number"},
      {face_with("<rect id='b' width='1' height='e5'/>"), "b", "bounds \"b\" needs height as a plain number"},
      {face_with("<rect id='b' width='1' height='0x10'/>"), "b", "bounds \"b\" needs height as a plain number"},
      {face_with("<rect id='b' width='1' height='nan(1)'/>"), "b", "bounds \"b\" needs height as a plain number"},
      {face_with("<rect id='b' width='1' height='infinit'/>"), "b", "bounds \"b\" needs height as a plain number"},
      {face_with("<rect id='b' width='1' height='--1'/>"), "b", "bounds \"b\" needs height as a plain number"},
      // The size is checked only after all four numbers were read.
      {face_with("<rect id='b' width='0' height='x'/>"), "b", "bounds \"b\" needs height as a plain number"},
      {face_with("<rect id='b' width='0' height='1'/>"), "b", "bounds \"b\" must have a width and a height"},
      {face_with("<rect id='b' width='1' height='-1'/>"), "b", "bounds \"b\" must have a width and a height"},
      {face_with("<rect id='b' width='1e-50' height='1'/>"), "b", "bounds \"b\" must have a width and a height"},
      {face_with("<rect id='b' width='NaN' height='1'/>"), "b", "bounds \"b\" must have a width and a height"},
      // The id in its quoted form.
      {face_with("<rect id='a\"b' width='1'/>"), "a\"b", "bounds \"a\\\"b\" needs height as a plain number"},
      {face_with(""), "a\\b\t", "bounds \"a\\\\b\\t\": there is no element with this id"},
  };
  for (const Case& c : cases) {
    Result<BoundsRect> rect = read_bounds_rect(c.text, c.id);
    ASSERT_FALSE(rect.ok()) << c.text;
    EXPECT_EQ(rect.error().message, c.message) << c.text;
  }
}

// Text that is not well-formed XML fails with the parser's message, including its line and column.
// Empty text fails the same way in apply_view_box.
TEST(ReadBoundsRect, TextThatDoesNotParse) {
  Result<BoundsRect> rect = read_bounds_rect("<svg><rect id='b'></svg>", "b");
  ASSERT_FALSE(rect.ok());
  EXPECT_EQ(rect.error().message, "Failed to parse SVG: mismatched tag at line 1, column 21");
  Result<std::string> applied = apply_view_box("", {0, 0, 1, 1});
  ASSERT_FALSE(applied.ok());
  EXPECT_THAT(applied.error().message, StartsWith("Failed to parse SVG: "));
}

TEST(ApplyViewBox, ReplacesTheRootSizeAndKeepsEverythingElse) {
  struct Case {
    std::string_view text;
    BoundsRect rect;
    std::string_view expected;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\"?>\n<svg width=\"200\" height=\"100\" viewBox=\"0 0 200 100\" version=\"1.1\">"
       "<rect id=\"b\" x=\"10\" y=\"20\" width=\"50\" height=\"40\"/></svg>\n",
       {10, 20, 50, 40},
       "<?xml version=\"1.0\"?>\n<svg viewBox=\"10 20 50 40\" width=\"50\" height=\"40\" version=\"1.1\">"
       "<rect id=\"b\" x=\"10\" y=\"20\" width=\"50\" height=\"40\"/></svg>\n"},
      // Any order gives the same result; other attributes keep their text and the space before them.
      {"<svg viewBox='0 0 2 1'  id='s'\theight='1' x='y' width='2'>text</svg>",
       {10, 20, 50, 40},
       "<svg viewBox=\"10 20 50 40\" width=\"50\" height=\"40\"  id='s' x='y'>text</svg>"},
      {"<svg/>", {0.1f, -0.0f, 12.5f, 3e10f}, "<svg viewBox=\"0.1 -0 12.5 30000000000\" width=\"12.5\" "
                                               "height=\"30000000000\"/>"},
      {"<svg>\n</svg>", {0, 0, 1e-7f, 100}, "<svg viewBox=\"0 0 0.0000001 100\" width=\"0.0000001\" "
                                             "height=\"100\">\n</svg>"},
      // A width on its own line takes its line break and indentation with it.
      {"<svg\n    id='s'\n    width = '2'\n    data-x='1'>\n</svg>",
       {1, 2, 3, 4},
       "<svg viewBox=\"1 2 3 4\" width=\"3\" height=\"4\"\n    id='s'\n    data-x='1'>\n</svg>"},
      // Local names count whatever the prefix; a prefixed tag name counts whole.
      {"<s:svg xmlns:s='http://www.w3.org/2000/svg' xmlns:a='urn:a' a:width='9' s:height='9'><s:rect width='1'/>"
       "</s:svg>",
       {0, 0, 5, 6},
       "<s:svg viewBox=\"0 0 5 6\" width=\"5\" height=\"6\" xmlns:s='http://www.w3.org/2000/svg' xmlns:a='urn:a'>"
       "<s:rect width='1'/></s:svg>"},
      // Names that only look alike stay.
      {"<svg viewbox='x' widths='y' data-height='z'\r\n\twidth='1'/>",
       {0, 0, 1, 1},
       "<svg viewBox=\"0 0 1 1\" width=\"1\" height=\"1\" viewbox='x' widths='y' data-height='z'/>"},
      // Comments, doctype and the rest of the text stay byte for byte.
      {"<!-- c --><!DOCTYPE svg [<!ENTITY w \"7\">]>\r\n<svg width='&w;'><!-- width='1' --></svg>  ",
       {0, 0, 1, 2},
       "<!-- c --><!DOCTYPE svg [<!ENTITY w \"7\">]>\r\n<svg viewBox=\"0 0 1 2\" width=\"1\" height=\"2\">"
       "<!-- width='1' --></svg>  "},
  };
  // The root's attributes are given no fixed order, so each case lists the whole expected text.
  for (const Case& c : cases) {
    Result<std::string> applied = apply_view_box(c.text, c.rect);
    ASSERT_TRUE(applied.ok()) << c.text << ": " << applied.error().message;
    EXPECT_EQ(*applied, c.expected);
  }
}

// Each float is written so that it parses back to the same float: 33.3f prints as 33.3, and a
// second read_bounds_rect equals the first.
TEST(ApplyViewBox, RewrittenTextReadsBackTheRectangle) {
  const std::string face = face_with("<g><rect id='b' x='-3.25' y='7' width='33.3' height='0.1'/></g>");
  Result<BoundsRect> rect = read_bounds_rect(face, "b");
  ASSERT_TRUE(rect.ok()) << rect.error().message;
  Result<std::string> applied = apply_view_box(face, *rect);
  ASSERT_TRUE(applied.ok());
  // The output is reparsed so that the root's attributes are checked as XML values, not as
  // substrings.
  Result<xml::Document> doc = parse_xml(*applied);
  ASSERT_TRUE(doc.ok());
  xml::Node root = doc->root();
  EXPECT_EQ(root.attribute("viewBox"), "-3.25 7 33.3 0.1");
  EXPECT_EQ(root.attribute("width"), "33.3");
  EXPECT_EQ(root.attribute("height"), "0.1");
  EXPECT_EQ(read_bounds_rect(*applied, "b").value(), *rect);
}

// Spans come back sorted by position in the text, each starting at the white space before its
// attribute, and id is not among them. Here there are three: " height='1'", "   viewBox='0'" and
// "\n width='2'".
TEST(FindSizeAttributeSpans, SortedSpansFromTheSpaceBefore) {
  const std::string_view text = "<svg height='1'   viewBox='0'\n width='2' id='w'/>";
  Result<xml::Document> doc = parse_xml(text);
  ASSERT_TRUE(doc.ok());
  // The attributes are passed with the very text they were parsed from, because each span's
  // offsets index into that text through of().
  std::vector<xml::Span> spans = find_size_attribute_spans(doc->root().attributes(), text);
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_EQ(spans[0].of(text), " height='1'");
  EXPECT_EQ(spans[1].of(text), "   viewBox='0'");
  EXPECT_EQ(spans[2].of(text), "\n width='2'");
}

}  // namespace
}  // namespace quorvella::bounds
