#include "renderer/svg/layers.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvella {
namespace {

std::string drawing(int width, int height, std::string_view body = "") {
  return fmt::format(R"(<svg xmlns="http://www.w3.org/2000/svg" width="{}" height="{}">{}</svg>)", width, height,
                     body);
}

// The premultiplied RGBA bytes of one pixel.
std::array<std::uint8_t, 4> pixel(const Pixmap& pixmap, std::uint32_t x, std::uint32_t y) {
  const std::size_t at = (std::size_t(y) * pixmap.width + x) * 4;
  return {pixmap.data[at], pixmap.data[at + 1], pixmap.data[at + 2], pixmap.data[at + 3]};
}

TEST(LayerSize, Boxes) {
  struct Case {
    std::uint32_t width, height;
    float fraction;
    PixelSize target, preview;
  };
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
  const Case cases[] = {
      {drawing(300, 100), 540, 540, {540, 180}},
      {drawing(300, 100), 10, 1, {3, 1}},
      // Cut toward zero, no side raised to 1.
      {drawing(300, 100), 2, 100, {2, 0}},
      {drawing(100, 300), 1728, 972, {324, 972}},
      {R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="-30 -30 842 280"/>)", 1728, 972, {1728, 574}},
  };
  for (const Case& c : cases) {
    Result<PixelSize> size = fit_layer_size(LayerTexts{c.text, std::nullopt}, c.box_width, c.box_height);
    ASSERT_TRUE(size.ok()) << size.error().message;
    EXPECT_EQ(*size, c.size) << c.text << " into " << c.box_width << "x" << c.box_height;
  }
  Result<PixelSize> broken = fit_layer_size(LayerTexts{"<svg"}, 10, 10);
  ASSERT_FALSE(broken.ok());
  EXPECT_TRUE(broken.error().message.starts_with("Failed to parse SVG: ")) << broken.error().message;
}

TEST(LayerPixmaps, OnePerPresentText) {
  const std::string red = drawing(30, 10, R"(<rect width="10" height="10" fill="#ff0000"/>)");
  const std::string blue = drawing(30, 10, R"(<rect x="20" width="10" height="10" fill="#0000ff"/>)");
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
  EXPECT_EQ(pixel(bottom, 5, 10), (std::array<std::uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(pixel(bottom, 50, 10)[3], 0);
  EXPECT_EQ(pixel(top, 50, 10), (std::array<std::uint8_t, 4>{0, 0, 255, 255}));
  EXPECT_EQ(pixel(top, 5, 10)[3], 0);
}

TEST(LayerPixmaps, FirstFailureFailsTheCall) {
  Result<LayerPixmaps> pixmaps = rasterize_layers(LayerTexts{drawing(10, 10), "<svg><g>"}, 10, 10);
  ASSERT_FALSE(pixmaps.ok());
  EXPECT_TRUE(pixmaps.error().message.starts_with("Failed to parse SVG: ")) << pixmaps.error().message;
}

TEST(Layers, BackgroundOnly) {
  const LayerAnchor anchors[] = {{false, "a"}, {true, "digit"}, {false, "b"}};
  EXPECT_EQ(background_only_layers("<svg/>", anchors), (LayerTexts{"<svg/>", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(background_only_layers("<svg/>", {}), (LayerTexts{"<svg/>"}));
}

}  // namespace
}  // namespace quorvella
