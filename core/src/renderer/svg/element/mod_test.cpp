/*
 * Tests the element helpers by building small SVG drawings and element specs in place and checking
 * results against literal values. Frame tests run tables of ids through find_frames,
 * collect_frame_numbers and parse_frame_number, covering gaps, repeats, leading zeros, signs and
 * overflow. Renderer tests check the kind create_element_renderer picks, that unprepared renderers
 * draw nothing, and the error texts of failed creation. Geometry tests trace pixel rectangles to
 * clip-space quads and layer rects, and the cache test counts builds and checks failure and
 * poisoning.
 */
#include "renderer/svg/element/mod.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "renderer/svg/element/glyph.h"

namespace quorvella {
namespace {

using testing::ElementsAre;

// Compiles with an empty second argument and stops the test on failure, so each case's formula
// text must be valid.
ValueExpression formula(std::string_view text) {
  Result<ValueExpression> compiled = ValueExpression::compile(text, {});
  QV_ASSERT(compiled.ok(), "the test formula compiles");
  return std::move(compiled).value();
}

// The Rotate takes the angle formula, an empty second field and an optional pivot, which
// element_spec_names reports after the id.
ElementSpec rotate(std::string id, std::string_view angle, std::optional<std::string> pivot = std::nullopt) {
  return {std::move(id), ElementAction{Rotate{formula(angle), std::nullopt, std::move(pivot)}}};
}

// The frame formula is the constant 0; glyphs decides, in create_element_renderer, between a
// SpriteRenderer and a GlyphRenderer.
ElementSpec sprite(std::string id, std::string frames, std::optional<GlyphPlacement> glyphs = std::nullopt) {
  return {std::move(id), ElementAction{Sprite{formula("0"), std::move(frames), std::move(glyphs)}}};
}

// The marker is "at", which element_spec_names reports; a position of nullopt makes GlyphRenderer
// creation fail as unresolved.
GlyphPlacement placement(std::optional<DrawingPoint> position) {
  return {"digit", "at", position, std::nullopt};
}

// Wraps the body in a 100 x 100 SVG root so each case is a complete document.
std::string drawing(std::string_view body) {
  return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">{}</svg>)", body);
}

// Each id goes on a group holding a 1 x 1 rect, in the order given, so table rows differ only in
// their ids.
std::string groups(std::initializer_list<std::string_view> ids) {
  std::string body;
  for (std::string_view id : ids) body += fmt::format(R"(<g id="{}"><rect width="1" height="1"/></g>)", id);
  return drawing(body);
}

TEST(FindFrames, CountsFramesNumberedFromZero) {
  struct Case {
    std::string text;
    std::string prefix;
    Result<std::uint32_t> want;
  };
  // The second row shows input order does not matter; the third and fourth fail at the first
  // missing number, 0 and 2.
  const Case cases[] = {
      {groups({"digit_0", "digit_1", "digit_2"}), "digit", 3u},
      {groups({"digit_2", "digit_0", "digit_1"}), "digit", 3u},
      {groups({"digit_1", "digit_2"}), "digit",
       fail("frame digit_0 is missing: frames are numbered from 0 without gaps")},
      {groups({"digit_0", "digit_1", "digit_3"}), "digit",
       fail("frame digit_2 is missing: frames are numbered from 0 without gaps")},
      {groups({"other_0"}), "digit", fail("no frames digit_0, digit_1 and on in the drawing")},
      // Not frames: no digits, not only digits, a sign, another prefix, a number beyond 32 bits.
      {groups({"digit_0", "digit_", "digit_1a", "digit_-1", "digits_1", "digit_4294967296"}), "digit", 1u},
      {groups({"digit_", "digit_x"}), "digit", fail("no frames digit_0, digit_1 and on in the drawing")},
      // Leading zeros: digit_01 is frame 1, the same frame as digit_1.
      {groups({"digit_0", "digit_01"}), "digit", 2u},
      {groups({"digit_0", "digit_01", "digit_1", "digit_002"}), "digit", 3u},
      // Any element counts, in <defs> and <metadata> too.
      {drawing(R"(<defs><g id="digit_0"/></defs><metadata><x id="digit_1"/></metadata><rect id="digit_2"/>)"),
       "digit", 3u},
      // The prefix is compared byte for byte.
      {groups({"Digit_0", "digit_0"}), "Digit", 1u},
      {groups({"a.b_0", "a.b_1"}), "a.b", 2u},
  };
  for (const Case& c : cases) {
    Result<std::uint32_t> got = find_frames(c.text, c.prefix);
    if (c.want.ok()) {
      ASSERT_TRUE(got.ok()) << c.text << ": " << got.error().message;
      EXPECT_EQ(*got, *c.want) << c.text;
    } else {
      ASSERT_FALSE(got.ok()) << c.text;
      EXPECT_EQ(got.error().message, c.want.error().message) << c.text;
    }
  }
  // An unclosed element fails while parsing, before any frame is counted, so only the start of the
  // message is fixed.
  Result<std::uint32_t> broken = find_frames("<svg><g id=\"digit_0\">", "digit");
  ASSERT_FALSE(broken.ok());
  EXPECT_THAT(broken.error().message, testing::StartsWith("Failed to parse SVG: "));
}

TEST(FindFrames, CollectsNumbersInDocumentOrder) {
  // d_3 and d_03 are both 3 and both kept; x_1 has another prefix, d_ has no digits and
  // d_99999999999 overflows 32 bits, leaving 3, 3, 1.
  Result<xml::Document> document =
      xml::Document::parse(groups({"d_3", "x_1", "d_03", "d_1", "d_", "d_99999999999"}));
  ASSERT_TRUE(document.ok());
  EXPECT_THAT(collect_frame_numbers(*document, "d"), ElementsAre(3u, 3u, 1u));
}

TEST(FindFrames, ParseFrameNumber) {
  struct Case {
    std::string_view id;
    std::optional<std::uint32_t> want;
  };
  // 4294967295 is the largest value that fits; one more, a sign, a space or a trailing letter
  // gives none.
  const Case cases[] = {
      {"digit_0", 0u},          {"digit_007", 7u},    {"digit_4294967295", 4294967295u},
      {"digit_4294967296", {}}, {"digit_", {}},       {"digit_-1", {}},
      {"digit_+1", {}},         {"digit_1a", {}},     {"digit1", {}},
      {"other_1", {}},          {"digit_ 1", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_frame_number(c.id, "digit"), c.want) << c.id;
}

TEST(ElementSpecNames, IdThenMarkerOrPivot) {
  EXPECT_THAT(element_spec_names(rotate("hand", "0")), ElementsAre("hand"));
  EXPECT_THAT(element_spec_names(rotate("hand", "0", "pin")), ElementsAre("hand", "pin"));
  EXPECT_THAT(element_spec_names(sprite("film", "frame")), ElementsAre("film"));
  EXPECT_THAT(element_spec_names(sprite("ones", "digit", placement(DrawingPoint{1, 2}))), ElementsAre("ones", "at"));
}

TEST(CreateElementRenderer, KindBySpec) {
  struct Case {
    std::string_view name;
    ElementSpec spec;
    bool dynamic;
    bool animating;
  };
  // Rotations use the dynamic pipeline and sprites the static one; only the angle with a
  // millisecond term is expected to animate.
  const Case cases[] = {
      {"a rotate turning by the second", rotate("hand", "$second * 6"), true, false},
      {"a rotate turning smoothly", rotate("hand", "$second * 6 + $millisecond * 0.006"), true, true},
      {"a sprite", sprite("film", "frame"), false, false},
      {"a glyph sprite", sprite("ones", "digit", placement(DrawingPoint{1, 2})), false, false},
  };
  for (const Case& c : cases) {
    Result<std::unique_ptr<ElementRenderer>> renderer = create_element_renderer(c.spec);
    ASSERT_TRUE(renderer.ok()) << c.name << ": " << renderer.error().message;
    EXPECT_EQ((*renderer)->uses_dynamic_pipeline(), c.dynamic) << c.name;
    EXPECT_EQ((*renderer)->is_animating(), c.animating) << c.name;
    // Unprepared: nothing drawn, and updating writes nothing.
    (*renderer)->update(gpu::Queue(), {12, 34, 56, 789});
    EXPECT_EQ((*renderer)->footprint(), std::nullopt) << c.name;
  }

  // A glyph placement without a position fails at creation, naming the marker and the element.
  Result<std::unique_ptr<ElementRenderer>> unresolved =
      create_element_renderer(sprite("ones", "digit", placement(std::nullopt)));
  ASSERT_FALSE(unresolved.ok());
  EXPECT_EQ(unresolved.error().message, "Marker 'at' of element 'ones' was not resolved");

  // GlyphRenderer::create rejects a Rotate, spelling out the spec it got.
  Result<std::unique_ptr<GlyphRenderer>> not_glyphs = GlyphRenderer::create(rotate("hand", "90"));
  ASSERT_FALSE(not_glyphs.ok());
  EXPECT_EQ(not_glyphs.error().message,
            "GlyphRenderer requires Sprite transform with glyphs, got Rotate { angle_expr: ValueExpression(\"90\"), "
            "center: None, pivot: None }");
}

TEST(WindowRects, Quads) {
  // Left 10, top 20, right 30, bottom 60 in a 40 x 80 window.
  Quad quad = window_rect_quad({10, 20, 20, 40}, 40, 80);
  EXPECT_EQ(quad[0].position, (std::array<float, 3>{-0.5f, -0.5f, 0}));
  EXPECT_EQ(quad[1].position, (std::array<float, 3>{0.5f, -0.5f, 0}));
  EXPECT_EQ(quad[2].position, (std::array<float, 3>{0.5f, 0.5f, 0}));
  EXPECT_EQ(quad[3].position, (std::array<float, 3>{-0.5f, 0.5f, 0}));
  // Texture v is 1 at the bottom-left corner and 0 at the top-right, so the picture is drawn
  // upright.
  EXPECT_EQ(quad[0].tex_coords, (std::array<float, 2>{0, 1}));
  EXPECT_EQ(quad[2].tex_coords, (std::array<float, 2>{1, 0}));
  // The whole window is the window quad; a side of 0 counts as 1.
  Quad whole = window_rect_quad({0, 0, 64, 32}, 64, 32);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(whole[i].position, kWindowQuad[i].position) << i;
  // In a 0 x 0 window both sides count as 1, so pixel 1 maps to clip 1 on both axes.
  EXPECT_EQ(window_rect_quad({0, 0, 1, 1}, 0, 0)[2].position, (std::array<float, 3>{1, 1, 0}));
}

TEST(WindowRects, LayerRectCoversTheLayerQuad) {
  struct Case {
    PixelSize layer, window;
    WindowRect want;
  };
  const Case cases[] = {
      {{1728, 574}, {1920, 1080}, {96, 253, 1728, 574}},
      {{800, 600}, {800, 600}, {0, 0, 800, 600}},
      // An odd margin puts the quad's edges on half pixels: both are covered.
      {{10, 10}, {21, 20}, {5, 5, 11, 10}},
      // A layer larger than the window reaches out of it.
      {{30, 10}, {20, 10}, {-5, 0, 30, 10}},
      {{31, 10}, {20, 10}, {-6, 0, 32, 10}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layer_rect(c.layer, c.window), c.want) << c.layer.width << "x" << c.layer.height;
    // The same edges as the layer quad, in pixels.
    const Quad quad = layer_quad(c.layer.width, c.layer.height, c.window.width, c.window.height);
    // Turns the quad's clip x back into pixels; each edge must lie within the rect's outermost
    // pixel, less than one pixel inside its edge.
    const float left = (quad[0].position[0] + 1) * 0.5f * float(c.window.width);
    const float right = (quad[1].position[0] + 1) * 0.5f * float(c.window.width);
    EXPECT_LE(float(c.want.x), left);
    EXPECT_LT(left, float(c.want.x) + 1);
    EXPECT_GE(float(c.want.x + std::int32_t(c.want.width)), right);
    EXPECT_GT(right, float(c.want.x + std::int32_t(c.want.width)) - 1);
  }
}

TEST(WindowRects, CoverAndNearest) {
  // Covering {10, 20, 5, 5} and {12, 18, 10, 3} gives right 22 and bottom 25; the second pair has
  // a negative origin, with right max(-2, 1) = 1 and width 5.
  EXPECT_EQ((WindowRect{10, 20, 5, 5}.cover({12, 18, 10, 3})), (WindowRect{10, 18, 12, 7}));
  EXPECT_EQ((WindowRect{-4, -4, 2, 2}.cover({0, 0, 1, 1})), (WindowRect{-4, -4, 5, 5}));
  struct Case {
    float value;
    std::int32_t want;
  };
  // Halves round away from zero, -0.4 rounds to 0, NaN gives 0 and ±3e9 clamp to the int32 limits.
  const Case cases[] = {{884.5f, 885},  {-2.5f, -3},          {2.49f, 2},           {std::nanf(""), 0},
                        {3e9f, 2147483647}, {-3e9f, -2147483647 - 1}, {-0.4f, 0}};
  for (const Case& c : cases) EXPECT_EQ(nearest_int(c.value), c.want) << c.value;
}

TEST(GlyphSetCache, BuildsOncePerPrefix) {
  GlyphSetCache cache;
  int builds = 0;
  // Counts calls so the test can show that the second digit lookup is served from the map.
  auto build = [&]() -> Result<std::shared_ptr<const GlyphSet>> {
    ++builds;
    return std::make_shared<const GlyphSet>();
  };
  auto a = cache.find_or_build("digit", build);
  auto b = cache.find_or_build("digit", build);
  auto c = cache.find_or_build("small", build);
  ASSERT_TRUE(a.ok() && b.ok() && c.ok());
  // The shared pointers are compared, so equal means the same stored set.
  EXPECT_EQ(*a, *b);
  EXPECT_NE(*a, *c);
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(cache.size(), 2u);

  // A failed build is not kept: the next renderer of the prefix tries again.
  auto failed = cache.find_or_build("ampm", [] { return Result<std::shared_ptr<const GlyphSet>>(fail("no")); });
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message, "no");
  EXPECT_EQ(cache.size(), 2u);

  // A build that ends by an exception leaves the cache unusable.
  EXPECT_THROW((void)cache.find_or_build(
                   "moon", []() -> Result<std::shared_ptr<const GlyphSet>> { throw std::bad_alloc(); }),
               std::bad_alloc);
  auto poisoned = cache.find_or_build("digit", build);
  ASSERT_FALSE(poisoned.ok());
  EXPECT_EQ(poisoned.error().message, "Glyph set cache is poisoned");
}

}  // namespace
}  // namespace quorvella
