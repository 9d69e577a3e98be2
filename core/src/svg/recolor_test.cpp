/*
 * Checks recolor_svg on small SVG bodies by comparing the whole output text and the captured
 * warnings, then checks build_recolor_ops and the OKLCH conversions directly. Most tests are
 * tables of cases run in a loop, and each assertion streams the case's name so a failure names its
 * case. The `tinted` helper recolours a single fill through a one-paint tint and reads the six
 * digits back, which lets the Tint test state the tint rule in OKLCH terms.
 */
#include "svg/recolor.h"

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/captured_log.h"


namespace quorvella {
namespace {

// Both helpers move the id list into the Paint and pick the Fill or Tint alternative, so each case
// can name its ids and colours on one line.
Paint fill(std::vector<std::string> ids, Rgb color) { return {std::move(ids), Paint::Fill{color}}; }
Paint tint(std::vector<std::string> ids, Rgb from, Rgb to) { return {std::move(ids), Paint::Tint{from, to}}; }

// The root declares the default SVG namespace and xlink, so cases can use `xlink:href` and
// `xlink:style` and still parse. Expected texts are wrapped the same way, so every comparison also
// shows that the root is copied unchanged.
std::string svg(std::string_view body) {
  return fmt::format(
      R"~(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink">{}</svg>)~", body);
}

// The six digits are all distinct and lower case, so a replaced token is easy to spot: "#ABC"
// turning into "#12abef" shows that three digits widen to six and upper case becomes lower.
const Rgb kSky{18, 171, 239};  // #12abef
const Rgb kRed{255, 0, 0};

TEST(Recolor, FillsRewriteOnlyColourTokens) {
  struct Case {
    std::string_view name;
    std::string body;
    std::vector<Paint> paints;
    std::string expected;
  };
  // Each expected text differs from its input only in the hexadecimal digits of accepted tokens.
  // Blanks around a token, other declarations, "none", named colours and `stop-color` on a group
  // all stay as they were. Cases whose output equals their input list forms that are declined:
  // four or eight digits, non-hex digits, functions, character references, `!important` and
  // currentColor.
  const Case cases[] = {
      {"three upper-case digits become six lower-case; none and names stay",
       R"~(<g id="a"><path fill="#ABC" stroke="none"/><rect fill="red" stroke="#123456"/></g>)~",
       {fill({"a"}, kSky)},
       R"~(<g id="a"><path fill="#12abef" stroke="none"/><rect fill="red" stroke="#12abef"/></g>)~"},
      {"only the token of a style declaration, blanks and other declarations stay",
       R"~(<g id="a" style="opacity:0.5; fill:  #fff  ;stroke : #000;stop-color:#111"/>)~",
       {fill({"a"}, kSky)},
       R"~(<g id="a" style="opacity:0.5; fill:  #12abef  ;stroke : #12abef;stop-color:#111"/>)~"},
      {"blanks inside the attribute value",
       R"~(<g id="a" fill=" #000000 "/>)~",
       {fill({"a"}, kSky)},
       R"~(<g id="a" fill=" #12abef "/>)~"},
      {"not tokens: alpha digits, bad digits, functions, character references, !important, currentColor",
       R"~(<g id="a" fill="#abcd" stroke="#abcdef80"><path fill="#ggg" stroke="rgb(1,2,3)"/>)~"
       R"~(<path fill="&#35;fff" style="fill:#fff !important;stroke:currentColor;fill"/></g>)~",
       {fill({"a"}, kSky)},
       R"~(<g id="a" fill="#abcd" stroke="#abcdef80"><path fill="#ggg" stroke="rgb(1,2,3)"/>)~"
       R"~(<path fill="&#35;fff" style="fill:#fff !important;stroke:currentColor;fill"/></g>)~"},
      {"prefixed attributes are not properties, a prefixed style attribute is",
       R"~(<g id="a" xlink:fill="#000" xlink:style="fill:#000"/>)~",
       {fill({"a"}, kSky)},
       R"~(<g id="a" xlink:fill="#000" xlink:style="fill:#12abef"/>)~"},
      {"outside the group nothing changes",
       R"~(<path fill="#000"/><g id="a"><path fill="#000"/></g><path fill="#000"/>)~",
       {fill({"a"}, kSky)},
       R"~(<path fill="#000"/><g id="a"><path fill="#12abef"/></g><path fill="#000"/>)~"},
      {"the first paint in the list wins",
       R"~(<g id="a"><g id="b"><path fill="#000"/></g><path fill="#111"/></g>)~",
       {fill({"b"}, kRed), fill({"a", "b"}, kSky)},
       R"~(<g id="a"><g id="b"><path fill="#ff0000"/></g><path fill="#12abef"/></g>)~"},
      {"the first element with the id, metadata included",
       R"~(<metadata><g id="a" fill="#000"/></metadata><g id="a" fill="#000"/>)~",
       {fill({"a"}, kSky)},
       R"~(<metadata><g id="a" fill="#12abef"/></metadata><g id="a" fill="#000"/>)~"},
      {"a paint without ids does nothing",
       R"~(<g id="a" fill="#000"/>)~",
       {fill({}, kSky)},
       R"~(<g id="a" fill="#000"/>)~"},
  };
  for (const Case& c : cases) {
    Result<std::string> result = recolor_svg(svg(c.body), c.paints);
    // The message after ASSERT_TRUE is streamed only when the assertion fails, so `result.error()`
    // is read only on a failed result, and the loop stops before dereferencing it.
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message;
    EXPECT_EQ(*result, svg(c.expected)) << c.name;
  }
}

TEST(Recolor, GradientsAreFollowed) {
  struct Case {
    std::string_view name;
    std::string body;
    std::string expected;
    std::vector<std::string> warnings;
  };
  // The third stop uses the name "red", so it shows that stops follow the same token rule as
  // fills. The second stop shows that a `stop-color` declaration inside `style` is also rewritten.
  const std::string stops = R"~(<stop stop-color="#000"/><stop style="stop-color: #fff"/><stop stop-color="red"/>)~";
  const std::string stops_done =
      R"~(<stop stop-color="#12abef"/><stop style="stop-color: #12abef"/><stop stop-color="red"/>)~";
  // Every case recolours group "a" with kSky, and the warning lists are compared exactly. An extra
  // warning therefore fails a case just as a missing one does, and the "silence" cases expect an
  // empty list.
  const Case cases[] = {
      {"stops of a referenced gradient, in defs outside the group",
       "<defs><linearGradient id=\"g\">" + stops + "</linearGradient></defs><g id=\"a\"><path fill=\"url(#g)\"/></g>",
       "<defs><linearGradient id=\"g\">" + stops_done +
           "</linearGradient></defs><g id=\"a\"><path fill=\"url(#g)\"/></g>",
       {}},
      {"quoted references and a fallback colour after the reference",
       R"~(<linearGradient id="g"><stop stop-color="#000"/></linearGradient>)~"
       R"~(<linearGradient id="h"><stop stop-color="#111"/></linearGradient>)~"
       R"~(<g id="a"><path fill="url( '#g' )" stroke='url("#h") #222'/></g>)~",
       R"~(<linearGradient id="g"><stop stop-color="#12abef"/></linearGradient>)~"
       R"~(<linearGradient id="h"><stop stop-color="#12abef"/></linearGradient>)~"
       R"~(<g id="a"><path fill="url( '#g' )" stroke='url("#h") #222'/></g>)~",
       {}},
      {"an href chain: the stops of the gradient at its end",
       R"~(<linearGradient id="base"><stop stop-color="#000"/></linearGradient>)~"
       R"~(<radialGradient id="mid" xlink:href="#base"/><linearGradient id="g" href="#mid"/>)~"
       R"~(<g id="a"><path fill="url(#g)"/></g>)~",
       R"~(<linearGradient id="base"><stop stop-color="#12abef"/></linearGradient>)~"
       R"~(<radialGradient id="mid" xlink:href="#base"/><linearGradient id="g" href="#mid"/>)~"
       R"~(<g id="a"><path fill="url(#g)"/></g>)~",
       {}},
      {"a pattern has no stops",
       R"~(<pattern id="p"><rect fill="#000"/></pattern><g id="a"><path fill="url(#p)"/></g>)~",
       R"~(<pattern id="p"><rect fill="#000"/></pattern><g id="a"><path fill="url(#p)"/></g>)~",
       {"Gradient p not found or has no stops"}},
      {"missing gradient, broken href, href to nowhere",
       R"~(<linearGradient id="h1" href="mid"/><linearGradient id="h2" xlink:href="#gone"/>)~"
       R"~(<g id="a"><path fill="url(#nothing)" stroke="url(#h1)"/><path fill="url(#h2)"/></g>)~",
       R"~(<linearGradient id="h1" href="mid"/><linearGradient id="h2" xlink:href="#gone"/>)~"
       R"~(<g id="a"><path fill="url(#nothing)" stroke="url(#h1)"/><path fill="url(#h2)"/></g>)~",
       {"Gradient nothing not found or has no stops", "Gradient h1 not found or has no stops",
        "Gradient h2 not found or has no stops"}},
      {"a loop ends in silence",
       R"~(<linearGradient id="x" href="#y"/><linearGradient id="y" href="#x"/><g id="a" fill="url(#x)"/>)~",
       R"~(<linearGradient id="x" href="#y"/><linearGradient id="y" href="#x"/><g id="a" fill="url(#x)"/>)~",
       {}},
      {"ignored in silence: no closing parenthesis, no number sign, other case",
       R"~(<linearGradient id="g"><stop stop-color="#000"/></linearGradient>)~"
       R"~(<g id="a"><path fill="url(#g" stroke="url(g)"/><path fill="URL(#g)"/></g>)~",
       R"~(<linearGradient id="g"><stop stop-color="#000"/></linearGradient>)~"
       R"~(<g id="a"><path fill="url(#g" stroke="url(g)"/><path fill="URL(#g)"/></g>)~",
       {}},
  };
  for (const Case& c : cases) {
    // A fresh CapturedLog is made for each case, before the call, so the compared warnings are
    // only those logged while recolouring this case's text.
    CapturedLog log("warn");
    Result<std::string> result = recolor_svg(svg(c.body), std::vector{fill({"a"}, kSky)});
    const std::vector<std::string> warnings = log.messages();
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message;
    EXPECT_EQ(*result, svg(c.expected)) << c.name;
    EXPECT_EQ(warnings, c.warnings) << c.name;
  }
}

TEST(Recolor, SharedGradientShowsTheNewColoursEverywhere) {
  // g has no stops of its own; the stops of base change, so k, which
  // inherits them too, shows the new colour.
  const std::string text =
      svg(R"~(<linearGradient id="base"><stop stop-color="#000"/></linearGradient>)~"
          R"~(<linearGradient id="g" xlink:href="#base"/><linearGradient id="k" xlink:href="#base"/>)~"
          R"~(<g id="a" fill="url(#g)"/><g id="b" fill="url(#k)"/>)~");
  // Two paints reach the one stop of base, through g and through k. The first paint in the list
  // wins, so the stop must show kSky's digits, not kRed's. Only that stop is searched for, so the
  // rest of the output is not fixed by this test.
  Result<std::string> result = recolor_svg(text, std::vector{fill({"a"}, kSky), fill({"b"}, kRed)});
  ASSERT_TRUE(result.ok());
  EXPECT_NE(result->find(R"~(<stop stop-color="#12abef"/>)~"), std::string::npos) << *result;
}

TEST(Recolor, MissingTargetsWarnAndTheOthersAreDone) {
  CapturedLog log("warn");
  Result<std::string> result =
      recolor_svg(svg(R"~(<g id="b" fill="#000"/>)~"), std::vector{fill({"gone", "b", "also"}, kSky)});
  // There is one warning per missing id, in the order of the paint's ids. The id "b" lies between
  // them and is still recoloured.
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"Recolor target gone not found in the drawing",
                                                   "Recolor target also not found in the drawing"}));
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, svg(R"~(<g id="b" fill="#12abef"/>)~"));
}

// A rule's own id makes the rule the first element with it when the
// metadata comes before the drawing: the drawing keeps its colours, and the
// log says why.
TEST(Recolor, TargetsInsideTheMetadataWarn) {
  // The rule carries the id "a" itself, and the target is the first element with that id in
  // document order. Its `value` attribute is neither `fill` nor `stroke`, so nothing in it
  // changes.
  const std::string rule = R"~(<fill id="a" value="#12abef"/>)~";
  const std::string group = R"~(<g id="a" fill="#000"/>)~";
  const std::string recoloured = R"~(<g id="a" fill="#12abef"/>)~";
  const std::string warning =
      "Recolor target a lies inside the face's metadata, not in the drawing: put the metadata after the drawing";
  struct Case {
    std::string_view name;
    std::string body;
    std::string expected;
    bool warns;
  };
  // When the rule comes first it becomes the target, so the group keeps "#000" and the warning
  // explains why. A group kept inside `<metadata>` is recoloured but still warns. Metadata placed
  // after the drawing gives neither a mistaken target nor a warning.
  const Case cases[] = {
      {"the rule itself, the clock's metadata under the root before the drawing",
       "<quorvella>" + rule + "</quorvella>" + group, "<quorvella>" + rule + "</quorvella>" + group, true},
      {"the rule itself, inside <metadata> before the drawing",
       "<metadata><q:quorvella xmlns:q=\"urn:q\">" + rule + "</q:quorvella></metadata>" + group,
       "<metadata><q:quorvella xmlns:q=\"urn:q\">" + rule + "</q:quorvella></metadata>" + group, true},
      {"a group kept in <metadata>", "<metadata><g>" + group + "</g></metadata>",
       "<metadata><g>" + recoloured + "</g></metadata>", true},
      {"the metadata after the drawing", group + "<metadata><quorvella>" + rule + "</quorvella></metadata>",
       recoloured + "<metadata><quorvella>" + rule + "</quorvella></metadata>", false},
  };
  for (const Case& c : cases) {
    CapturedLog log("warn");
    Result<std::string> result = recolor_svg(svg(c.body), std::vector{fill({"a"}, kSky)});
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().message;
    EXPECT_EQ(*result, svg(c.expected)) << c.name;
    EXPECT_EQ(log.messages(), c.warns ? std::vector<std::string>{warning} : std::vector<std::string>{}) << c.name;
  }
}

TEST(Recolor, NoOpsLeaveTheTextUnparsed) {
  // The text has no closing tags, so it cannot parse. An empty paint list, and tints whose two
  // colours are equal, both build no op, so the text comes back byte for byte without being
  // parsed.
  const std::string broken = "<svg><g id=\"a\" fill=\"#000\">";
  for (const std::vector<Paint>& paints :
       {std::vector<Paint>{}, std::vector{tint({"a"}, kSky, kSky), tint({"a"}, kRed, kRed)}}) {
    Result<std::string> result = recolor_svg(broken, paints);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(*result, broken);
  }
  // A single fill builds an op, which forces a parse, so the same broken text now gives the parse
  // error.
  Result<std::string> failed = recolor_svg(broken, std::vector{fill({"a"}, kSky)});
  ASSERT_FALSE(failed.ok());
  EXPECT_TRUE(failed.error().message.starts_with("Failed to parse SVG: ")) << failed.error().message;
}

TEST(Recolor, BuildOps) {
  // The first tint goes from kRed to kRed, so it builds no op and the fill becomes ops[0]. The
  // last tint becomes ops[1].
  const std::vector<Paint> paints{tint({"a"}, kRed, kRed), fill({"b", "c"}, kSky), tint({"d"}, kRed, kSky)};
  const std::vector<RecolorOp> ops = build_recolor_ops(paints);
  ASSERT_EQ(ops.size(), 2u);
  EXPECT_TRUE(ops[0].is_fill);
  EXPECT_EQ(ops[0].fill, kSky);
  // Equal data pointers show that the op's ids are a view of the paint's own vector, not a copy.
  // The paints must therefore outlive the ops.
  EXPECT_EQ(ops[0].ids.data(), paints[1].ids.data());
  EXPECT_FALSE(ops[1].is_fill);
  EXPECT_NEAR(ops[1].from.l, srgb_to_oklch(kRed).l, 1e-12);
  EXPECT_NEAR(ops[1].to.h, srgb_to_oklch(kSky).h, 1e-12);
}

TEST(Oklch, PublishedValues) {
  struct Case {
    Rgb color;
    double l, a, b;
  };
  // OKLab of the sRGB primaries and white, as its author lists them.
  const Case cases[] = {
      {{255, 255, 255}, 1.000, 0.000, 0.000},
      {{255, 0, 0}, 0.627955, 0.224863, 0.125846},
      {{0, 255, 0}, 0.866440, -0.233888, 0.179498},
      {{0, 0, 255}, 0.452014, -0.032457, -0.311528},
      {{0, 0, 0}, 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    const Oklch lch = srgb_to_oklch(c.color);
    EXPECT_NEAR(lch.l, c.l, 1e-5);
    // Lightness is compared directly. Chroma is the length of (a, b) and hue is atan2(b, a), which
    // is how the listed OKLab values are turned into OKLCH.
    EXPECT_NEAR(lch.c, std::hypot(c.a, c.b), 1e-5);
    // For white and black, a and b are essentially zero and their angle carries no meaning, so hue
    // is only checked where chroma is clearly above zero.
    if (lch.c > 1e-3) {
      EXPECT_NEAR(lch.h, std::atan2(c.b, c.a), 1e-5);
    }
  }
}

TEST(Oklch, RoundTripIsExact) {
  // The steps 5, 3 and 7 visit 52 red, 86 green and 37 blue values: 165464 colours in total, every
  // one of which must come back exactly after rounding. ASSERT stops at the first mismatch, so a
  // broken conversion prints one colour instead of thousands.
  for (int r = 0; r < 256; r += 5) {
    for (int g = 0; g < 256; g += 3) {
      for (int b = 0; b < 256; b += 7) {
        const Rgb color{std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
        ASSERT_EQ(oklch_to_srgb(srgb_to_oklch(color)), color) << r << " " << g << " " << b;
      }
    }
  }
}

TEST(Oklch, OutOfGamutKeepsLightnessAndHue) {
  // Red's hue at a chroma no sRGB colour has: the chroma shrinks, the
  // lightness and hue stay (clipping the channels would shift both).
  const Oklch red = srgb_to_oklch(kRed);
  // The chroma of 0.4 is well above red's own, which is the length of (0.224863, 0.125846) from
  // the OKLab table: about 0.258. So oklch_to_srgb has to reduce it.
  const Oklch wanted{.l = 0.75, .c = 0.4, .h = red.h};
  const Rgb color = oklch_to_srgb(wanted);
  const Oklch got = srgb_to_oklch(color);
  // The tolerances allow for the rounding of each channel to 8 bits, which moves lightness and hue
  // slightly.
  EXPECT_NEAR(got.l, wanted.l, 0.003);
  EXPECT_NEAR(got.h, wanted.h, 0.02);
  EXPECT_LT(got.c, wanted.c);
  // The largest chroma that fits: a little more would not fit.
  const Rgb richer = oklch_to_srgb({.l = 0.75, .c = got.c + 0.01, .h = red.h});
  // Asking for 0.01 more chroma still yields a chroma within 0.005 of the first result. This shows
  // the first result already lay at the edge of the gamut.
  EXPECT_NEAR(srgb_to_oklch(richer).c, got.c, 0.005);

  // Clamping of lightness and chroma.
  EXPECT_EQ(oklch_to_srgb({.l = 1.5, .c = -1, .h = 2}), (Rgb{255, 255, 255}));
  // A NaN chroma must not reach the channels. With lightness below zero, the result is black.
  EXPECT_EQ(oklch_to_srgb({.l = -0.5, .c = NAN, .h = 2}), (Rgb{0, 0, 0}));
}

// The colour of `token` under a tint from `from` to `to`.
Rgb tinted(Rgb token, Rgb from, Rgb to) {
  // The token is always written as six lower-case digits, so the result can be read back at fixed
  // offsets.
  const std::string hex = fmt::format("#{:02x}{:02x}{:02x}", token.r, token.g, token.b);
  Result<std::string> result =
      recolor_svg(svg(fmt::format(R"~(<g id="a" fill="{}"/>)~", hex)), std::vector{tint({"a"}, from, to)});
  // QV_ASSERT is used here because gtest's ASSERT macros can only be used in functions returning
  // void, and this helper returns an Rgb.
  QV_ASSERT(result.ok(), "the fixture parses");
  // The offset 7 is the length of `fill="#`. It is followed by three two-digit pairs, parsed as
  // base 16 into red, green and blue.
  const std::size_t at = result->find("fill=\"#") + 7;
  return {std::uint8_t(std::stoi(result->substr(at, 2), nullptr, 16)),
          std::uint8_t(std::stoi(result->substr(at + 2, 2), nullptr, 16)),
          std::uint8_t(std::stoi(result->substr(at + 4, 2), nullptr, 16))};
}

TEST(Tint, TheLaw) {
  const Rgb light_grey{200, 200, 200};
  const Rgb dark_blue{20, 30, 140};
  const Oklch grey = srgb_to_oklch(light_grey);
  const Oklch blue = srgb_to_oklch(dark_blue);

  // From a grey: every colour takes the blue's chroma and hue, its lightness
  // scaled by the blue's over the grey's. White becomes a light blue.
  for (Rgb token : {Rgb{255, 255, 255}, Rgb{200, 60, 60}, light_grey}) {
    const Oklch before = srgb_to_oklch(token);
    const Oklch after = srgb_to_oklch(tinted(token, light_grey, dark_blue));
    // The lightness scales by the ratio of the target's lightness to the source's. For the token
    // light_grey itself, before.l equals grey.l, so it lands on blue.l exactly.
    EXPECT_NEAR(after.l, before.l * blue.l / grey.l, 0.005);
    // The source is a grey, whose chroma is near zero, so each token takes the blue's hue,
    // whatever hue it had before.
    EXPECT_NEAR(after.h, blue.h, 0.03);
  }
  const Rgb white_tinted = tinted({255, 255, 255}, light_grey, dark_blue);
  // White has the largest lightness, yet after the tint it leans blue rather than staying neutral.
  EXPECT_GT(white_tinted.b, white_tinted.r);

  // Towards a darker colour, `from` itself becomes `to` exactly.
  const Rgb red{220, 40, 40};
  // The target is darker than the source, so scaling the source's own lightness gives exactly the
  // target's lightness. Together with its chroma and hue, the source's colour becomes the
  // target's.
  EXPECT_EQ(tinted(red, red, dark_blue), dark_blue);
  EXPECT_EQ(tinted(light_grey, light_grey, dark_blue), dark_blue);
  // Towards a lighter colour, `from` keeps its lightness and takes the
  // chroma and hue.
  const Rgb pale{150, 200, 255};
  const Oklch pale_lch = srgb_to_oklch(pale);
  const Oklch moved = srgb_to_oklch(tinted(dark_blue, dark_blue, pale));
  // The target is lighter here, yet the source keeps its own lightness (blue.l) rather than being
  // scaled up. Only its chroma and hue move to the pale colour's.
  EXPECT_NEAR(moved.l, blue.l, 0.005);
  EXPECT_NEAR(moved.h, pale_lch.h, 0.03);
  EXPECT_NEAR(moved.c, pale_lch.c, 0.005);
  // A grey stays grey under a tint from a colour.
  const Rgb grey_tinted = tinted({128, 128, 128}, red, dark_blue);
  // The chroma scales by the ratio of the two chromas, so a token with zero chroma stays at zero.
  // All three channels therefore stay equal.
  EXPECT_EQ(grey_tinted.r, grey_tinted.g);
  EXPECT_EQ(grey_tinted.g, grey_tinted.b);
  // Hue turns by the difference of the two hues, chroma scales.
  const Rgb orange{230, 140, 30};
  const Oklch orange_lch = srgb_to_oklch(orange);
  const Oklch red_lch = srgb_to_oklch(red);
  const Oklch turned = srgb_to_oklch(tinted(orange, red, dark_blue));
  // The expected hue is the token's hue turned by the difference between the target's and the
  // source's hues. fmod and the subtraction bring a sum above pi back into the range that
  // srgb_to_oklch returns.
  double expected_hue = std::fmod(orange_lch.h + blue.h - red_lch.h, 2 * std::numbers::pi);
  if (expected_hue > std::numbers::pi) expected_hue -= 2 * std::numbers::pi;
  EXPECT_NEAR(turned.h, expected_hue, 0.03);
}

}  // namespace
}  // namespace quorvella
