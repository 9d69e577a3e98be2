#include "renderer/svg/batch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "renderer/svg/element/badge.h"
#include "renderer/svg/element/glyph.h"
#include "renderer/svg/element/rotate.h"
#include "renderer/svg/element/sprite.h"
#include "tests/support/captured_log.h"
#include "tests/support/element_gpu.h"

namespace quorvella {
namespace {

using std::chrono::milliseconds;
using testing::ElementsAre;

// One element of each kind in a 200 x 100 drawing: a sprite of three red
// frames, a green hand turning about a pin, and a glyph of two frames that
// fades in 100 ms.
const std::string kKindsFace = R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">
  <g id="film_0" fill="#ff0000"><rect x="10" y="60" width="20" height="30"/></g>
  <g id="film_1" fill="#ff0000"><rect x="40" y="60" width="20" height="30"/></g>
  <g id="film_2" fill="#ff0000"><rect x="70" y="60" width="20" height="30"/></g>
  <g id="hand"><rect x="148" y="5" width="4" height="25" fill="#00ff00"/></g>
  <circle id="pin" cx="150" cy="30" r="1"/>
  <circle id="at" cx="50" cy="25" r="1"/>
  <g id="d_0" fill="#0000ff"><rect x="0" y="200" width="10" height="30"/></g>
  <g id="d_1" fill="#0000ff"><rect x="20" y="200" width="30" height="20"/></g>
  <metadata><quorvella>
    <sprite id="film" value="$second % 3" glyphs="film"/>
    <rotate id="hand" value="$minute * 6" pivot="pin"/>
    <sprite id="digit" value="$hour % 2" glyphs="d" at="at" fade="100"/>
  </quorvella></metadata>
</svg>)";

class BatchTest : public ElementGpuTest {};

TEST_F(BatchTest, BuiltinFaceSharesOneSetPerPrefix) {
  start(640, 360);
  const PreparedFace face = builtin_face();
  size_for(face.text, {640, 360}, 0.9f);
  std::optional<Result<ElementRenderers>> prepared;
  std::vector<std::string> lines;
  {
    CapturedLog log("quorvella_core::renderer::svg::renderer=debug");
    prepared = prepare_on_worker(face.text, face.metadata.elements);
    lines = log.messages();
  }
  Result<ElementRenderers>& first = *prepared;
  ASSERT_TRUE(first.ok()) << first.error().message;
  ASSERT_EQ(first->size(), 8u);
  EXPECT_NE(dynamic_cast<BadgeRenderer*>(first->back().get()), nullptr);

  // In the order of the specs, each created then prepared.
  ASSERT_EQ(lines.size(), 14u);
  for (std::size_t i = 0; i < 7; ++i) {
    const std::string& id = face.metadata.elements[i].id;
    EXPECT_EQ(lines[2 * i], fmt::format("  Creating renderer for element '{}'", id));
    // std::regex: GoogleTest's own on Windows knows no classes, groups or alternatives.
    EXPECT_TRUE(std::regex_match(lines[2 * i + 1],
                                 std::regex(fmt::format("  Element '{}' prepared in [0-9.]+(s|ms|µs|ns)", id))))
        << lines[2 * i + 1];
  }

  auto sets = [](const ElementRenderers& renderers) {
    std::vector<const GlyphSet*> sets;
    for (std::size_t i = 0; i < 7; ++i) sets.push_back(dynamic_cast<GlyphRenderer&>(*renderers[i]).glyph_set().get());
    return sets;
  };
  const std::vector<const GlyphSet*> a = sets(*first);
  // Hours and minutes from the large digits, seconds from the small ones, the letter its own.
  EXPECT_THAT(a, ElementsAre(a[0], a[0], a[0], a[0], a[4], a[4], a[6]));
  EXPECT_NE(a[0], a[4]);
  EXPECT_NE(a[4], a[6]);
  EXPECT_EQ(a[0]->images.size(), 10u);
  EXPECT_EQ(a[0]->pairs.size(), 100u);
  EXPECT_EQ(a[6]->images.size(), 2u);

  // Another batch makes sets of its own.
  Result<ElementRenderers> second = prepare_on_worker(face.text, face.metadata.elements);
  ASSERT_TRUE(second.ok()) << second.error().message;
  const std::vector<const GlyphSet*> b = sets(*second);
  EXPECT_THAT(b, ElementsAre(b[0], b[0], b[0], b[0], b[4], b[4], b[6]));
  for (std::size_t i = 0; i < 7; ++i) EXPECT_NE(a[i], b[i]) << i;
}

TEST_F(BatchTest, OutcomesOfABatch) {
  start(64, 64);
  const PreparedFace face = prepare_face(kKindsFace, {});
  size_for(face.text, {64, 64}, 1.0f);
  std::vector<ElementSpec> five = face.metadata.elements;
  ElementSpec missing = five[0];
  missing.id = "nothing";
  missing.action.sprite()->frames = "nothing";
  five.insert(five.begin() + 2, missing);
  five.push_back(five[0]);
  ASSERT_EQ(five.size(), 5u);

  struct Case {
    std::string_view name;
    std::string text;
    std::vector<ElementSpec> specs;
    std::size_t renderers;  // 0: the batch fails with `error`
    std::string error;
  };
  const Case cases[] = {
      {"one of each kind", face.text, face.metadata.elements, 4, ""},
      {"no elements: the badge alone", face.text, {}, 1, ""},
      {"the third of five fails: nothing is kept", face.text, five, 0,
       "no frames nothing_0, nothing_1 and on in the drawing"},
      {"a text that is no SVG", "<svg", face.metadata.elements, 0, "Failed to parse SVG: "},
  };
  for (const Case& c : cases) {
    Result<ElementRenderers> renderers = create_element_renderers(batch(c.text), c.specs);
    if (c.renderers == 0) {
      ASSERT_FALSE(renderers.ok()) << c.name;
      EXPECT_THAT(renderers.error().message, testing::StartsWith(c.error)) << c.name;
      continue;
    }
    ASSERT_TRUE(renderers.ok()) << c.name << ": " << renderers.error().message;
    ASSERT_EQ(renderers->size(), c.renderers) << c.name;
    EXPECT_NE(dynamic_cast<BadgeRenderer*>(renderers->back().get()), nullptr) << c.name;
  }
}

// The built-in face with a digit or a marker taken out.
TEST_F(BatchTest, BuiltinFaceWithoutADigitOrAMarker) {
  start(64, 64);
  auto without = [](std::string_view id) {
    std::string text(BUILTIN_FACE_SVG);
    const std::string written = fmt::format("id=\"{}\"", id);
    const std::size_t at = text.find(written);
    QV_ASSERT(at != std::string::npos, "the built-in face has the id");
    return text.replace(at, written.size(), "id=\"gone\"");
  };
  // Frames are checked as the renderers are prepared.
  PreparedFace face = prepare_face(without("digit_4"), {});
  size_for(face.text, {64, 64}, 0.9f);
  Result<ElementRenderers> renderers = create_element_renderers(batch(face.text), face.metadata.elements);
  ASSERT_FALSE(renderers.ok());
  EXPECT_EQ(renderers.error().message, "frame digit_4 is missing: frames are numbered from 0 without gaps");
  // Markers as the face is read; a spec whose marker was never resolved makes no renderer.
  Result<FaceMetadata> metadata = parse_metadata(without("minute_ones_at"), {});
  ASSERT_FALSE(metadata.ok());
  EXPECT_EQ(metadata.error().message, "Marker 'minute_ones_at' of element 'minute_ones' not found");
  PreparedFace whole = builtin_face();
  whole.metadata.elements[3].action.sprite()->glyphs->position.reset();
  renderers = create_element_renderers(batch(whole.text), whole.metadata.elements);
  ASSERT_FALSE(renderers.ok());
  EXPECT_EQ(renderers.error().message, "Marker 'minute_ones_at' of element 'minute_ones' was not resolved");
}

// What each kind draws lies inside its footprint, and its revision moves
// exactly when what it shows may change.
TEST_F(BatchTest, FootprintsAndRevisions) {
  start(400, 300);
  const PreparedFace face = prepare_face(kKindsFace, {});
  size_for(face.text, {400, 300}, 0.9f);
  Result<ElementRenderers> prepared = prepare_on_worker(face.text, face.metadata.elements);
  ASSERT_TRUE(prepared.ok()) << prepared.error().message;
  ElementRenderers& renderers = *prepared;
  ASSERT_EQ(renderers.size(), 4u);
  ASSERT_NE(dynamic_cast<SpriteRenderer*>(renderers[0].get()), nullptr);
  ASSERT_NE(dynamic_cast<RotateRenderer*>(renderers[1].get()), nullptr);
  auto& glyph = dynamic_cast<GlyphRenderer&>(*renderers[2]);

  auto revisions = [&] {
    std::vector<std::uint64_t> all;
    for (const auto& renderer : renderers) all.push_back(renderer->revision());
    return all;
  };
  struct Step {
    std::string_view name;
    int advance_ms;
    TimeOfDay time;
    bool changed[4];  // sprite, rotate, glyph, badge
  };
  const Step steps[] = {
      {"the first frame", 0, {0, 1, 0, 0}, {false, true, true, false}},
      {"nothing new", 0, {0, 1, 0, 0}, {false, false, false, false}},
      {"a new frame and angle", 0, {0, 2, 1, 0}, {true, true, false, false}},
      {"a new digit starts a fade", 0, {1, 2, 1, 0}, {false, false, true, false}},
      {"the fade goes on", 50, {1, 2, 1, 0}, {false, false, true, false}},
      {"the fade ends", 50, {1, 2, 1, 0}, {false, false, true, false}},
      {"the digit stands", 50, {1, 2, 1, 0}, {false, false, false, false}},
  };
  for (const Step& step : steps) {
    clock_.advance(milliseconds(step.advance_ms));
    const std::vector<std::uint64_t> before = revisions();
    clock_frame(renderers, step.time);
    const std::vector<std::uint64_t> after = revisions();
    for (std::size_t r = 0; r < 4; ++r) {
      EXPECT_EQ(after[r] != before[r], step.changed[r]) << step.name << ", renderer " << r;
      // Drawn alone, each renderer stays inside its footprint.
      const std::optional<WindowRect> footprint = renderers[r]->footprint();
      ASSERT_TRUE(footprint.has_value()) << step.name << ", renderer " << r;
      const std::optional<WindowRect> drawn = lit_box(frame(clock_pass({renderers[r].get()}, step.time)));
      ASSERT_TRUE(drawn.has_value()) << step.name << ", renderer " << r;
      EXPECT_EQ(drawn->cover(*footprint), *footprint) << step.name << ", renderer " << r;
    }
  }
  // The glyph's footprint is its quad, or both quads while it fades; the
  // sprite draws over its frame's part of the layer rectangle, the hand over
  // all of it.
  EXPECT_EQ(glyph.footprint(), glyph.quads()[1]);
  EXPECT_NE(glyph.quads()[0], glyph.quads()[1]);
  const WindowRect layer = layer_rect(layer_, window_);
  EXPECT_EQ(layer.cover(*renderers[0]->footprint()), layer);
  EXPECT_NE(renderers[0]->footprint(), layer);
  EXPECT_EQ(renderers[1]->footprint(), layer_rect(layer_, window_));
  EXPECT_EQ(renderers[3]->footprint(), badge_rect(804, 112, window_, target_.height));

  // A new preparation is a new revision for every kind.
  const std::vector<std::uint64_t> before = revisions();
  for (auto& renderer : renderers) ASSERT_TRUE(prepare_alone(*renderer, face.text).ok());
  const std::vector<std::uint64_t> after = revisions();
  for (std::size_t r = 0; r < 4; ++r) EXPECT_NE(after[r], before[r]) << r;
  // The shown digit stays: drawn at once, without a fade.
  EXPECT_EQ(glyph.shown_digit(), 1u);
  EXPECT_EQ(glyph.footprint(), glyph.quads()[1]);
}

}  // namespace
}  // namespace quorvella
