/*
 * Checks the layer functions one at a time: box arithmetic, fitting, rasterisation, the background
 * fallback and the cutting of a small hand-made face. Small helpers build inline SVG drawings and
 * element specs, read single pixels from premultiplied pixmaps, and list the ids left in each
 * layer text. Table cases carry their expected sizes or id lists, so a changed rounding or cutting
 * rule shows up as a named mismatch. A final test runs run_pipeline over the built-in face for
 * four settings and times, then checks the style, layers, sizes and colon pixels.
 */
#include "renderer/svg/layers.h"

#include <array>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builtin_face.h"
#include "metadata/style.h"
#include "svg/bounds.h"
#include "svg/recolor.h"
#include "tests/support/captured_log.h"

namespace quorvella {
namespace {

// The width and height attributes fix the drawing's size, and body goes inside the root element
// unchanged.
std::string drawing(int width, int height, std::string_view body = "") {
  return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="{}" height="{}">{}</svg>)", width, height, body);
}

// The premultiplied RGBA bytes of one pixel.
std::array<std::uint8_t, 4> pixel(const Pixmap& pixmap, std::uint32_t x, std::uint32_t y) {
  // Rows are taken as width x 4 bytes with no padding. For example, pixel (5, 10) of a 60-wide
  // pixmap starts at (10 x 60 + 5) x 4 = 2420.
  const std::size_t at = (std::size_t(y) * pixmap.width + x) * 4;
  return {pixmap.data[at], pixmap.data[at + 1], pixmap.data[at + 2], pixmap.data[at + 3]};
}

TEST(LayerSize, Boxes) {
  struct Case {
    std::uint32_t width, height;
    float fraction;
    PixelSize target, preview;
  };
  // 1920 x 1080 at 0.9 gives 1728 x 972, and a third of that is 576 x 324. 800 x 600 at 0.1 gives
  // 80 x 60, whose thirds 26.67 and 20 are cut to 26 x 20.
  const Case cases[] = {
      {1920, 1080, 0.9f, {1728, 972}, {576, 324}},
      {1920, 1080, 1.0f, {1920, 1080}, {640, 360}},
      // Halves away from zero; at least 1 a side, also for the preview.
      {5, 3, 0.5f, {3, 2}, {1, 1}},
      {1, 1, 0.1f, {1, 1}, {1, 1}},
      {800, 600, 0.1f, {80, 60}, {26, 20}},
  };
  for (const Case& c : cases) {
    const PixelSize target = target_box(c.width, c.height, c.fraction);
    EXPECT_EQ(target, c.target) << c.width << "x" << c.height << " at " << c.fraction;
    EXPECT_EQ(preview_box(target), c.preview) << c.width << "x" << c.height << " at " << c.fraction;
  }
}

TEST(LayerSize, FitIntoTheBox) {
  struct Case {
    std::string text;
    std::uint32_t box_width, box_height;
    PixelSize size;
  };
  // 300 x 100 into a 540 x 540 box scales by 1.8 to 540 x 180, and into a 10 x 1 box by 0.01 to 3
  // x 1. The drawing with no width or height takes the viewBox's 842 x 280: 1728 / 842 ≈ 2.052, so
  // the height is 280 x 2.052 ≈ 574.6, cut to 574.
  const Case cases[] = {
      {drawing(300, 100), 540, 540, {540, 180}},
      {drawing(300, 100), 10, 1, {3, 1}},
      // Cut toward zero, no side raised to 1.
      {drawing(300, 100), 2, 100, {2, 0}},
      {drawing(100, 300), 1728, 972, {324, 972}},
      {R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-30 -30 842 280"/>)", 1728, 972, {1728, 574}},
  };
  for (const Case& c : cases) {
    // Layer 1 is absent, which shows that only layer 0 is read.
    Result<PixelSize> size = fit_layer_size(LayerTexts{c.text, std::nullopt}, c.box_width, c.box_height);
    ASSERT_TRUE(size.ok()) << size.error().message;
    EXPECT_EQ(*size, c.size) << c.text << " into " << c.box_width << "x" << c.box_height;
  }
  // An unterminated tag fails parsing, and the error keeps fit_layer_size's prefix.
  Result<PixelSize> broken = fit_layer_size(LayerTexts{"<svg"}, 10, 10);
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().message.starts_with("Failed to parse SVG: ")) << broken.error().message;
}

