#include "renderer/svg/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

#include "builtin_face.h"
#include "renderer/svg/element/glyph.h"
#include "tests/support/captured_log.h"
#include "tests/support/face_geometry.h"
#include "tests/support/svg_renderer_gpu.h"
#include "tests/support/zemarot.h"

namespace quorvella {
namespace {

using std::chrono::milliseconds;
using namespace zemarot;

TEST(LayerFilter, NearestOnlyWhereTheLayerLiesOnWholePixelsAtFullSize) {
  struct Case {
    PixelSize texture, layer, window;
    gpu::FilterMode filter;
  };
  const Case cases[] = {
      {{1728, 574}, {1728, 574}, {1920, 1080}, gpu::FilterMode::Nearest},
      {{576, 191}, {1728, 574}, {1920, 1080}, gpu::FilterMode::Linear},  // a preview, stretched
      {{1727, 574}, {1727, 574}, {1920, 1080}, gpu::FilterMode::Linear},  // centred on half pixels
      {{100, 51}, {100, 51}, {200, 100}, gpu::FilterMode::Linear},
      {{200, 100}, {200, 100}, {200, 100}, gpu::FilterMode::Nearest},
      {{300, 100}, {300, 100}, {200, 100}, gpu::FilterMode::Linear},  // larger than the window
  };
  for (const Case& c : cases) {
    EXPECT_EQ(layer_filter(c.texture, c.layer, c.window), c.filter)
        << c.texture.width << "x" << c.texture.height << " in " << c.window.width << "x" << c.window.height;
  }
}

class BuiltInFaceTest : public SvgRendererTest {
 protected:
  static OptionMap options(TimeFormat format, bool seconds, Rgb background) {
    return OptionMap{{"timeformat", format}, {"seconds", seconds}, {"backgroundcolor", background}};
  }
};

// The face at fixed times in both hour formats, with and without seconds:
// every bar of every digit lit or faint as the time says, the A/P letter in
// 12-hour mode with the seconds only (without them the drawing ends left of
// it), the colon lit, the background at the corners.
TEST_F(BuiltInFaceTest, ShowsTheTimeItIsGiven) {
  struct Case {
    TimeOfDay time;
    TimeFormat format;
    bool seconds;
    Rgb background;
    std::uint32_t glyphs[7];  // per place; the seconds' and the letter's without seconds, the letter's in 24-hour mode not shown
  };
  const Case cases[] = {
      {{12, 34, 56, 0}, TimeFormat::Hours24, true, {0, 0, 0}, {1, 2, 3, 4, 5, 6, 1}},
      {{9, 5, 7, 0}, TimeFormat::Hours12, true, {16, 32, 48}, {0, 9, 0, 5, 0, 7, 0}},
      {{12, 34, 56, 0}, TimeFormat::Hours12, false, {0, 0, 0}, {1, 2, 3, 4, 5, 6, 1}},
      {{9, 5, 7, 0}, TimeFormat::Hours24, false, {40, 0, 20}, {0, 9, 0, 5, 0, 7, 0}},
  };
  const PixelSize window{1280, 720};
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{:02}:{:02}:{:02}, {}, seconds {}", c.time.hour, c.time.minute, c.time.second,
                             c.format == TimeFormat::Hours12 ? "12 hours" : "24 hours", c.seconds));
    const OptionMap settings = options(c.format, c.seconds, c.background);
    const PreparedFace face = prepare_face(BUILTIN_FACE_SVG, settings);
    const FaceGeometry geometry = FaceGeometry::of(face.text, window, 0.9f);
    std::unique_ptr<SvgRenderer> renderer = this->renderer(BUILTIN_FACE_SVG, settings, window);
    ASSERT_NE(renderer, nullptr);
    renderer->render(c.time);
    const gpu::Image image = frame();

    const Rgba ground{c.background.r, c.background.g, c.background.b, 255};
    const Rgba faint = mix(ground, kLit, 0.1f);
    auto at = [&](DrawingPoint point) -> std::optional<Rgba> {
      const auto [x, y] = geometry.to_window(point);
      if (x < 0 || y < 0 || x >= float(window.width) || y >= float(window.height)) return std::nullopt;
      return image.at(std::uint32_t(x), std::uint32_t(y));
    };
    for (std::size_t p = 0; p < std::size(kPlaces); ++p) {
      const bool seconds_place = p == 4 || p == 5;
      const bool shown = (seconds_place || p == kAmPm ? c.seconds : true) &&
                         (p != kAmPm || c.format == TimeFormat::Hours12);
      const std::optional<DrawingPoint> marker = marker_of(face.metadata, kPlaces[p].id);
      if (!marker) {
        EXPECT_FALSE(shown) << kPlaces[p].id;
        continue;
      }
      for (std::size_t b = 0; b < std::size(kBars); ++b) {
        const std::optional<Rgba> pixel = at(bar_point(*marker, kPlaces[p], kBars[b]));
        if (!pixel) continue;  // beyond the window's edge
        const Rgba want = !shown ? ground : lit(p, b, c.glyphs[p]) ? kLit : faint;
        EXPECT_TRUE(near(*pixel, want, 3)) << kPlaces[p].id << ", bar " << b;
      }
    }
    // The colon's two dots, in the drawing's coordinates (its viewBox starts at -30).
    for (DrawingPoint dot : {DrawingPoint{338.5f, 90}, DrawingPoint{331.5f, 190}}) {
      EXPECT_TRUE(near(at(dot).value(), kLit, 3)) << "colon at " << dot.x << ", " << dot.y;
    }
    EXPECT_EQ(image.at(0, 0), ground);
    EXPECT_EQ(image.at(window.width - 1, window.height - 1), ground);
  }
}

