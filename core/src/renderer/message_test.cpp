/*
 * Checks the message layout numbers and SVG text exactly, then rasterises whole pictures and tests
 * regions of their presenter words by colour class. Finally it drives MessageRenderer's resize
 * rules on a test window. The pixel tests rely on probe, which counts blue (logo), light grey
 * (text) and other non-black pixels in a half-open rectangle.
 */
#include "renderer/message.h"

#include <gtest/gtest.h>

#include "platform/window/event_loop.h"
#include "platform/window/test_display.h"

namespace quorvella {
namespace {

TEST(MessageLayoutTest, SizesAndTheSvgText) {
  const MessageLayout layout = message_layout(1920, 1080);
  EXPECT_FLOAT_EQ(layout.logo_side, 216);
  EXPECT_FLOAT_EQ(layout.title_size, 34.56f);
  EXPECT_FLOAT_EQ(layout.logo_left, 852);
  EXPECT_FLOAT_EQ(layout.logo_top, 324);
  // 0.7 x 34.56 is 24.192001 in 32-bit floats, and the lines' baselines add up in them.
  EXPECT_EQ(message_svg(no_gpu_message(), 1920, 1080),
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="1920" height="1080" font-family="sans-serif" )"
            R"(text-anchor="middle">)"
            R"(<text x="960" y="616.032" font-size="34.56" fill="#e0e0e0">The screensaver cannot run on this )"
            R"(computer</text>)"
            R"(<text x="960" y="679.968" font-size="24.192001" fill="#a0a0a0">No graphics card is available through )"
            R"(Vulkan, Metal or Direct3D 12.</text>)"
            R"(<text x="960" y="716.25604" font-size="24.192001" fill="#a0a0a0">This is usual in a virtual )"
            R"(machine.</text></svg>)");
  // 0.032 x 200 is below the smallest title size.
  const MessageLayout low = message_layout(300, 200);
  // For 300 x 200, logo_side is 40, so the title baseline is 100 + 2.2 x 12 = 126.4, and the
  // line's is 126.4 + 0.8 x 12 + 1.5 x 8.4 = 148.6.
  EXPECT_FLOAT_EQ(low.title_size, 12);
  EXPECT_FLOAT_EQ(low.line_size, 8.4f);
  // Checks that &, < and > are escaped in both the title and a line.
  EXPECT_EQ(message_svg({"a & <b>", {"c > d"}}, 300, 200),
            R"(<svg xmlns="http://www.w3.org/2000/svg" width="300" height="200" font-family="sans-serif" )"
            R"(text-anchor="middle"><text x="150" y="126.4" font-size="12" fill="#e0e0e0">a &amp; &lt;b&gt;</text>)"
            R"(<text x="150" y="148.6" font-size="8.4" fill="#a0a0a0">c &gt; d</text></svg>)");
}

bool is_blue(std::uint32_t word) {
  const int r = word >> 16 & 0xff;
  const int g = word >> 8 & 0xff;
  const int b = word & 0xff;
  // Blue needs a strong blue channel, well above red and at least as high as green.
  return b > 128 && b > r + 40 && b >= g;
}
bool is_light_grey(std::uint32_t word) {
  const int r = word >> 16 & 0xff;
  const int g = word >> 8 & 0xff;
  const int b = word & 0xff;
  // Light grey needs a bright red channel with green and blue each within 8 of it.
  return r > 0x90 && std::abs(r - g) < 8 && std::abs(r - b) < 8;
}

// Counts of pixels in rows y0..y1 and columns x0..x1 (ends excluded).
struct Probe {
  int blue = 0;
  int light = 0;
  int other = 0;  // neither black nor the two above
};
Probe probe(const std::vector<std::uint32_t>& words, std::uint32_t width, int x0, int y0, int x1, int y1) {
  Probe p;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      // Words are row-major, with width words per row.
      const std::uint32_t word = words[static_cast<std::size_t>(y) * width + x];
      if (is_blue(word)) {
        ++p.blue;
      } else if (is_light_grey(word)) {
        ++p.light;
      } else if (word != 0) {
        ++p.other;
      }
    }
  }
  return p;
}