TEST(LayerPixmaps, OnePerPresentText) {
  // These 30 x 10 drawings fitted into 60 x 60 scale by 2 to 60 x 20. The red square then covers x
  // 0 to 20 and the blue one x 40 to 60.
  const std::string red = drawing(30, 10, R"(<rect width="10" height="10" fill="#ff0000"/>)");
  const std::string blue = drawing(30, 10, R"(<rect x="20" width="10" height="10" fill="#0000ff"/>)");
  // The absent texts at 1 and 3 must come back as empty slots, so the indexes stay aligned.
  Result<LayerPixmaps> pixmaps = rasterize_layers(LayerTexts{red, std::nullopt, blue, std::nullopt}, 60, 60);
  ASSERT_TRUE(pixmaps.ok()) << pixmaps.error().message;
  ASSERT_EQ(pixmaps->size(), 4u);
  EXPECT_FALSE((*pixmaps)[1].has_value());
  EXPECT_FALSE((*pixmaps)[3].has_value());
  ASSERT_TRUE((*pixmaps)[0].has_value());
  ASSERT_TRUE((*pixmaps)[2].has_value());
  const Pixmap& bottom = *(*pixmaps)[0];
  const Pixmap& top = *(*pixmaps)[2];
  EXPECT_EQ(bottom.width, 60u);
  EXPECT_EQ(bottom.height, 20u);
  // An opaque pixel reads the same premultiplied or not, so the full colour with alpha 255 is
  // expected.
  EXPECT_EQ(pixel(bottom, 5, 10), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(bottom, 50, 10)[3], 0);
  EXPECT_EQ(pixel(top, 50, 10), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(top, 5, 10)[3], 0);
}

TEST(LayerPixmaps, FirstFailureFailsTheCall) {
  // Layer 0 would rasterise on its own, but the unclosed group in layer 1 still fails the whole
  // call.
  Result<LayerPixmaps> pixmaps = rasterize_layers(LayerTexts{drawing(10, 10), "<svg><g>"}, 10, 10);
  ASSERT_FALSE(pixmaps.ok());
  EXPECT_TRUE(pixmaps.error().message.starts_with("Failed to parse SVG: ")) << pixmaps.error().message;
}

TEST(Layers, BackgroundOnly) {
  // Three anchors give four entries: the text as layer 0 and the rest absent. No anchors give the
  // text alone.
  const LayerAnchor anchors[] = {{false, "a"}, {true, "digit"}, {false, "b"}};
  EXPECT_EQ(background_only_layers("<svg/>", anchors),
            (LayerTexts{"<svg/>", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(background_only_layers("<svg/>", {}), (LayerTexts{"<svg/>"}));
}

ValueExpression zero() {
  // The value formula plays no part in cutting, so any constant that compiles will do.
  Result<ValueExpression> formula = ValueExpression::compile("0", {});
  QV_ASSERT(formula.ok(), "0 compiles");
  return std::move(formula).value();
}

ElementSpec rotate(std::string id, std::optional<std::string> pivot) {
  // When given, the pivot id is among the names build_layers cuts out; the no-pivot case below
  // leaves the pin circle drawn.
  return {std::move(id), ElementAction{Rotate{zero(), std::nullopt, std::move(pivot)}}};
}
ElementSpec sprite(std::string id, std::string frames, std::optional<std::string> marker = std::nullopt) {
  std::optional<GlyphPlacement> glyphs;
  // Only a sprite with a marker gets glyphs, and that marker then becomes its anchor.
  if (marker) glyphs = GlyphPlacement{frames, *marker, std::nullopt, std::nullopt};
  return {std::move(id), ElementAction{Sprite{zero(), std::move(frames), std::move(glyphs)}}};
}

// The ids written in each layer, absent layers as "-".
std::vector<std::string> layer_ids(const LayerTexts& layers) {
  // The leading space stops the pattern from matching a longer attribute name that ends in id. A
  // present layer with no ids gives an empty string.
  static const std::regex kId{R"~( id="([^"]*)")~"};
  std::vector<std::string> result;
  for (const std::optional<std::string>& layer : layers) {
    if (!layer) {
      result.push_back("-");
      continue;
    }
    std::string ids;
    for (std::sregex_iterator it(layer->begin(), layer->end(), kId), end; it != end; ++it) {
      if (!ids.empty()) ids += ' ';
      ids += (*it)[1].str();
    }
    result.push_back(ids);
  }
  return result;
}

// In drawing order: a background, a turning hand with its pivot, a path, the
// marker of a glyph sprite, a rect, the frames of a sprite drawn in place, a
// rect, the glyph frames and one more group.
const std::string kClockFace = drawing(
    100, 100,
    R"~(<defs><rect id="def"/></defs><rect id="bg"/><g id="hand"><path id="needle"/></g><circle id="pin"/>)~"
    R"~(<path id="between"/><circle id="at"/><rect id="above"/>)~"
    R"~(<g id="frame_0"><rect/></g><g id="frame_1"><rect/></g><rect id="top"/>)~"
    R"~(<g id="glyphs"><g id="digit_0"><rect/></g><g id="digit_1"><rect/></g></g><g id="extra"><rect id="inner"/></g>)~");

TEST(Layers, CutAroundTheShownElements) {
  // The anchors are the hand, the marker "at" and the frames prefix "frame", which give four gaps
  // when all three are shown.
  const std::vector<ElementSpec> elements{rotate("hand", "pin"), sprite("ones", "digit", "at"),
                                          sprite("film", "frame")};
  struct Case {
    std::string_view name;
    std::vector<ElementSpec> elements;
    std::vector<std::string> hidden;
    std::vector<std::string> layers;
  };
  // The defs and the enclosing glyphs and extra groups recur in every layer, while a leaf id
  // appears only in the gap that draws it. Needle, pin and the digit_ and frame_ groups never
  // appear, because they are cut out. Hiding "between" leaves the second gap empty, and it comes
  // back absent rather than as an empty text. Hiding the hand merges its gap into the first one,
  // but hand and pin stay cut.
  const Case cases[] = {
      {"every element shown: one layer per gap",
       elements,
       {},
       {"def bg glyphs extra", "def between glyphs extra", "def above glyphs extra", "def top glyphs extra inner"}},
      {"a hidden group is in no layer",
       elements,
       {"extra", "between"},
       {"def bg glyphs", "-", "def above glyphs", "def top glyphs"}},
      {"a hidden element has no gap, its group and marker are still cut out",
       elements,
       {"hand"},
       {"def bg between glyphs extra", "def above glyphs extra", "def top glyphs extra inner"}},
      {"every element hidden: one layer without any of their parts",
       elements,
       {"hand", "ones", "film"},
       {"def bg between above top glyphs extra inner"}},
      {"a rotate without pivot: the circle is drawn; groups stay in every layer, emptied",
       {rotate("hand", std::nullopt)},
       {},
       {"def bg frame_0 frame_1 glyphs digit_0 digit_1 extra",
        "def pin between at above frame_0 frame_1 top glyphs digit_0 digit_1 extra inner"}},
      {"no elements: one layer, the face without its hidden groups",
       {},
       {"extra"},
       {"def bg hand needle pin between at above frame_0 frame_1 top glyphs digit_0 digit_1"}},
  };
  // Each case cuts the same face, so only the elements and the hidden ids differ.
  for (const Case& c : cases) EXPECT_EQ(layer_ids(build_layers(kClockFace, c.elements, c.hidden)), c.layers) << c.name;
}

TEST(Layers, FallBackToTheBackground) {
  // The unclosed group makes the splitter fail. Since film is hidden, only hand and at are
  // anchors, which gives three entries.
  const std::string broken = "<svg><g id=\"hand\">";
  const std::vector<ElementSpec> elements{rotate("hand", "pin"), sprite("ones", "digit", "at"),
                                          sprite("film", "frame")};
  CapturedLog log("warn");
  const LayerTexts layers = build_layers(broken, elements, std::vector<std::string>{"film"});
  const std::vector<std::string> warnings = log.messages();
  EXPECT_EQ(layers, (LayerTexts{broken, std::nullopt, std::nullopt}));
  ASSERT_EQ(warnings.size(), 1u);
  // The single warning must carry the splitter's parse error after the fixed prefix.
  EXPECT_TRUE(warnings[0].starts_with("Clock elements stay in the background: Failed to parse SVG: ")) << warnings[0];
}

// The built-in face from face text and settings to layer pixmaps, as the
// renderer does it for one time of day.
struct Pipeline {
  FaceMetadata metadata;
  FaceStyle style;
  // The size fraction at that time of day, or 0.9 when the face gives none.
  float size = 0;
  std::string recolored;
  LayerTexts layers;
  PixelSize layer_size;
  LayerPixmaps full;
  LayerPixmaps preview;
};

// Runs the steps in the order each one needs: bounds before recolouring, rule values before the
// style, and layers before fitting. Any failure stops the run through QV_ASSERT.
Pipeline run_pipeline(const OptionMap& settings, TimeOfDay time, std::uint32_t window_width,
                      std::uint32_t window_height) {
  Pipeline run;
  Result<FaceMetadata> metadata = parse_metadata(BUILTIN_FACE_SVG, settings);
  QV_ASSERT(metadata.ok(), "the built-in face parses");
  run.metadata = std::move(metadata).value();
  std::string text(BUILTIN_FACE_SVG);
  // Bounds are applied only when the metadata has them, unlike the benchmark's bound_face.
  if (run.metadata.bounds) {
    Result<std::string> bounded = bounds::apply_view_box(text, *run.metadata.bounds);
    QV_ASSERT(bounded.ok(), "the built-in face takes its bounds");
    text = std::move(bounded).value();
  }
  RuleValues values;
  for (const StyleRule& rule : run.metadata.rules) values.push_back(rule_value_at(rule, time));
  run.size = size_at(run.metadata, time).value_or(0.9f);
  run.style = build_style(run.metadata, values);
  Result<std::string> recolored = recolor_svg(text, run.style.paints);
  QV_ASSERT(recolored.ok(), "the built-in face recolours");
  run.recolored = std::move(recolored).value();
  run.layers = build_layers(run.recolored, run.metadata.elements, run.style.hidden);
  // The box is sized by the fraction taken from the face, not by the settings directly.
  const PixelSize target = target_box(window_width, window_height, run.size);
  const PixelSize preview = preview_box(target);
  Result<PixelSize> layer_size = fit_layer_size(run.layers, target.width, target.height);
  QV_ASSERT(layer_size.ok(), "the layers fit");
  run.layer_size = *layer_size;
  Result<LayerPixmaps> full = rasterize_layers(run.layers, target.width, target.height);
  // Both sizes rasterise the same layer texts.
  Result<LayerPixmaps> small = rasterize_layers(run.layers, preview.width, preview.height);
  QV_ASSERT(full.ok() && small.ok(), "the layers rasterise");
  run.full = std::move(full).value();
  run.preview = std::move(small).value();
  return run;
}

TEST(BuiltinFacePipeline, StyleAndLayersAtTimesOfDay) {
  struct Case {
    std::string_view name;
    TimeFormat format;
    bool seconds;
    Rgb color;
    TimeOfDay time;
    std::vector<std::string> hidden;
    std::vector<std::string> shown;
    PixelSize layer_size;  // 842 x 280 with the seconds, 670 x 280 without, into 1728 x 972
    PixelSize preview;     // into 576 x 324
  };
  const std::vector<std::string> all{"hour_tens",   "hour_ones",   "minute_tens", "minute_ones",
                                     "second_tens", "second_ones", "ampm"};
  // With seconds the drawing is 842 x 280: 1728 / 842 ≈ 2.052 gives 1728 x 574, and 576 / 842 x
  // 280 ≈ 191.5 gives 191. Without seconds it is 670 x 280: 1728 / 670 ≈ 2.579 gives 722, and 576
  // / 670 x 280 ≈ 240.7 gives 240.
  const Case cases[] = {
      {"24-hour with seconds",
       TimeFormat::Hours24,
       true,
       {230, 244, 255},
       {13, 45, 7, 250},
       {"ampm"},
       {"hour_tens", "hour_ones", "minute_tens", "minute_ones", "second_tens", "second_ones"},
       {1728, 574},
       {576, 191}},
      {"12-hour without seconds, orange digits",
       TimeFormat::Hours12,
       false,
       {255, 128, 0},
       {21, 5, 0, 0},
       {"second_tens", "second_ones", "ampm"},
       {"hour_tens", "hour_ones", "minute_tens", "minute_ones"},
       {1728, 722},
       {576, 240}},
      {"24-hour without seconds, green digits",
       TimeFormat::Hours24,
       false,
       {0, 200, 80},
       {0, 0, 59, 999},
       {"second_tens", "second_ones", "ampm", "ampm"},  // both show rules hide the letter
       {"hour_tens", "hour_ones", "minute_tens", "minute_ones"},
       {1728, 722},
       {576, 240}},
      {"12-hour with seconds, red digits",
       TimeFormat::Hours12,
       true,
       {255, 0, 0},
       {9, 30, 30, 500},
       {},
       all,
       {1728, 574},
       {576, 191}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OptionMap settings{{"backgroundcolor", Rgb{0, 0, 0}},
                             {"seconds", c.seconds},
                             {"timeformat", c.format},
                             {"color", c.color},
                             {"size", std::int32_t{90}}};
    const Pipeline run = run_pipeline(settings, c.time, 1920, 1080);
    // All seven elements are parsed whatever the settings, and hiding happens only in the style.
    ASSERT_EQ(run.metadata.elements.size(), all.size());
    EXPECT_EQ(run.size, 0.9f);
    EXPECT_EQ(run.style.hidden, c.hidden);
    std::vector<std::string> shown;
    // The shown list keeps the metadata's order, which the expected lists follow.
    for (const ElementSpec& spec : remove_elements_by_id(run.metadata.elements, run.style.hidden))
      shown.push_back(spec.id);
    EXPECT_EQ(shown, c.shown);

    // One layer per gap around the shown elements; only the bottom one draws
    // anything: the colon. Markers and glyph frames are in no layer.
    ASSERT_EQ(run.layers.size(), c.shown.size() + 1);
    ASSERT_TRUE(run.layers[0].has_value());
    for (std::size_t k = 1; k < run.layers.size(); ++k) EXPECT_FALSE(run.layers[k].has_value()) << k;
    EXPECT_NE(run.layers[0]->find("id=\"colon\""), std::string::npos);
    // Each of these ids belongs to the parts cut out of layer 0.
    for (std::string_view cut : {"id=\"hour_tens_at\"", "id=\"digit_0\"", "id=\"small_9\"", "id=\"ampm_1\""}) {
      EXPECT_EQ(run.layers[0]->find(cut), std::string::npos) << cut;
    }
    // The glyph frames carry the colour for the element renderers.
    const std::string color = format_color(c.color);
    for (std::string_view glyph : {"digit_8", "small_0", "ampm_1"}) {
      // The colour is checked in the recoloured text, because the glyph frames stay there while
      // the layers lose them.
      EXPECT_NE(run.recolored.find(fmt::format("id=\"{}\" fill=\"{}\"", glyph, color)), std::string::npos) << glyph;
    }

    EXPECT_EQ(run.layer_size, c.layer_size);
    ASSERT_EQ(run.full.size(), run.layers.size());
    ASSERT_EQ(run.preview.size(), run.layers.size());
    const Pixmap& full = *run.full[0];
    const Pixmap& preview = *run.preview[0];
    EXPECT_EQ((PixelSize{full.width, full.height}), c.layer_size);
    EXPECT_EQ((PixelSize{preview.width, preview.height}), c.preview);

    // The colon's upper dot (308.5, 60 in the viewBox, 30 more in drawing
    // coordinates) in the chosen colour; the hour's marker is not drawn.
    const std::array<std::uint8_t, 4> colon{c.color.r, c.color.g, c.color.b, 255};
    for (const Pixmap* pixmap : {&full, &preview}) {
      // The scale is the pixmap width over the drawing width, and each point shifts by 30 for the
      // viewBox origin before truncation. For example, the full size with seconds puts (308.5 +
      // 30) x 1728 / 842 ≈ 694.7 at column 694.
      const float scale = static_cast<float>(pixmap->width) / (c.seconds ? 842.0f : 670.0f);
      auto at = [&](float x, float y) {
        return pixel(*pixmap, static_cast<std::uint32_t>((x + 30) * scale),
                     static_cast<std::uint32_t>((y + 30) * scale));
      };
      EXPECT_EQ(at(308.5f, 60), colon) << pixmap->width;
      EXPECT_EQ(at(301.5f, 160), colon) << pixmap->width;
      // Both points must be transparent in the full pixmap and in the preview.
      EXPECT_EQ(at(60, 110)[3], 0) << pixmap->width;
      EXPECT_EQ(at(200, 60)[3], 0) << pixmap->width;
    }
  }
}

}  // namespace
}  // namespace quorvella