// What the kept frame shows, drawn only where something changed, equals a
// frame drawn whole, byte for byte: at rest, through a fade of one digit and
// of three, and dimmed; in a surface that keeps frames and, copied whole from
// a texture of its own, in one that does not.
class KeptFrameTest : public BuiltInFaceTest, public testing::WithParamInterface<bool> {};

TEST_P(KeptFrameTest, EqualsWholeFrames) {
  const PixelSize window{960, 540};
  std::unique_ptr<SvgRenderer> renderer =
      this->renderer(BUILTIN_FACE_SVG, options(TimeFormat::Hours24, true, {0, 0, 0}), window, GetParam());
  ASSERT_NE(renderer, nullptr);
  // A new kept frame is drawn whole, and so is the frame that takes over
  // the full-size background.
  const TimeOfDay start{12, 34, 56, 0};
  renderer->render(start);
  EXPECT_TRUE(renderer->last_damage().everything);
  EXPECT_TRUE(renderer->full_size_pending());
  wait_for_jobs();
  renderer->render(start);
  EXPECT_TRUE(renderer->last_damage().everything);
  EXPECT_FALSE(renderer->full_size_pending());

  enum class Drawn { Everything, Parts, Nothing };
  struct Step {
    int advance_ms;
    TimeOfDay time;
    float brightness;
    Drawn drawn;
    bool animating;
  };
  const Step steps[] = {
      {0, {12, 34, 56, 0}, 1, Drawn::Nothing, false},
      {500, {12, 34, 56, 500}, 1, Drawn::Nothing, false},
      {500, {12, 34, 57, 0}, 1, Drawn::Parts, true},       // the seconds' ones digit fades
      {100, {12, 34, 57, 100}, 1, Drawn::Parts, true},
      {100, {12, 34, 57, 200}, 1, Drawn::Parts, false},    // and stands
      {800, {12, 34, 59, 0}, 1, Drawn::Parts, true},
      {200, {12, 34, 59, 200}, 1, Drawn::Parts, false},
      {800, {12, 35, 0, 0}, 1, Drawn::Parts, true},        // three digits at once
      {100, {12, 35, 0, 100}, 0.5f, Drawn::Everything, true},  // dimmed: everything
      {50, {12, 35, 0, 150}, 0.5f, Drawn::Parts, true},
      {50, {12, 35, 0, 200}, 0.5f, Drawn::Parts, false},
      {100, {12, 35, 0, 300}, 0.5f, Drawn::Nothing, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(fmt::format("{:02}:{:02}:{:02}.{:03} at brightness {}", step.time.hour, step.time.minute,
                             step.time.second, step.time.millisecond, step.brightness));
    clock_.advance(milliseconds(step.advance_ms));
    renderer->set_brightness(step.brightness);
    renderer->render(step.time);
    const Damage& damage = renderer->last_damage();
    EXPECT_EQ(damage.everything, step.drawn == Drawn::Everything);
    EXPECT_EQ(damage.none(), step.drawn == Drawn::Nothing);
    EXPECT_EQ(renderer->next_frame_time().has_value(), step.animating);
    if (step.animating) {
      EXPECT_EQ(*renderer->next_frame_time(), clock_.clock()() + milliseconds(16));
    }
    const gpu::Image kept = frame();

    renderer->draw_whole_frames(true);
    renderer->render(step.time);
    renderer->draw_whole_frames(false);
    const gpu::Image whole = frame();
    ASSERT_EQ(kept.rgba.size(), whole.rgba.size());
    EXPECT_TRUE(kept.rgba == whole.rgba);
  }
}

INSTANTIATE_TEST_SUITE_P(Surfaces, KeptFrameTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "KeepingFrames" : "SwappingOnly";
                         });

