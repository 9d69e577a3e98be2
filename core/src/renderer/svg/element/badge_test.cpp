/*
 * Tests the badge's placement and drawing. badge_rect is checked against a table of windows and
 * target heights, using the 804 x 112 size that ThePicture confirms for the embedded picture. A
 * GPU fixture then prepares a BadgeRenderer on its own and draws one frame. The lit box of that
 * frame must match the picture's box of non-transparent texels, scaled into the badge rectangle.
 * Last come the two preparation failures: an undecodable picture, and a window so large the badge
 * cannot be made.
 */
#include "renderer/svg/element/badge.h"

#include <gtest/gtest.h>

#include "resources/embedded.h"
#include "tests/support/element_gpu.h"

namespace quorvella {
namespace {

TEST(BadgeRect, CentredInTheBandBelowTheClock) {
  struct Case {
    PixelSize window;
    std::uint32_t target_height;
    WindowRect want;
  };
  // For 800 x 600 with a target of 540: height is 0.019 x 600 = 11.4, which gives 11. Width is 804
  // x 11 / 112 = 78.96, which gives 79. x is (800 - 79) / 2 = 360.5, which gives 361. The margin
  // of 60 puts the centre 15 above the bottom at 585, so the top is 585 - 5.5 = 579.5, which gives
  // 580.
  const Case cases[] = {
      // 0.019 x 1080 = 20.52 high, 804 x 21 / 112 = 150.75 wide, x = 884.5, y = 1080 - 27 - 10.5.
      {{1920, 1080}, 972, {885, 1043, 151, 21}},
      {{800, 600}, 540, {361, 580, 79, 11}},
      // No margin: the badge's centre on the bottom edge.
      {{800, 600}, 600, {361, 595, 79, 11}},
      {{800, 600}, 700, {361, 595, 79, 11}},
      // Never less than a pixel high.
      {{20, 10}, 9, {7, 9, 7, 1}},
  };
  // Every case uses the embedded picture's own size, so these rectangles are the ones prepare
  // computes for the built-in badge.
  for (const Case& c : cases) {
    EXPECT_EQ(badge_rect(804, 112, c.window, c.target_height), c.want) << c.window.width << "x" << c.window.height;
  }
}

TEST(BadgeRect, ThePicture) {
  Result<Pixmap> picture = decode_png(resources::pictures_badge_png);
  ASSERT_TRUE(picture.ok()) << picture.error().message;
  EXPECT_EQ(picture->width, 804u);
  EXPECT_EQ(picture->height, 112u);
  // Letters on a transparent ground.
  EXPECT_EQ(texel_of(*picture, 0, 0)[3], 0);
  std::size_t opaque = 0;
  // The pixmap data is RGBA at four bytes per texel. Starting at 3 and stepping by 4 visits only
  // alpha, counting texels more than half opaque.
  for (std::size_t i = 3; i < picture->data.size(); i += 4) opaque += picture->data[i] > 128;
  EXPECT_GT(opaque, 5000u);
}

// The badge takes nothing from the drawing, so a 4 x 3 empty SVG is enough to prepare it.
class BadgeTest : public ElementGpuTest {
 protected:
  Status prepare(BadgeRenderer& badge) {
    return prepare_alone(badge, R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="3"/>)");
  }
};

// The picture's letters, scaled into the badge's rectangle, are what the
// frame shows there, and nothing else is drawn.
TEST_F(BadgeTest, DrawnWhereItBelongs) {
  start(800, 600);
  window_ = {800, 600};
  // The target height sets the margin below the target box, and so the badge's vertical place.
  target_ = target_box(800, 600, 0.9f);
  layer_ = {720, 240};
  BadgeRenderer badge;
  ASSERT_TRUE(prepare(badge).ok());
  const WindowRect rect = badge_rect(804, 112, window_, target_.height);
  EXPECT_EQ(badge.footprint(), rect);

  const gpu::Image image = clock_frame({&badge}, {});
  const std::optional<WindowRect> drawn = lit_box(image);
  ASSERT_TRUE(drawn.has_value());
  Result<Pixmap> picture = decode_png(resources::pictures_badge_png);
  ASSERT_TRUE(picture.ok());
  // The picture's own box of letters, scaled.
  std::uint32_t x0 = picture->width, x1 = 0, y0 = picture->height, y1 = 0;
  for (std::uint32_t y = 0; y < picture->height; ++y)
    for (std::uint32_t x = 0; x < picture->width; ++x)
      if (texel_of(*picture, x, y)[3] > 0) {
        x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
      }
  // Picture texels map to window pixels by these factors. The 1.5 pixel tolerance leaves room for
  // the rectangle's rounding and the sampling at the letters' edges.
  const float sx = float(rect.width) / float(picture->width);
  const float sy = float(rect.height) / float(picture->height);
  EXPECT_NEAR(drawn->x, rect.x + x0 * sx, 1.5);
  EXPECT_NEAR(drawn->x + drawn->width, rect.x + x1 * sx, 1.5);
  EXPECT_NEAR(drawn->y, rect.y + y0 * sy, 1.5);
  EXPECT_NEAR(drawn->y + drawn->height, rect.y + y1 * sy, 1.5);
}

TEST_F(BadgeTest, Errors) {
  start(16, 16);
  window_ = {16, 16};
  target_ = {16, 16};
  BadgeRenderer bad_picture("not a picture");
  Status status = prepare(bad_picture);
  ASSERT_FALSE(status.ok());
  // The decoder's own message follows the prefix, so only the start is compared. A first
  // preparation that fails leaves no footprint.
  EXPECT_TRUE(status.error().message.starts_with("Badge does not load: Failed to decode PNG: ")) << status.error().message;
  EXPECT_EQ(bad_picture.footprint(), std::nullopt);

  // 0.019 of 70000 is 1330 pixels high: 9548 wide, beyond what can be made.
  window_ = {70000, 70000};
  target_ = {63000, 63000};
  BadgeRenderer too_large;
  status = prepare(too_large);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message, "Badge has no size");
}

}  // namespace
}  // namespace quorvella