TEST(DrawMessageTest, LogoAboveTheCentreTextBelowOnBlack) {
  const std::optional<Pixmap> picture = draw_message(no_gpu_message(), 800, 600);
  ASSERT_TRUE(picture);
  const std::vector<std::uint32_t> words = presenter_words(*picture);
  ASSERT_EQ(words.size(), 800u * 600u);
  // The logo: 120 x 120 at (340, 180); the title's baseline at 180 + 120 + 2.2 x 19.2.
  EXPECT_GT(probe(words, 800, 370, 210, 430, 270).blue, 400) << "the logo's centre";
  // The top 170 rows lie above the logo's top edge at 180, so they hold neither logo nor text.
  EXPECT_EQ(probe(words, 800, 0, 0, 800, 170).blue + probe(words, 800, 0, 0, 800, 170).light, 0);
  // The title baseline is 180 + 120 + 42.24 = 342.24. The two lines' baselines are 357.6 + 20.16 =
  // 377.76 and 397.92, inside rows 350 to 400, so nothing light lies from row 420 down.
  EXPECT_GT(probe(words, 800, 100, 330, 700, 343).light, 300) << "the title";
  EXPECT_EQ(probe(words, 800, 0, 300, 800, 325).light, 0) << "above the title";
  EXPECT_GT(probe(words, 800, 100, 350, 700, 400).light, 300) << "the lines";
  EXPECT_EQ(probe(words, 800, 0, 420, 800, 600).light, 0) << "below the lines";
  // The top-left, top-right and bottom-right corners are opaque black, which is 0 once alpha is
  // dropped.
  for (const std::uint32_t corner : {words.front(), words[799], words.back()}) EXPECT_EQ(corner, 0u);
}

TEST(DrawMessageTest, TextWiderThanNineTenthsOfTheWindowIsShrunk) {
  const std::optional<Pixmap> picture = draw_message(no_gpu_message(), 200, 600);
  ASSERT_TRUE(picture);
  const std::vector<std::uint32_t> words = presenter_words(*picture);
  // The title alone is far wider than 200 pixels: shrunk to 180 about the
  // centre, it leaves the outer tenth free.
  EXPECT_EQ(probe(words, 200, 0, 300, 8, 600).light, 0);
  EXPECT_EQ(probe(words, 200, 192, 300, 200, 600).light, 0);
  EXPECT_GT(probe(words, 200, 10, 300, 190, 600).light, 100);
}

TEST(DrawMessageTest, NoPictureWithoutPixels) {
  EXPECT_FALSE(draw_message(no_gpu_message(), 0, 600));
  EXPECT_FALSE(draw_message(no_gpu_message(), 600, 0));
  // A side of kMaxPixmapSide + 1 is beyond what make_pixmap accepts.
  EXPECT_FALSE(draw_message(no_gpu_message(), kMaxPixmapSide + 1, 1));
}

class MessageRendererTest : public window::testing::LoopTest {};

TEST_F(MessageRendererTest, DrawsForEachNewSizeOnly) {
  window::testing::LambdaApp app;
  app.resume = [&](window::ActiveEventLoop& loop) {
    loop.exit();
    std::shared_ptr<window::Window> window = make_window(loop, false, {320, 240});
    auto made = create_message_view(window, no_gpu_message());
    ASSERT_TRUE(made.ok()) << made.error().message;
    MessageRenderer& renderer = *made.value();
    // create_message_view has already drawn the picture for the window's size.
    EXPECT_EQ(renderer.size(), (window::PhysicalSize{320, 240}));
    EXPECT_TRUE(renderer.has_picture());
    EXPECT_EQ(renderer.next_frame_time(), std::nullopt);
    struct Step {
      window::PhysicalSize resize;
      window::PhysicalSize size;
    };
    // Zero sides and the current size change nothing, and 400 x 300 is taken. A width of 2^31
    // leaves the size at 400 x 300. In resize that can only come from the surface refusing the
    // size, and the old picture stays.
    const Step steps[] = {{{0, 0}, {320, 240}}, {{0, 100}, {320, 240}}, {{320, 240}, {320, 240}},
                          {{400, 300}, {400, 300}}, {{2147483648u, 10}, {400, 300}}};
    for (const Step& step : steps) {
      renderer.resize(step.resize.width, step.resize.height);
      EXPECT_EQ(renderer.size(), step.size) << step.resize.width << "x" << step.resize.height;
      EXPECT_TRUE(renderer.has_picture());
    }
    // Neither call is checked: the brightness is ignored, and render only copies the picture to
    // the surface and presents it.
    renderer.set_brightness(0.1f);
    renderer.render({});
  };
  run(app);
}

}  // namespace
}  // namespace quorvella