// A style change draws again only what it changes: a rule on the large
// digits' colour keeps the layers and the small digits' and letters' glyph
// sets, and its first frame draws only where elements stand; one that
// hides the colon changes a layer, and the frame is drawn whole. Either way
// the frame equals one drawn whole, byte for byte, and the style that goes
// back to the first look draws none of its glyph sets again.
TEST_P(KeptFrameTest, AStyleChangeDrawsWhatItChanges) {
  std::string colon(BUILTIN_FACE_SVG);
  colon.insert(colon.find("</quorvella>"), R"(<show id="colon" value="$second % 2 == 0"/>)");
  struct Case {
    const char* rule;
    std::string face;
    bool everything;
    std::vector<std::string> kept_sets;
    std::vector<std::size_t> undrawn;  // the elements that draw what they drew: seconds' tens, AM/PM, badge
  };
  const Case cases[] = {
      {"digit colour", with_digit_colour(std::string(BUILTIN_FACE_SVG), "if($second % 2 == 0, #ff3030, #E6F4FF)"), false,
       {"small", "ampm"}, {4, 6, 7}},
      {"colon shown", colon, true, {"digit", "small", "ampm"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    const std::string& face = c.face;
    std::unique_ptr<SvgRenderer> renderer =
        this->renderer(face, options(TimeFormat::Hours12, true, {0, 0, 0}), {640, 360}, GetParam());
    ASSERT_NE(renderer, nullptr);
    settle_background(*renderer, {12, 34, 56, 0});
    const gpu::Image before = frame();
    std::map<std::string, std::shared_ptr<const GlyphSet>> sets;
    for (const auto& element : renderer->elements()) {
      if (auto* glyphs = dynamic_cast<const GlyphRenderer*>(element.get())) sets[glyphs->prefix()] = glyphs->glyph_set();
    }
    ASSERT_EQ(sets.size(), 3u);

    renderer->render({12, 34, 57, 0});
    ASSERT_TRUE(renderer->new_style_pending());
    wait_for_jobs();
    renderer->render({12, 34, 57, 0});
    ASSERT_FALSE(renderer->new_style_pending());
    EXPECT_EQ(renderer->last_damage().everything, c.everything);
    EXPECT_EQ(renderer->last_damage().none(), false);
    if (!c.everything) {
      // The large digits change colour and the seconds' ones digit its number.
      const ElementRenderers& elements = renderer->elements();
      ASSERT_EQ(elements.size(), 8u);
      for (std::size_t i = 0; i < elements.size(); ++i) {
        const WindowRect at = elements[i]->footprint().value();
        const bool drawn = std::ranges::any_of(renderer->last_damage().rects, [&](const gpu::ScissorRect& r) {
          return std::int64_t(r.x) < at.x + std::int64_t(at.width) && at.x < std::int64_t(r.x) + r.width &&
                 std::int64_t(r.y) < at.y + std::int64_t(at.height) && at.y < std::int64_t(r.y) + r.height;
        });
        EXPECT_EQ(drawn, std::ranges::count(c.undrawn, i) == 0) << "element " << i;
      }
    }
    for (const auto& element : renderer->elements()) {
      auto* glyphs = dynamic_cast<const GlyphRenderer*>(element.get());
      if (glyphs == nullptr) continue;
      const bool kept = std::ranges::count(c.kept_sets, glyphs->prefix()) > 0;
      EXPECT_EQ(glyphs->glyph_set() == sets[glyphs->prefix()], kept) << glyphs->prefix();
    }
    const gpu::Image kept = frame();
    EXPECT_FALSE(kept.rgba == before.rgba);
    renderer->draw_whole_frames(true);
    renderer->render({12, 34, 57, 0});
    renderer->draw_whole_frames(false);
    EXPECT_TRUE(kept.rgba == frame().rgba);

    // Back at the first look, the sets drawn for it come back undrawn.
    renderer->render({12, 34, 58, 0});
    ASSERT_TRUE(renderer->new_style_pending());
    wait_for_jobs();
    renderer->render({12, 34, 58, 0});
    ASSERT_FALSE(renderer->new_style_pending());
    for (const auto& element : renderer->elements()) {
      if (auto* glyphs = dynamic_cast<const GlyphRenderer*>(element.get())) {
        EXPECT_EQ(glyphs->glyph_set(), sets[glyphs->prefix()]) << glyphs->prefix();
      }
    }
  }
}

// A crossfade drawn from the kept looks equals one drawn whole, byte for
// byte, in every frame: as it starts (a new layer drawn whole, or new digit
// colours over the same layers), while digits fade in both looks, dimmed,
// as it ends, and after it; over a background whose channels a blend of
// itself over itself may round off. The frames are drawn twice by two
// renderers, one keeping frames and one drawing each whole.
TEST_P(KeptFrameTest, ACrossfadeEqualsWholeFrames) {
  std::string colon(BUILTIN_FACE_SVG);
  colon.insert(colon.find("</quorvella>"), R"(<show id="colon" value="$second % 2 == 0" fade="1000"/>)");
  std::string digits = with_digit_colour(std::string(BUILTIN_FACE_SVG), "if($second % 2 == 0, #ff3030, #E6F4FF)");
  digits.insert(digits.find("</quorvella>") - 2, R"( fade="1000")");
  enum class Drawn { Everything, Parts, Nothing };
  struct Step {
    int advance_ms;
    TimeOfDay time;
    float brightness;
    bool crossfading;
    std::optional<Drawn> drawn;  // into the new look's kept frame; none: as the case says
  };
  const Step steps[] = {
      {0, {12, 34, 57, 0}, 1, true, std::nullopt},  // the old look's seconds digit fades
      {2, {12, 34, 57, 2}, 1, true, Drawn::Nothing},
      {98, {12, 34, 57, 100}, 1, true, Drawn::Nothing},
      {100, {12, 35, 57, 0}, 1, true, Drawn::Parts},  // a minutes digit fades in both looks
      {100, {12, 35, 57, 100}, 0.5f, true, Drawn::Parts},
      {300, {12, 35, 57, 400}, 0.5f, true, Drawn::Parts},  // and stands
      {300, {12, 35, 57, 700}, 1, true, Drawn::Nothing},
      {100, {12, 35, 57, 800}, 1, false, Drawn::Nothing},  // over: the new look alone, as kept
      {16, {12, 35, 57, 816}, 0.5f, false, Drawn::Everything},
      {16, {12, 35, 57, 832}, 0.5f, false, Drawn::Nothing},
  };
  struct Case {
    const char* rule;
    const std::string& face;
    Drawn installed;
  };
  const Case cases[] = {{"colon shown", colon, Drawn::Everything}, {"digit colour", digits, Drawn::Parts}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    std::vector<gpu::Image> frames[2];
    for (const bool whole : {false, true}) {
      SCOPED_TRACE(whole ? "drawn whole" : "kept");
      std::unique_ptr<SvgRenderer> renderer =
          this->renderer(c.face, options(TimeFormat::Hours24, true, {250, 200, 166}), {640, 360}, GetParam());
      ASSERT_NE(renderer, nullptr);
      renderer->draw_whole_frames(whole);
      settle_background(*renderer, {12, 34, 56, 0});
      renderer->render({12, 34, 57, 0});
      ASSERT_TRUE(renderer->new_style_pending());
      wait_for_jobs();
      for (const Step& step : steps) {
        SCOPED_TRACE(fmt::format("{:02}:{:02}:{:02}.{:03}", step.time.hour, step.time.minute, step.time.second,
                                 step.time.millisecond));
        clock_.advance(milliseconds(step.advance_ms));
        renderer->set_brightness(step.brightness);
        renderer->render(step.time);
        EXPECT_EQ(renderer->crossfading(), step.crossfading);
        if (!whole) {
          const Drawn drawn = step.drawn.value_or(c.installed);
          EXPECT_EQ(renderer->last_damage().everything, drawn == Drawn::Everything);
          EXPECT_EQ(renderer->last_damage().none(), drawn == Drawn::Nothing);
        }
        frames[whole].push_back(frame());
      }
    }
    ASSERT_EQ(frames[0].size(), frames[1].size());
    for (std::size_t i = 0; i < frames[0].size(); ++i) {
      EXPECT_TRUE(frames[0][i].rgba == frames[1][i].rgba) << "step " << i;
      if (i > 0 && steps[i].crossfading) {
        EXPECT_FALSE(frames[0][i].rgba == frames[0][i - 1].rgba) << "step " << i << ": the old look fades";
      }
    }
  }
}

// Brightness below 1 makes the dim pipeline once; at 0.5 on a linear surface
// every colour channel is halved and alpha is kept; back at 1 the frame is
// as before.
TEST_F(BuiltInFaceTest, DimmingHalvesTheColoursAtOneHalf) {
  const PixelSize window{640, 360};
  std::unique_ptr<SvgRenderer> renderer =
      this->renderer(BUILTIN_FACE_SVG, options(TimeFormat::Hours24, true, {200, 100, 50}), window);
  ASSERT_NE(renderer, nullptr);
  ASSERT_FALSE(gpu::is_srgb(renderer->configuration().format));
  const TimeOfDay time{12, 34, 56, 0};
  settle_background(*renderer, time);
  renderer->set_brightness(1.0f);
  renderer->render(time);
  EXPECT_FALSE(renderer->has_dim_pipeline());
  const gpu::Image bright = frame();

  renderer->set_brightness(0.5f);
  EXPECT_TRUE(renderer->has_dim_pipeline());
  renderer->render(time);
  const gpu::Image dim = frame();
  for (std::uint32_t y = 0; y < window.height; ++y)
    for (std::uint32_t x = 0; x < window.width; ++x) {
      const Rgba a = bright.at(x, y);
      const Rgba b = dim.at(x, y);
      for (int c = 0; c < 3; ++c) ASSERT_LE(std::abs(b[c] * 2 - a[c]), 1) << x << ", " << y << " channel " << c;
      ASSERT_EQ(b[3], a[3]) << x << ", " << y;
    }

  renderer->set_brightness(1.0f);
  renderer->render(time);
  EXPECT_TRUE(renderer->has_dim_pipeline());
  EXPECT_TRUE(frame().rgba == bright.rgba);
}


// A 90 x 90 face: a red box shown on even seconds (its change fading as
// given), a glyph whose frame follows the second (green on even, blue on odd
// seconds), and a white line half a drawing unit wide, which is one pixel
// wide where the drawing is drawn at twice its size.
std::string changing_face(std::string_view fade, std::string_view more = "") {
  return fmt::format(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="90" height="90">)"
      R"(<rect id="box" x="15" y="15" width="30" height="30" fill="#ff0000"/>)"
      R"(<rect x="60" y="10" width="0.5" height="70" fill="#ffffff"/>)"
      R"(<g id="g_0"><rect width="10" height="10" fill="#00ff00"/></g>)"
      R"(<g id="g_1"><rect width="10" height="10" fill="#0000ff"/></g>)"
      R"(<circle id="dot_at" cx="70" cy="70" r="1"/>)"
      R"(<metadata><quorvella><show id="box" value="$second % 2 == 0"{}/>)"
      R"(<sprite id="dot" value="$second % 2" glyphs="g" at="dot_at"/>{}</quorvella></metadata></svg>)",
      fade.empty() ? "" : fmt::format(R"( fade="{}")", fade), more);
}

// Where the face's parts land in a square window of the side (fraction 0.9:
// the drawing at 0.9 * side / 90 times its size, centred).
struct ChangingFaceProbes {
  std::uint32_t side;
  std::uint32_t at(float drawing) const {
    const float scale = std::round(0.9f * float(side)) / 90;
    return std::uint32_t((float(side) - 90 * scale) / 2 + drawing * scale);
  }
  Rgba box(const gpu::Image& image) const { return image.at(at(30), at(30)); }
  Rgba glyph(const gpu::Image& image) const { return image.at(at(70), at(70)); }
  Rgba line(const gpu::Image& image) const { return image.at(at(60.25f), at(45)); }
};

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlack{0, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kWhite{255, 255, 255, 255};

class StyleChangeTest : public SvgRendererTest, public testing::WithParamInterface<bool> {};

// The box goes at second 1 and comes back at second 2: with a fade of a
// second the old look lies over the new one, all of it when the new style
// is installed, half at half time, and ends when the fade is over, where
// the next change is noticed; without a fade the new look is there at once.
// In a surface that keeps frames and in one that does not.
TEST_P(StyleChangeTest, CrossfadesWhenTheChangeFades) {
  const ChangingFaceProbes probes{200};
  struct Step {
    int advance_ms;
    std::uint32_t second;
    bool wait_for_jobs;  // before the frame
    Rgba box;
    bool crossfading;
    bool pending;  // a new-style job after the frame
  };
  struct Case {
    const char* fade;
    std::vector<Step> steps;
  };
  const Rgba half = mix(kRed, kBlack, 0.5f);
  const Case cases[] = {
      {"1000",
       {
           {0, 1, false, kRed, false, true},    // the job starts; the old look stays
           {0, 1, true, kRed, true, false},     // installed: the old frame lies over it whole
           {500, 1, false, half, true, false},  // half of it
           {400, 2, false, mix(kRed, kBlack, 0.9f), true, false},  // no restyle while it runs
           {100, 2, false, kBlack, false, true},  // over: the new look alone, and the next change noticed
           {0, 2, true, kBlack, true, false},
           {1000, 2, false, kRed, false, false},
       }},
      {"",
       {
           {0, 1, false, kRed, false, true},
           {0, 1, true, kBlack, false, false},  // installed at once
           {500, 1, false, kBlack, false, false},
           {0, 2, false, kBlack, false, true},
           {0, 2, true, kRed, false, false},
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.fade ? "with a fade" : "without a fade");
    std::unique_ptr<SvgRenderer> renderer = this->renderer(changing_face(c.fade), {}, {200, 200}, GetParam());
    ASSERT_NE(renderer, nullptr);
    settle_background(*renderer, {12, 0, 0, 0});
    ASSERT_EQ(probes.box(frame()), kRed);
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      SCOPED_TRACE(fmt::format("step {}", i));
      if (step.wait_for_jobs) wait_for_jobs();
      clock_.advance(milliseconds(step.advance_ms));
      renderer->render({12, 0, step.second, 0});
      const gpu::Image image = frame();
      EXPECT_TRUE(near(probes.box(image), step.box, 1));
      // The glyph follows the time in the old look as in the new.
      EXPECT_EQ(probes.glyph(image), step.second % 2 ? kBlue : kGreen);
      EXPECT_EQ(renderer->crossfading(), step.crossfading);
      EXPECT_EQ(renderer->new_style_pending(), step.pending);
      if (step.crossfading) {
        // The new look is drawn whole when it comes (its box layer is new);
        // later frames of the crossfade draw what its elements change.
        EXPECT_EQ(renderer->last_damage().everything, step.wait_for_jobs);
        EXPECT_EQ(renderer->next_frame_time(), clock_.clock()() + milliseconds(16));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Surfaces, StyleChangeTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "KeepingFrames" : "SwappingOnly";
                         });

// A box red on even and blue on odd seconds, in a clock view on the
// system's clocks: while the new-style job runs the view wakes at the
// animation pace, so the new look (or the first step of its crossfade) is
// shown within the second the rule changed, before the next tick. A loaded
// machine may draw a job past its second now and then, a view that waits
// for the tick every time: of up to three changes, one must show in time.
TEST_F(SvgRendererTest, ANewStyleIsShownAsSoonAsItIsDrawn) {
  using std::chrono::system_clock;
  real_clocks_ = true;
  const ChangingFaceProbes probes{100};
  for (const char* fade : {"800", ""}) {
    SCOPED_TRACE(*fade ? "with a fade" : "without a fade");
    const std::string face = fmt::format(
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="90" height="90">)"
        R"(<rect id="box" x="15" y="15" width="30" height="30" fill="#ff0000"/>)"
        R"x(<metadata><quorvella><fill id="box" value="if($second % 2 == 0, #ff0000, #0000ff)"{}/>)x"
        R"(</quorvella></metadata></svg>)",
        *fade ? fmt::format(R"( fade="{}")", fade) : "");
    std::unique_ptr<SvgRenderer> owned = renderer(face, {}, {100, 100});
    ASSERT_NE(owned, nullptr);
    SvgRenderer& svg = *owned;
    ClockView view(nullptr, std::move(owned), NightSettings{}, 1000, Clocks::system(),
                   std::chrono::steady_clock::now());

    // Frames as the event loop draws them, each change from the frame that
    // starts its job to the frame that shows it.
    std::string late;  // the changes shown past their second
    std::optional<system_clock::duration> in_time;
    bool pending = true;  // after the last frame
    for (int change = 0; change < 3 && !in_time; ++change) {
      std::optional<system_clock::time_point> changed;  // the second of the frame that started the job
      Instant deadline_then;
      Rgba before{};
      std::optional<system_clock::duration> delay;
      bool at_tick = false;
      // Generous for a loaded machine under the thread sanitizer; a look that never changes fails.
      const Instant give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!delay && std::chrono::steady_clock::now() < give_up) {
        const std::optional<Instant> next = view.next_wakeup();
        std::this_thread::sleep_until(next ? std::min(*next, view.tick_deadline()) : view.tick_deadline());
        view.tick();
        const system_clock::time_point wall = system_clock::now();
        // A job that the first frame may start follows the preparation's second, not a tick's.
        const bool was_pending = std::exchange(pending, svg.new_style_pending());
        if (!changed) {
          if (!pending || was_pending) continue;
          changed = std::chrono::floor<std::chrono::seconds>(wall);
          deadline_then = view.tick_deadline();
          before = probes.box(frame());
          continue;
        }
        if (svg.crossfading() || probes.box(frame()) != before) {
          delay = wall - *changed;
          at_tick = view.tick_deadline() != deadline_then;
          if (!at_tick && std::chrono::floor<std::chrono::seconds>(wall) == *changed) in_time = delay;
        }
      }
      ASSERT_TRUE(delay) << "the look never changed";
      if (!in_time) {
        late += fmt::format("{} ms{}; ", std::chrono::duration_cast<milliseconds>(*delay).count(),
                            at_tick ? " at a tick" : "");
      }
    }
    ASSERT_TRUE(in_time) << "every change was shown late: " << late;
    RecordProperty(*fade ? "delay_ms_with_fade" : "delay_ms_without_fade",
                   int(std::chrono::duration_cast<milliseconds>(*in_time).count()));
    std::printf("the new look shown %lld ms after the second began\n",
                static_cast<long long>(std::chrono::duration_cast<milliseconds>(*in_time).count()));
  }
}

// The preview-size layers of the preparation and of every resize give way
// to full-size ones: the line is one pixel wide and sharp only at full size.
TEST_F(SvgRendererTest, TheFullSizeBackgroundReplacesThePreview) {
  CapturedLog log("quorvella_core::renderer::svg::renderer=info");
  std::unique_ptr<SvgRenderer> renderer = this->renderer(changing_face(""), {}, {200, 200});
  ASSERT_NE(renderer, nullptr);
  for (std::uint32_t side : {200u, 400u}) {
    SCOPED_TRACE(side);
    if (side != 200) {
      context_->resize({side, side});
      renderer->resize(side, side);
    }
    const ChangingFaceProbes probes{side};
    renderer->render({12, 0, 0, 0});
    const Rgba preview = probes.line(frame());
    EXPECT_LT(preview[0], 200);
    EXPECT_TRUE(renderer->full_size_pending());
    wait_for_jobs();
    renderer->render({12, 0, 0, 0});
    EXPECT_EQ(probes.line(frame()), kWhite);
    EXPECT_EQ(probes.box(frame()), kRed);
    EXPECT_FALSE(renderer->full_size_pending());
  }
  std::size_t ready = 0;
  for (const std::string& line : log.messages()) ready += line.starts_with("Full size background ready ");
  EXPECT_EQ(ready, 2u);
}

// A full-size job that fails or ends without a word leaves the preview.
TEST_F(SvgRendererTest, AFailedFullSizeBackgroundKeepsThePreview) {
  struct Case {
    const char* name;
    std::function<void(FullSizeInput)> job;
    std::vector<std::string> warnings;
  };
  const Case cases[] = {
      {"an error",
       [](FullSizeInput input) { std::move(input.sender).send(fail("Failed to create pixmap")); },
       {"Full size background failed: Failed to create pixmap"}},
      {"no message", [](FullSizeInput) {}, {}},
  };
  const ChangingFaceProbes probes{200};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<SvgRenderer> renderer = this->renderer(changing_face(""), {}, {200, 200});
    ASSERT_NE(renderer, nullptr);
    renderer->run_jobs_with(watched_jobs({.full_size = c.job}));
    CapturedLog log("quorvella_core::renderer::svg::renderer=warn");
    renderer->render({12, 0, 0, 0});
    const gpu::Image preview = frame();
    wait_for_jobs();
    renderer->render({12, 0, 0, 0});
    EXPECT_FALSE(renderer->full_size_pending());
    EXPECT_TRUE(frame().rgba == preview.rgba);
    EXPECT_LT(probes.line(frame())[0], 200);
    EXPECT_EQ(log.messages(), c.warnings);
  }
}

// A resize while a new-style job runs gives the job up: the next frame
// starts one for the same style, drawn for the new size and installed
// without a crossfade. The given-up job's renderers are dropped with its
// message on the worker.
TEST_F(SvgRendererTest, AResizeGivesUpTheNewStyleJob) {
  CapturedLog log("quorvella_core::renderer::svg::renderer=info");
  std::unique_ptr<SvgRenderer> renderer = this->renderer(changing_face("1000"), {}, {200, 200});
  ASSERT_NE(renderer, nullptr);
  settle_background(*renderer, {12, 0, 0, 0});
  renderer->run_jobs_with(watched_jobs({.new_style = gate_.hold<NewStyleInput>(new_style_job)}));
  renderer->render({12, 0, 1, 0});
  ASSERT_TRUE(renderer->new_style_pending());

  context_->resize({300, 300});
  renderer->resize(300, 300);
  EXPECT_FALSE(renderer->new_style_pending());
  EXPECT_EQ(renderer->configuration().width, 300u);
  gate_.open();
  wait_for_jobs();  // the old job has drawn for 200 x 200 and found nobody to take it

  const ChangingFaceProbes probes{300};
  renderer->render({12, 0, 1, 0});
  EXPECT_TRUE(renderer->new_style_pending());
  EXPECT_EQ(probes.box(frame()), kRed);  // the old style at the new size, for now
  wait_for_jobs();
  renderer->render({12, 0, 1, 0});
  EXPECT_FALSE(renderer->crossfading());
  EXPECT_EQ(renderer->layer_size(), (PixelSize{270, 270}));
  const gpu::Image image = frame();
  EXPECT_EQ(probes.box(image), kBlack);
  EXPECT_EQ(probes.glyph(image), kBlue);
  EXPECT_EQ(probes.line(image), kWhite);  // the new style's layers are at full size

  const std::vector<std::string> lines = log.messages();
  std::size_t started = 0;
  std::size_t installed = 0;
  for (const std::string& line : lines) {
    started += line == "The style of the clock changed, drawing it again";
    installed += line.starts_with("New style drawn in ");
  }
  EXPECT_EQ(started, 2u);
  EXPECT_EQ(installed, 1u);
}

// Style changes every few frames and resizes between them, the jobs running
// on their workers while frames go on and given up under way; once they are
// done, the current style shows at the current size. Also a test for the
// thread sanitizer.
TEST_F(SvgRendererTest, StyleChangesAndResizesUnderWay) {
  std::unique_ptr<SvgRenderer> renderer = this->renderer(changing_face("100"), {}, {200, 200});
  ASSERT_NE(renderer, nullptr);
  const std::uint32_t sides[] = {240, 160, 300, 200};
  std::uint32_t side = 200;
  std::uint32_t second = 0;
  for (std::uint32_t round = 0; round < 12; ++round) {
    for (std::uint32_t step = 0; step < 10; ++step) {
      clock_.advance(milliseconds(16));
      if (step % 3 == 0) ++second;
      renderer->render({12, 0, second % 60, step * 16});
      if (step == 4 + round % 4) {
        side = sides[round % 4];
        context_->resize({side, side});
        renderer->resize(side, side);
      }
      if (step % 4 == round % 4) std::this_thread::sleep_for(milliseconds(2));
    }
  }
  const TimeOfDay last{12, 0, second % 60, 0};
  for (int i = 0; i < 10 && (renderer->new_style_pending() || renderer->full_size_pending() ||
                             renderer->crossfading() || i == 0);
       ++i) {
    wait_for_jobs();
    clock_.advance(milliseconds(200));
    renderer->render(last);
  }
  EXPECT_FALSE(renderer->new_style_pending());
  EXPECT_FALSE(renderer->crossfading());
  EXPECT_FALSE(renderer->full_size_pending());
  const ChangingFaceProbes probes{side};
  const gpu::Image image = frame();
  EXPECT_EQ(probes.box(image), second % 2 ? kBlack : kRed);
  EXPECT_EQ(probes.glyph(image), second % 2 ? kBlue : kGreen);
  EXPECT_EQ(probes.line(image), kWhite);
}

// A resize to a side of 0 is ignored without a word, one to the same size
// with a debug line only; a real one ends a crossfade at once, and logs its
// phases.
TEST_F(SvgRendererTest, ResizesOfNoSizeAndTheSameSizeAreIgnored) {
  std::unique_ptr<SvgRenderer> renderer = this->renderer(changing_face("1000"), {}, {200, 200});
  ASSERT_NE(renderer, nullptr);
  settle_background(*renderer, {12, 0, 0, 0});
  renderer->render({12, 0, 1, 0});
  wait_for_jobs();
  renderer->render({12, 0, 1, 0});
  ASSERT_TRUE(renderer->crossfading());

  {
    CapturedLog log("quorvella_core::renderer::svg::renderer=debug,quorvella_core::timing=info");
    renderer->resize(0, 300);
    renderer->resize(300, 0);
    renderer->resize(200, 200);
    EXPECT_TRUE(renderer->crossfading());
    context_->resize({240, 160});
    renderer->resize(240, 160);
    EXPECT_FALSE(renderer->crossfading());
    EXPECT_EQ(renderer->configuration().width, 240u);
    EXPECT_EQ(renderer->configuration().height, 160u);
    EXPECT_EQ(renderer->layer_size(), (PixelSize{144, 144}));
    const std::vector<std::string> lines = log.messages();
    ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0], "Resize to unchanged size 200x200 - skipped");
    EXPECT_THAT(lines[1], testing::StartsWith("Resize: background preview took "));
    EXPECT_THAT(lines[2], testing::StartsWith("Resize: element renderers took "));
    EXPECT_THAT(lines[3], testing::StartsWith("Resize: total "));
  }

  // The drawing at 1.6 times its size from (48, 8): the new look alone.
  renderer->render({12, 0, 1, 0});
  EXPECT_EQ(frame().at(48 + 48, 8 + 48), kBlack);
}

