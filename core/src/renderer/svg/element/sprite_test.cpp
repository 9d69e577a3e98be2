#include "renderer/svg/element/sprite.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/element_gpu.h"

namespace quorvella {
namespace {

// Ten frames side by side along the bottom of a 200 x 100 drawing, frame i
// a red bar at x = 20 i.
std::string film_face(std::string_view frame_1 = R"(<g id="film_1"><rect x="20" y="60" width="20" height="40"/></g>)") {
  std::string frames;
  for (int i = 0; i < 10; ++i) {
    frames += i == 1 ? std::string(frame_1)
                     : fmt::format(R"(<g id="film_{}"><rect x="{}" y="60" width="20" height="40"/></g>)", i, 20 * i);
  }
  return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100"><g fill="#ff0000">{}</g>)"
                     R"(<metadata><quorvella><sprite id="film" value="$second" glyphs="film"/></quorvella>)"
                     R"(</metadata></svg>)",
                     frames);
}

class SpriteTest : public ElementGpuTest {
 protected:
  void SetUp() override {
    start(400, 300);
    face_ = prepare_face(film_face(), {});
    size_for(face_.text, {400, 300}, 1.0f);
  }

  // A sprite of the face's frames showing the formula's frame.
  ElementSpec with_value(std::string_view formula) const {
    ElementSpec spec = face_.metadata.elements.at(0);
    Result<ValueExpression> value = ValueExpression::compile(formula, {});
    QV_ASSERT(value.ok(), "the test formula compiles");
    spec.action.sprite()->value_expr = *value;
    return spec;
  }

  // The frames whose bar shows in the image.
  std::vector<int> shown_frames(const gpu::Image& image) const {
    std::vector<int> shown;
    for (int i = 0; i < 10; ++i) {
      const auto [x, y] = to_window({20.0f * i + 10, 80});
      if (image.at(std::uint32_t(x), std::uint32_t(y)) == Rgba{255, 0, 0, 255}) shown.push_back(i);
    }
    return shown;
  }

  PreparedFace face_;
};

TEST_F(SpriteTest, ShowsTheFrameItsFormulaPicks) {
  struct Case {
    const char* formula;
    int frame;
  };
  const Case cases[] = {{"7", 7}, {"12", 9}, {"-1", 0}, {"2.99", 2}, {"\"no number\"", 0}, {"$second % 10", 4}};
  std::vector<ElementSpec> specs;
  for (const Case& c : cases) specs.push_back(with_value(c.formula));
  Result<ElementRenderers> renderers = prepare_on_worker(face_.text, specs);
  ASSERT_TRUE(renderers.ok()) << renderers.error().message;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto& sprite = dynamic_cast<SpriteRenderer&>(*(*renderers)[i]);
    EXPECT_EQ(sprite.frame_count(), 10u);
    const gpu::Image image = clock_frame({&sprite}, {0, 0, 34, 0});
    EXPECT_EQ(shown_frames(image), std::vector<int>{cases[i].frame}) << cases[i].formula;
    // Drawn where the frame stands on the layer quad, cut to the bar and a
    // pixel around it (the layer is 400 x 200 at (0, 50), twice the drawing).
    const int left = std::max(0, 40 * cases[i].frame - 1);
    const int right = std::min(400, 40 * cases[i].frame + 41);
    EXPECT_EQ(sprite.footprint(), (WindowRect{left, 50 + 119, std::uint32_t(right - left), 81})) << cases[i].formula;
  }
}

TEST_F(SpriteTest, FrameErrors) {
  struct Case {
    std::string text;
    std::string want;
    std::size_t frames_left;
  };
  const Case cases[] = {
      {film_face(R"(<rect id="film_1" x="20" y="60" width="20" height="40"/>)"),
       "Failed to create sprite texture for digit 1: Element 'film_1' must be a group <g>", 1},
      {film_face(R"(<g id="film_1"/>)"), "Failed to create sprite texture for digit 1: Element 'film_1' has no visible area",
       1},
      {film_face(R"(<g id="film_11"/>)"), "frame film_1 is missing: frames are numbered from 0 without gaps", 0},
  };
  for (const Case& c : cases) {
    SpriteRenderer sprite(with_value("0"));
    Status prepared = prepare_alone(sprite, c.text);
    ASSERT_FALSE(prepared.ok());
    EXPECT_EQ(prepared.error().message, c.want);
    EXPECT_EQ(sprite.frame_count(), c.frames_left) << c.want;
  }
}

// Sprites of many frames: 5,000 are refused before anything is drawn; the
// most frames there may be, each as large as the drawing, pass the pixel
// budget of a sprite (before that frame is drawn); each a dot, they keep a
// few pixels a frame. Errors name the sprite.
TEST_F(SpriteTest, ManyFramesAreBounded) {
  auto face = [](std::uint32_t n, const char* frame) {
    std::string frames;
    for (std::uint32_t i = 0; i < n; ++i) frames += fmt::format(fmt::runtime(frame), i, i % 200, i / 200 % 100);
    return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="200" height="100">{}</svg>)", frames);
  };
  const char* whole = R"(<g id="film_{0}"><rect width="200" height="100"/></g>)";
  const char* dot = R"(<g id="film_{0}"><rect x="{1}" y="{2}" width="1" height="1" fill="#ff0000"/></g>)";
  struct Case {
    std::uint32_t frames;
    const char* frame;
    const char* error;
  };
  const Case cases[] = {
      {5000, dot, "Sprite 'film' has 5000 frames; a sprite may have at most 1440"},
      {kMaxSpriteFrames, whole, "Sprite 'film' needs more than 67108864 pixels"},
  };
  for (const Case& c : cases) {
    SpriteRenderer sprite(with_value("0"));
    Status prepared = prepare_alone(sprite, face(c.frames, c.frame));
    ASSERT_FALSE(prepared.ok());
    EXPECT_EQ(prepared.error().message, c.error);
  }

  SpriteRenderer dots(with_value("1234"));
  Status prepared = prepare_alone(dots, face(kMaxSpriteFrames, dot));
  ASSERT_TRUE(prepared.ok()) << prepared.error().message;
  EXPECT_EQ(dots.frame_count(), kMaxSpriteFrames);
  dots.update(gpu_.queue, {0, 0, 0, 0});
  // The dot of frame 1234 at (34, 6), two pixels square, and a pixel around it.
  EXPECT_EQ(dots.footprint(), (WindowRect{67, 50 + 11, 4, 4}));
  const gpu::Image image = clock_frame({&dots}, {0, 0, 0, 0});
  EXPECT_EQ(image.at(69, 63), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(image.at(66, 63), (Rgba{0, 0, 0, 255}));
}

}  // namespace
}  // namespace quorvella
