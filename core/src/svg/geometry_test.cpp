/*
 * Checks the geometry parsers and transforms against values worked by hand. Each table case pairs
 * an input text with the coefficients or resolved length it must give, and each bad list holds
 * texts that must be refused. Transforms are compared coefficient by coefficient within 1e-9, so
 * rounding from sine and cosine still passes.
 */
#include "svg/geometry.h"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

namespace quorvella::geometry {
namespace {

void expect_near(const Affine& got, const Affine& want, std::string_view what) {
  const double g[] = {got.a, got.b, got.c, got.d, got.e, got.f};
  const double w[] = {want.a, want.b, want.c, want.d, want.e, want.f};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(g[k], w[k], 1e-9) << what << " [" << k << "]";
}

TEST(ParseTransform, AttributeAndCssForms) {
  // cos 45 and sin 45 both equal sqrt(0.5), the coefficients rotate(45) must give.
  const double r = std::sqrt(0.5);
  struct Case {
    std::string_view text;
    Affine transform;
  };
  // Covers packed numbers ("10-5" reads as 10 and -5), separators with or without commas, the
  // identity forms and CSS units: 1in gives 96 and 0.25turn a 90 degree rotation.
  const Case cases[] = {
      {"", {}},
      {" none ", {}},
      {"translate(10)", {1, 0, 0, 1, 10, 0}},
      {"translate(10 -5)", {1, 0, 0, 1, 10, -5}},
      {"translate(10-5)", {1, 0, 0, 1, 10, -5}},
      {"scale(2)", {2, 0, 0, 2, 0, 0}},
      {"scale(2,3)", {2, 0, 0, 3, 0, 0}},
      {"rotate(45)", {r, r, -r, r, 0, 0}},
      // About (10, 0): the point (10, 0) stays.
      {"rotate(90 10 0)", {0, 1, -1, 0, 10, -10}},
      {"skewX(45)", {1, 0, 1, 1, 0, 0}},
      {"skewY(45)", {1, 1, 0, 1, 0, 0}},
      {"matrix(1 2 3 4 5 6)", {1, 2, 3, 4, 5, 6}},
      // Functions apply from the right: scale first, then translate.
      {"translate(10, 20) scale(2)", {2, 0, 0, 2, 10, 20}},
      {"translate(10,20),scale(2)", {2, 0, 0, 2, 10, 20}},
      // The CSS property's forms.
      {"translate(10px, 1in)", {1, 0, 0, 1, 10, 96}},
      {"translateX(3px) translateY(4px)", {1, 0, 0, 1, 3, 4}},
      {"scaleX(2) scaleY(3)", {2, 0, 0, 3, 0, 0}},
      {"rotate(0.25turn)", {0, 1, -1, 0, 0, 0}},
      {"rotate(3.14159265358979rad)", {-1, 0, 0, -1, 0, 0}},
      {"skew(45deg)", {1, 0, 1, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    std::optional<Affine> parsed = parse_transform(c.text);
    ASSERT_TRUE(parsed) << c.text;
    expect_near(*parsed, c.transform, c.text);
  }
  // Each is refused for its own reason: unclosed or trailing text, a wrong argument count, an
  // unknown function, a percent length, a bare pair of numbers, or a length unit on an angle.
  for (std::string_view bad : {"translate(", "translate(1 2 3)", "spin(4)", "scale()", "rotate(1 2)", "translate(1%)",
                               "translate(1) x", "1 2", "rotate(1px)"}) {
    EXPECT_FALSE(parse_transform(bad)) << bad;
  }
}

TEST(Affine, ProductInverseAndBoxes) {
  // Scale applies first: (1, 1) becomes (2, 4), then (12, 24).
  Affine t = Affine::translate(10, 20) * Affine::scale(2, 4);
  Point p = apply(t, {1, 1});
  EXPECT_EQ(p.x, 12);
  EXPECT_EQ(p.y, 24);
  std::optional<Affine> inverse = t.inverse();
  ASSERT_TRUE(inverse);
  expect_near(*inverse * t, Affine{}, "inverse");
  // A collapsed x axis gives determinant 0, so there is no inverse.
  EXPECT_FALSE(Affine::scale(0, 1).inverse());
  EXPECT_EQ(transform_box(t, {0, 0, 1, 1}), (Box{10, 20, 12, 24}));
  // A rotated square's box holds its corners.
  Box turned = transform_box(Affine::rotate(45), {-1, -1, 1, 1});
  // The 2 x 2 square's corners lie sqrt(2) from the centre and land on the axes after 45 degrees,
  // so the box reaches plus or minus sqrt(2).
  EXPECT_NEAR(turned.x0, -std::sqrt(2.0), 1e-12);
  EXPECT_NEAR(turned.y1, std::sqrt(2.0), 1e-12);
}

TEST(ParseLength, UnitsAndPercentages) {
  struct Case {
    std::string_view text;
    double resolved;  // against a reference of 200
  };
  // Against reference 200, 50% is 100, 1em is 16 and 2ex is 2 * 8; each absolute-unit case is one
  // inch, 96.
  const Case cases[] = {{"12", 12},   {" 12.5px ", 12.5}, {"1in", 96},  {"2.54cm", 96}, {"25.4mm", 96}, {"72pt", 96},
                        {"6pc", 96},  {"50%", 100},       {"1em", 16},  {"2ex", 16},    {"-1e1", -10},  {".5", 0.5},
                        {"1e-1", 0.1}};
  for (const Case& c : cases) {
    std::optional<Length> length = parse_length(c.text);
    ASSERT_TRUE(length) << c.text;
    EXPECT_NEAR(length->resolve(200), c.resolved, 1e-9) << c.text;
  }
  // Refused: no number, a space before the unit, an unknown unit, a second dot, an e with no
  // digits before it, and a doubled sign.
  for (std::string_view bad : {"", "px", "1 px", "1qq", "1.2.3", "e5", "--1"}) EXPECT_FALSE(parse_length(bad)) << bad;
}

TEST(ViewBoxTransform, AlignmentsMeetSliceAndNone) {
  const Box view_box{0, 0, 200, 100};
  const Box viewport{0, 0, 400, 400};
  struct Case {
    std::string_view aspect;
    Affine transform;
  };
  // 200 x 100 into 400 x 400: meet scales by 2 and leaves 200 spare in y, so Mid gives ty 100 and
  // Max 200; slice scales by 4 and centres the 800 wide content at tx -200; none stretches by 2
  // and 4; unreadable text falls back to xMidYMid meet.
  const Case cases[] = {
      {"", {2, 0, 0, 2, 0, 100}},
      {"xMidYMid meet", {2, 0, 0, 2, 0, 100}},
      {"xMinYMin", {2, 0, 0, 2, 0, 0}},
      {"xMaxYMax meet", {2, 0, 0, 2, 0, 200}},
      {"xMidYMid slice", {4, 0, 0, 4, -200, 0}},
      {"none", {2, 0, 0, 4, 0, 0}},
      {"defer xMinYMax", {2, 0, 0, 2, 0, 200}},
      {"bogus", {2, 0, 0, 2, 0, 100}},
  };
  for (const Case& c : cases) {
    expect_near(view_box_transform(view_box, parse_aspect_ratio(c.aspect), viewport), c.transform, c.aspect);
  }
  EXPECT_EQ(parse_view_box("5,5 40 20"), (Box{5, 5, 45, 25}));
  // Refused: zero or negative width, too few or too many numbers, and non-numbers.
  for (std::string_view bad : {"0 0 0 10", "0 0 10", "0 0 -1 1", "a b c d", "0 0 1 1 1"}) {
    EXPECT_FALSE(parse_view_box(bad)) << bad;
  }
}

}  // namespace
}  // namespace quorvella::geometry
