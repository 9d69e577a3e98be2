#include "renderer/svg/loading.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "svg/raster.h"
#include "tests/support/element_gpu.h"

namespace quorvella {
namespace {

using std::chrono::milliseconds;
using testing::HasSubstr;
using testing::Not;

// Still for 0.3 s, then a turn every 2.2 s that is slow at both ends.
TEST(LoadingAngle, EasesThroughATurnEveryCycle) {
  struct Case {
    int elapsed_ms;
    const char* middle;
    const char* outer;
  };
  const Case cases[] = {
      {0, "0.0", "-0.0"},       {200, "0.0", "-0.0"},     {850, "33.4", "-33.4"}, {1400, "180.0", "-180.0"},
      {1950, "326.6", "-326.6"}, {2500, "0.0", "-0.0"},   {3600, "180.0", "-180.0"},
  };
  for (const Case& c : cases) {
    const std::string text = loading_logo_text(loading_angle(milliseconds(c.elapsed_ms)));
    EXPECT_THAT(text, HasSubstr(fmt::format("rotate({} 202.08 174.97)", c.middle))) << c.elapsed_ms << " ms";
    EXPECT_THAT(text, HasSubstr(fmt::format("rotate({} 202.08 174.97)", c.outer))) << c.elapsed_ms << " ms";
    EXPECT_THAT(text, Not(HasSubstr("{MIDDLE}")));
    EXPECT_THAT(text, Not(HasSubstr("{OUTER}")));
  }
}

class LoadingIndicatorTest : public ClockGpuTest {
 protected:
  LoadingIndicator indicator(PixelSize window, std::optional<Pixmap> at_rest = std::nullopt) {
    start(window.width, window.height);
    return LoadingIndicator(gpu_.device, gpu_.queue, gpu_.surface, pipelines_, window, clock_.clock(),
                            std::move(at_rest));
  }
  FakeClock clock_;
};

// The logo fitted into the window, 1:1 in its middle, over the near-black
// ground; a frame at most every 16 ms; none while the surface gives no texture.
TEST_F(LoadingIndicatorTest, DrawsTheLogoAtMostEvery16Ms) {
  const PixelSize window{80, 60};
  LoadingIndicator loading = indicator(window);
  EXPECT_FALSE(loading.last_frame().has_value());
  loading.draw_frame();
  ASSERT_TRUE(loading.last_frame().has_value());
  const gpu::Image image = gpu_.read_frame();
  Result<Pixmap> logo = rasterize_to_fit(loading_logo_text(0), 80, 60);
  ASSERT_TRUE(logo.ok());
  ASSERT_EQ(logo->width, 60u);
  const Rgba ground{2, 2, 3, 255};
  for (std::uint32_t y = 0; y < window.height; ++y)
    for (std::uint32_t x = 0; x < window.width; ++x) {
      Rgba want = ground;
      if (x >= 10 && x < 70) {
        const Rgba texel = texel_of(*logo, x - 10, y);
        for (int c = 0; c < 4; ++c) want[c] = std::uint8_t(std::lround(texel[c] + ground[c] * (255.0 - texel[3]) / 255));
      }
      ASSERT_TRUE(near(image.at(x, y), want, 1)) << x << ", " << y;
    }

  struct Step {
    int advance_ms;
    bool surface_taken;
    bool drawn;
  };
  const Step steps[] = {{10, false, false}, {6, false, true}, {20, true, false}, {0, false, true}};
  for (const Step& step : steps) {
    clock_.advance(milliseconds(step.advance_ms));
    const auto before = loading.last_frame();
    std::optional<gpu::SurfaceTexture> taken;
    if (step.surface_taken) taken.emplace(std::move(gpu_.surface.get_current_texture()).value());
    loading.draw_frame();
    EXPECT_EQ(loading.last_frame(), step.drawn ? clock_.clock()() : before) << step.advance_ms << " ms later";
  }
}

// The picture drawn ahead is what every frame shows while the rings stand
// still; once they turn, the frames draw the logo themselves.
TEST_F(LoadingIndicatorTest, ShowsThePictureDrawnAheadWhileTheRingsStandStill) {
  const PixelSize window{80, 60};
  Pixmap marker(60, 60);
  for (std::size_t i = 0; i < marker.data.size(); i += 4) {
    marker.data[i] = 255;  // opaque red
    marker.data[i + 3] = 255;
  }
  LoadingIndicator loading = indicator(window, std::move(marker));
  const Rgba red{255, 0, 0, 255};
  struct Step {
    int at_ms;
    bool red_in_the_middle;
  };
  const Step steps[] = {{0, true}, {20, true}, {290, true}, {850, false}, {2500, false}};
  int now_ms = 0;
  for (const Step& step : steps) {
    clock_.advance(milliseconds(step.at_ms - now_ms));
    now_ms = step.at_ms;
    loading.draw_frame();
    const gpu::Image image = gpu_.read_frame();
    EXPECT_EQ(near(image.at(40, 30), red, 1) && near(image.at(11, 1), red, 1), step.red_in_the_middle)
        << step.at_ms << " ms";
    EXPECT_TRUE(near(image.at(5, 30), Rgba{2, 2, 3, 255}, 1)) << step.at_ms << " ms";
  }
}

// The logo is drawn from its picture without the transparent edges, and
// the frame is the one that the whole picture gives, byte for byte: on
// whole pixels and where the picture stands half a pixel off them.
TEST_F(LoadingIndicatorTest, TheCutPictureDrawsAsTheWholeOne) {
  for (const PixelSize window : {PixelSize{80, 60}, PixelSize{81, 60}, PixelSize{200, 301}}) {
    SCOPED_TRACE(fmt::format("{} x {}", window.width, window.height));
    Result<Pixmap> whole = rasterize_to_fit(loading_logo_text(0), window.width, window.height);
    Result<Pixmap> cut = draw_loading_logo_at_rest(window);
    ASSERT_TRUE(whole.ok() && cut.ok());
    EXPECT_LT(cut->width, whole->width);
    EXPECT_LT(cut->height, whole->height);
    LoadingIndicator from_whole = indicator(window, std::move(whole).value());
    from_whole.draw_frame();
    const gpu::Image expected = gpu_.read_frame();
    LoadingIndicator from_cut = indicator(window, std::move(cut).value());
    from_cut.draw_frame();
    EXPECT_TRUE(gpu_.read_frame().rgba == expected.rgba);
  }
}

}  // namespace
}  // namespace quorvella