// A drawing 300 times as wide as high has no pixel rows left at a third of
// 180 pixels: the resize keeps the layers it has, says so, and goes on, and
// so does the full-size job that follows.
TEST_F(SvgRendererTest, ALayerThatCannotBePreviewedOnResize) {
  std::unique_ptr<SvgRenderer> renderer = this->renderer(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="1"><rect width="300" height="1" fill="#fff"/></svg>)",
      {}, {1000, 1000});
  ASSERT_NE(renderer, nullptr);
  settle_background(*renderer, {12, 0, 0, 0});
  CapturedLog log("quorvella_core::renderer::svg::renderer=warn");
  context_->resize({200, 200});
  renderer->resize(200, 200);
  EXPECT_EQ(renderer->layer_size(), (PixelSize{180, 0}));
  renderer->render({12, 0, 0, 0});
  wait_for_jobs();
  renderer->render({12, 0, 0, 0});
  EXPECT_EQ(frame().at(100, 100), kBlack);
  EXPECT_EQ(log.messages(), (std::vector<std::string>{"Background preview failed on resize: Failed to create pixmap",
                                                      "Full size background failed: Failed to create pixmap"}));
}

// A new style that cannot be drawn keeps the look, said once; the next
// change draws again.
TEST_F(SvgRendererTest, ANewStyleThatFailsKeepsTheLook) {
  const std::string face =
      changing_face("", R"(<show id="bad" value="$second == 1"/><sprite id="bad" value="0" glyphs="none" at="dot_at"/>)");
  std::unique_ptr<SvgRenderer> renderer = this->renderer(face, {}, {200, 200});
  ASSERT_NE(renderer, nullptr);
  settle_background(*renderer, {12, 0, 0, 0});
  CapturedLog log("quorvella_core::renderer::svg::renderer=warn");
  const ChangingFaceProbes probes{200};
  for (int i = 0; i < 3; ++i) {
    renderer->render({12, 0, 1, 0});
    wait_for_jobs();
  }
  EXPECT_EQ(probes.box(frame()), kRed);
  EXPECT_FALSE(renderer->new_style_pending());
  renderer->render({12, 0, 2, 0});
  wait_for_jobs();
  renderer->render({12, 0, 2, 0});
  EXPECT_EQ(probes.glyph(frame()), kGreen);
  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                "The clock keeps its look: no frames none_0, none_1 and on in the drawing"}));
}

}  // namespace
}  // namespace quorvella
