/*
 * Tests rotation_transform's matrix and RotateRenderer on the GPU fixture. A hand in a 200 x 100
 * face turns about its pin as the minute changes. Its pivot comes from a pivot element, from
 * centre coordinates or from the drawing's centre. A rotate naming a missing group fails when
 * renderers are created. Each test starts the GPU at a window size, prepares the face, sizes it
 * for that window and prepares renderers on a worker before clock_frame draws frames.
 */
#include "renderer/svg/element/rotate.h"

#include <gtest/gtest.h>

#include "tests/support/element_gpu.h"

namespace quorvella {
namespace {

// At 90 degrees, theta = 90 * kRadiansPerDegree ≈ -pi/2, so c ≈ 0 and s ≈ -1, and {c, -s, .., s,
// c} becomes {0, 1, .., -1, 0}; the pivot and aspect pass into the pivot lanes with a zero fourth
// lane.
TEST(RotationTransform, Matrix) {
  const TransformUniform quarter = rotation_transform(90, {0.25f, 0.75f}, 2);
  const float want[] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The check uses a tolerance because the float cosine of about -pi/2 is not exactly 0.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(quarter.matrix[i], want[i], 1e-6) << i;
  EXPECT_EQ(quarter.pivot, (std::array<float, 4>{0.25f, 0.75f, 2, 0}));
  // 0 degrees: the identity, the group as drawn.
  EXPECT_EQ(rotation_transform(0, {0.5f, 0.5f}, 1).matrix,
            (std::array<float, 16>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

// A green hand 23 units long pointing up from a pin at (150, 30) of a
// 200 x 100 drawing, turned by three times the minute.
std::string hand_face(std::string_view turning = R"(pivot="pin")") {
  // The rotate value $minute * 3 turns the hand 3 degrees a minute, and `turning` is spliced in as
  // the rotate element's extra attributes.
  return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">)"
                     R"(<g id="hand"><rect x="148" y="5" width="4" height="25" fill="#00ff00"/></g>)"
                     R"(<circle id="pin" cx="150" cy="30" r="1"/><metadata><quorvella>)"
                     R"(<rotate id="hand" value="$minute * 3" {}/></quorvella></metadata></svg>)",
                     turning);
}

class RotateTest : public ElementGpuTest {
 protected:
  // The face is sized for window_ at fraction 1.0, so the 200 x 100 drawing in a 400 x 300 window
  // fills a 400 x 200 layer at y = 50.
  Result<ElementRenderers> prepare(const std::string& text) {
    face_ = prepare_face(text, {});
    size_for(face_.text, window_, 1.0f);
    return prepare_on_worker(face_.text, face_.metadata.elements);
  }
  // A pixel counts as green when its green channel is above 200 and its red channel is below 30.
  bool green_at(const gpu::Image& image, DrawingPoint point) const {
    const auto [x, y] = to_window(point);
    const Rgba pixel = image.at(std::uint32_t(x), std::uint32_t(y));
    return pixel[1] > 200 && pixel[0] < 30;
  }
  PreparedFace face_;
};

// The tip, 20 units out from the pin, follows the angle clockwise about the
// pin, on a texture twice as wide as high.
TEST_F(RotateTest, TurnsAboutItsCentre) {
  start(400, 300);
  window_ = {400, 300};
  Result<ElementRenderers> renderers = prepare(hand_face());
  ASSERT_TRUE(renderers.ok()) << renderers.error().message;
  auto& hand = dynamic_cast<RotateRenderer&>(*(*renderers)[0]);
  // The pin (150, 30) of a 200 x 100 drawing gives (150 / 200, 30 / 100) = (0.75, 0.3), and the
  // group's image is 400 x 200, so the aspect is 2.
  EXPECT_FLOAT_EQ(hand.pivot().x, 0.75f);
  EXPECT_FLOAT_EQ(hand.pivot().y, 0.3f);
  EXPECT_FLOAT_EQ(hand.aspect(), 2);
  // Each probe is 20 units from the pin, e.g. at 45 degrees (150 + 20 sin 45, 30 - 20 cos 45) ≈
  // (164.14, 15.86).
  const DrawingPoint up{150, 10}, up_right{164.14f, 15.86f}, right{170, 30}, down_right{164.14f, 44.14f},
      down{150, 50}, left{130, 30};
  struct Case {
    std::uint32_t minute;  // three degrees each
    DrawingPoint tip;
  };
  // Minute 15 gives 45 degrees. The final return to minute 0 shows that going back to an earlier
  // angle rewrites the transform, because update compares against the angle last written.
  const Case cases[] = {{0, up}, {15, up_right}, {30, right}, {45, down_right}, {0, up}};
  for (const Case& c : cases) {
    const gpu::Image image = clock_frame({&hand}, {0, c.minute, 0, 0});
    // Each probe must be green exactly where the tip is expected, so a hand left at an old angle
    // fails as well as one at a wrong angle.
    for (DrawingPoint probe : {up, up_right, right, down_right, down, left}) {
      EXPECT_EQ(green_at(image, probe), probe == c.tip) << "minute " << c.minute << " at " << probe.x << ", " << probe.y;
    }
    // The footprint is the whole layer quad at every angle.
    EXPECT_EQ(hand.footprint(), (WindowRect{0, 50, 400, 200}));
  }
}

TEST_F(RotateTest, Pivots) {
  start(300, 200);
  window_ = {300, 200};
  struct Case {
    std::string text;
    DrawingPoint pivot;
  };
  // The second case gives (50 / 200, 75 / 100) = (0.25, 0.75), and the third gives (150 / 300, 150
  // / 200) = (0.5, 0.75).
  const Case cases[] = {
      // Neither pivot nor centre: the drawing's centre.
      {hand_face(""), {0.5f, 0.5f}},
      {hand_face(R"(center-x="50" center-y="75")"), {0.25f, 0.75f}},
      {R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="200"><g id="hand"><rect width="9" height="9"/>)"
       R"(</g><metadata><quorvella><rotate id="hand" value="0" center-x="150" center-y="150"/></quorvella>)"
       R"(</metadata></svg>)",
       {0.5f, 0.75f}},
  };
  for (const Case& c : cases) {
    Result<ElementRenderers> renderers = prepare(c.text);
    ASSERT_TRUE(renderers.ok()) << renderers.error().message;
    auto& hand = dynamic_cast<RotateRenderer&>(*(*renderers)[0]);
    EXPECT_FLOAT_EQ(hand.pivot().x, c.pivot.x) << c.text;
    EXPECT_FLOAT_EQ(hand.pivot().y, c.pivot.y) << c.text;
  }
}

// The spec's id is renamed before the renderers are created, so the group lookup fails with the
// element-not-found message.
TEST_F(RotateTest, MissingGroup) {
  start(64, 64);
  window_ = {64, 64};
  face_ = prepare_face(hand_face(), {});
  size_for(face_.text, window_, 1.0f);
  ElementSpec spec = face_.metadata.elements[0];
  spec.id = "nohand";
  Result<ElementRenderers> renderers = create_element_renderers(batch(face_.text), {spec});
  ASSERT_FALSE(renderers.ok());
  EXPECT_EQ(renderers.error().message, "Element 'nohand' not found in SVG");
}

}  // namespace
}  // namespace quorvella
