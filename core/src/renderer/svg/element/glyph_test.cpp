#include "renderer/svg/element/glyph.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/support/element_gpu.h"
#include "tests/support/zemarot.h"

namespace quorvella {
namespace {

using std::chrono::milliseconds;

TEST(GlyphQuadPositions, CentredOnTheMarker) {
  GlyphSet set;
  set.scale = 2;
  set.offset_x = 10;
  set.offset_y = 20;
  set.middle = 49;
  // A glyph and a narrower one of the same set, each with its own origin.
  set.images.push_back({{90, 31, 106, 70}, {88, 30}, 40, 90, {}});
  set.images.push_back({{96, 35, 100, 70}, {94, 34}, 12, 80, {}});
  const std::vector<GlyphQuad> quads = glyph_quad_positions(set, {100, 50});
  ASSERT_EQ(quads.size(), 2u);
  // x = (-98 + 100 + 88) * 2 + 10, y = (50 - 49 + 30) * 2 + 20; the pixmap's size.
  EXPECT_EQ(quads[0], (GlyphQuad{190, 82, 40, 90}));
  // Visible pixels centred on the same x; the top lower by its origin's difference, scaled.
  EXPECT_EQ(quads[1], (GlyphQuad{202, 90, 12, 80}));
  EXPECT_FLOAT_EQ(float(quads[0].x) + (98 - 88) * 2, float(quads[1].x) + (98 - 94) * 2);

  set.scale = std::nanf("");
  EXPECT_EQ(glyph_quad_positions(set, {100, 50})[0], (GlyphQuad{0, 0, 40, 90}));
  set.scale = 1e30f;
  EXPECT_EQ(glyph_quad_positions(set, {100, 50})[0], (GlyphQuad{2147483647, 2147483647, 40, 90}));
}

using namespace zemarot;

class GlyphTest : public ElementGpuTest {
 protected:
  // The built-in face's renderers in a window of 1280 x 720 at its size of 90 %.
  void prepare_builtin() {
    start(1280, 720);
    face_ = builtin_face();
    size_for(face_.text, {1280, 720}, 0.9f);
    Result<ElementRenderers> renderers = prepare_on_worker(face_.text, face_.metadata.elements);
    ASSERT_TRUE(renderers.ok()) << renderers.error().message;
    renderers_ = std::move(renderers).value();
    ASSERT_EQ(renderers_.size(), std::size(kPlaces) + 1);
  }

  // The pixel at bar `bar` of the glyph at the place.
  Rgba at_bar(const gpu::Image& image, const Place& place, const Bar& bar) const {
    const std::optional<DrawingPoint> marker = marker_of(face_.metadata, place.id);
    QV_ASSERT(marker.has_value(), "the built-in face has the place");
    const auto [x, y] = to_window(bar_point(*marker, place, bar));
    return image.at(std::uint32_t(x), std::uint32_t(y));
  }

