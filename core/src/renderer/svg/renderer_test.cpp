#include "renderer/svg/renderer.h"

#include <gtest/gtest.h>

#include "builtin_face.h"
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

}  // namespace
}  // namespace quorvella