  PreparedFace face_;
  ElementRenderers renderers_;
};

// Every digit 0 to 9 at every place, from its set, lighting exactly its
// bars; the others stay faintly lit.
TEST_F(GlyphTest, DigitsLightTheirBars) {
  ASSERT_NO_FATAL_FAILURE(prepare_builtin());
  for (std::uint32_t d = 0; d <= 9; ++d) {
    const TimeOfDay time{d + 10 * (d % 3 == 2 ? 1 : 0), (d % 6) * 10 + d, ((d + 3) % 6) * 10 + d, 0};
    clock_frame(renderers_, time);  // the digits change: they start to fade
    clock_.advance(milliseconds(200));
    const gpu::Image image = clock_frame(renderers_, time);
    for (const auto& renderer : renderers_) EXPECT_FALSE(renderer->is_animating());
    const std::uint32_t shown[] = {time.hour / 10, time.hour % 10,   time.minute / 10, time.minute % 10,
                                   time.second / 10, time.second % 10, time.hour / 12};
    for (std::size_t p = 0; p < std::size(kPlaces); ++p) {
      for (std::size_t b = 0; b < std::size(kBars); ++b) {
        EXPECT_TRUE(near(at_bar(image, kPlaces[p], kBars[b]), lit(p, b, shown[p]) ? kLit : kFaint, 3))
            << kPlaces[p].id << " showing " << shown[p] << ", bar " << b;
      }
    }
  }
}

// A glyph stands on whole pixels at its pixmap's size, so its texture
// samples nearest: every frame of every set draws on its quad as the same
// frame sampled linearly does, byte for byte.
TEST_F(GlyphTest, GlyphsDrawAsLinearSamplingWould) {
  ASSERT_NO_FATAL_FAILURE(prepare_builtin());
  const Result<SvgTree> tree = load_svg_tree(face_.text);
  ASSERT_TRUE(tree.ok());
  auto drawn = [&](const GpuTexture& texture, const GlyphQuad& quad) {
    const Quad corners = window_rect_quad(quad, window_.width, window_.height);
    const gpu::Buffer vertices = gpu_.device.create_buffer_init(
        {.label = "Test Vertices", .contents = gpu::bytes_of(corners), .usage = gpu::BufferUsage::Vertex});
    return frame([&](gpu::CommandEncoder& encoder, const gpu::TextureView& target) {
      gpu::RenderPass pass = clear_pass(encoder, target, {0, 0, 0, 1});
      pass.set_pipeline(pipelines_->static_pipeline);
      pass.set_vertex_buffer(0, vertices);
      pass.set_index_buffer(pipelines_->index_buffer, gpu::IndexFormat::Uint16);
      pass.set_bind_group(0, texture.bind_group);
      pass.draw_indexed(6, 1, 0, 0, 0);
    });
  };
  std::vector<std::string> seen;
  for (const auto& renderer : renderers_) {
    const auto* glyphs = dynamic_cast<const GlyphRenderer*>(renderer.get());
    if (glyphs == nullptr || std::find(seen.begin(), seen.end(), glyphs->prefix()) != seen.end()) continue;
    seen.push_back(glyphs->prefix());
    const GlyphSet& set = *glyphs->glyph_set();
    Result<std::vector<CroppedElement>> frames =
        render_glyph_frames(*tree, glyphs->prefix(), set.scale, std::uint32_t(set.images.size()));
    ASSERT_TRUE(frames.ok());
    for (std::size_t i = 0; i < set.images.size(); ++i) {
      SCOPED_TRACE(fmt::format("{} {}", glyphs->prefix(), i));
      const GpuTexture linear = create_texture(gpu_.device, gpu_.queue, (*frames)[i].pixmap, "Linear");
      EXPECT_TRUE(drawn(set.images[i].texture, glyphs->quads()[i]).rgba == drawn(linear, glyphs->quads()[i]).rgba);
    }
  }
  EXPECT_EQ(seen.size(), 3u);
}

// Halfway through the 200 ms fade, a bar shows the share of each digit:
// lit in both, in one or in neither.
TEST_F(GlyphTest, FadeMixesBothDigitsAtTheirWeights) {
  ASSERT_NO_FATAL_FAILURE(prepare_builtin());
  const Place& ones = kPlaces[3];
  auto expect_mix = [&](const gpu::Image& image, char from, char to, float progress) {
    for (std::size_t b = 0; b < std::size(kBars); ++b) {
      const std::string_view lit_in = kBars[b].lit_in;
      const Rgba a = lit_in.find(from) != std::string_view::npos ? kLit : kFaint;
      const Rgba z = lit_in.find(to) != std::string_view::npos ? kLit : kFaint;
      EXPECT_TRUE(near(at_bar(image, ones, kBars[b]), mix(a, z, progress), 3))
          << from << " to " << to << " at " << progress << ", bar " << b;
    }
  };
  ElementRenderer& minute_ones = *renderers_[3];
  expect_mix(clock_frame(renderers_, {12, 33, 0, 0}), '3', '3', 0);
  EXPECT_FALSE(minute_ones.is_animating());

  expect_mix(clock_frame(renderers_, {12, 34, 0, 0}), '3', '4', 0);
  EXPECT_TRUE(minute_ones.is_animating());
  clock_.advance(milliseconds(100));
  expect_mix(clock_frame(renderers_, {12, 34, 0, 0}), '3', '4', 0.5f);

  // A change while it fades starts again from the digit it faded to.
  expect_mix(clock_frame(renderers_, {12, 35, 0, 0}), '4', '5', 0);
  clock_.advance(milliseconds(100));
  expect_mix(clock_frame(renderers_, {12, 35, 0, 0}), '4', '5', 0.5f);
  clock_.advance(milliseconds(99));
  EXPECT_TRUE(minute_ones.is_animating());
  // The first update at the fade time draws the digit plainly.
  clock_.advance(milliseconds(1));
  expect_mix(clock_frame(renderers_, {12, 35, 0, 0}), '5', '5', 0);
  EXPECT_FALSE(minute_ones.is_animating());
}

// A renderer's fade with fade times of none, 0 and 250 ms, as its
// animation flag and footprint show it: the glyph's quad while it stands,
// both quads' cover while it fades.
TEST_F(GlyphTest, FadeTiming) {
  start(320, 120);
  PreparedFace face = builtin_face();
  size_for(face.text, {320, 120}, 1.0f);
  const ElementSpec& ones = face.metadata.elements[3];
  ASSERT_EQ(ones.id, "minute_ones");
  std::vector<ElementSpec> specs;
  for (std::optional<FadeTime> fade : {std::optional<FadeTime>(), std::optional(FadeTime(0)),
                                       std::optional(FadeTime(250))}) {
    ElementSpec spec = ones;
    spec.action.sprite()->glyphs->fade = fade;
    specs.push_back(std::move(spec));
  }
  Result<ElementRenderers> renderers = prepare_on_worker(face.text, specs);
  ASSERT_TRUE(renderers.ok()) << renderers.error().message;
  struct Step {
    int advance_ms;
    std::uint32_t minute;
    bool fading[3];  // with no fade time, 0 and 250 ms
  };
  const Step steps[] = {
      {0, 3, {false, false, false}},   // the first update never fades
      {0, 4, {false, true, true}},     // a fade of 0 shows the new digit in one fade frame
      {0, 4, {false, false, true}},
      {249, 4, {false, false, true}},
      {1, 4, {false, false, false}},   // over at 250 ms
      {10, 5, {false, true, true}},
  };
  std::uint32_t shown = 3;
  for (const Step& step : steps) {
    clock_.advance(milliseconds(step.advance_ms));
    const TimeOfDay time{0, step.minute, 0, 0};
    for (std::size_t r = 0; r < 3; ++r) {
      auto& glyphs = dynamic_cast<GlyphRenderer&>(*(*renderers)[r]);
      glyphs.update(gpu_.queue, time);
      EXPECT_EQ(glyphs.is_animating(), step.fading[r]) << "minute " << step.minute << ", renderer " << r;
      const GlyphQuad& to = glyphs.quads()[step.minute];
      const GlyphQuad& from = glyphs.quads()[shown];
      EXPECT_EQ(glyphs.footprint(), step.fading[r] ? from.cover(to) : to) << "renderer " << r;
    }
    if (!step.fading[2]) shown = step.minute;
  }
}

// The frame a value picks: cut toward zero, within the set; 0 for what is no number.
TEST_F(GlyphTest, ValueToFrame) {
  start(320, 120);
  PreparedFace face = builtin_face();
  size_for(face.text, {320, 120}, 1.0f);
  struct Case {
    const char* formula;
    std::uint32_t frame;
  };
  const Case cases[] = {{"7", 7}, {"12", 9}, {"-3", 0}, {"4.9", 4}, {"\"four\"", 0}, {"1e12", 9}, {"true", 1}};
  std::vector<ElementSpec> specs;
  for (const Case& c : cases) {
    ElementSpec spec = face.metadata.elements[3];
    Result<ValueExpression> value = ValueExpression::compile(c.formula, {});
    ASSERT_TRUE(value.ok()) << c.formula;
    spec.action.sprite()->value_expr = *value;
    specs.push_back(std::move(spec));
  }
  Result<ElementRenderers> renderers = prepare_on_worker(face.text, specs);
  ASSERT_TRUE(renderers.ok()) << renderers.error().message;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto& glyphs = dynamic_cast<GlyphRenderer&>(*(*renderers)[i]);
    glyphs.update(gpu_.queue, {});
    EXPECT_EQ(glyphs.shown_digit(), cases[i].frame) << cases[i].formula;
  }
}

TEST_F(ElementGpuTest, GlyphSetErrors) {
  start(64, 64);
  std::string many;
  for (int i = 0; i <= 256; ++i) many += fmt::format(R"(<g id="m_{}"/>)", i);
  const std::string glyphs =
      R"(<g id="d_0"><rect width="10" height="10" fill="#fff"/></g><rect id="d_1" width="10" height="10"/>)"
      R"(<g id="d_2"></g><circle id="at" cx="50" cy="50" r="1"/>)" +
      many;
  struct Case {
    std::string_view prefix;
    std::string_view want;
  };
  const Case cases[] = {
      {"d", "Element 'd_1' must be a group <g>"},
      {"e", "no frames e_0, e_1 and on in the drawing"},
      // A bind group for every pair of frames: their number is limited.
      {"m", "Glyph set 'm' has 257 frames; a glyph set may have at most 256"},
  };
  for (const Case& c : cases) {
    const std::string text = fmt::format(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100">{}<metadata><quorvella>)"
        R"(<sprite id="s" value="0" glyphs="{}" at="at"/></quorvella></metadata></svg>)",
        glyphs, c.prefix);
    PreparedFace face = prepare_face(text, {});
    size_for(face.text, {64, 64}, 1.0f);
    Result<ElementRenderers> renderers = create_element_renderers(batch(face.text), face.metadata.elements);
    ASSERT_FALSE(renderers.ok()) << c.prefix;
    EXPECT_EQ(renderers.error().message, c.want);
  }
}

// A set whose frames together need more pixels than may be made at once.
TEST_F(ElementGpuTest, GlyphSetBeyondThePixelLimit) {
  start(64, 64);
  // Ten frames of 1 x 1 drawing units at a scale of 3000: 9 Mi pixels each.
  std::string text = R"(<svg xmlns="http://www.w3.org/2000/svg" width="1" height="1">)";
  for (int i = 0; i < 10; ++i) text += fmt::format(R"(<g id="big_{}"><rect width="1" height="1"/></g>)", i);
  text += R"(<circle id="at" cx="0.5" cy="0.5" r="0.1"/><metadata><quorvella>)"
          R"(<sprite id="s" value="0" glyphs="big" at="at"/></quorvella></metadata></svg>)";
  PreparedFace face = prepare_face(text, {});
  window_ = {3000, 3000};
  target_ = {3000, 3000};
  layer_ = {3000, 3000};
  Result<ElementRenderers> renderers = create_element_renderers(batch(face.text), face.metadata.elements);
  ASSERT_FALSE(renderers.ok());
  EXPECT_EQ(renderers.error().message, "Glyph set 'big' needs more than 67108864 pixels");
}

}  // namespace
}  // namespace quorvella
