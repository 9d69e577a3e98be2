#include "renderer/svg/clock_pass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "tests/support/clock_gpu.h"

namespace quorvella {
namespace {

constexpr PixelSize kWindow{64, 32};

Pixmap filled(std::uint32_t width, std::uint32_t height, std::uint8_t red, std::uint8_t green) {
  Pixmap image(width, height);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const Rgba texel{red, std::uint8_t(green + x * 4), std::uint8_t(y * 8), 255};
      std::copy(texel.begin(), texel.end(), &image.data[(std::size_t(y) * width + x) * 4]);
    }
  return image;
}

// A picture drawn 1:1 on its own quad, which says it reaches `footprint`.
class Picture final : public ElementRenderer {
 public:
  Picture(GpuTexture texture, gpu::Buffer vertices, WindowRect footprint)
      : texture_(std::move(texture)), vertices_(std::move(vertices)), footprint_(footprint) {}
  Status prepare(const PrepareContext&) override { return {}; }
  void update(const gpu::Queue&, const TimeOfDay&) override {}
  void draw(gpu::RenderPass& pass, const TimeOfDay&) const override {
    pass.set_vertex_buffer(0, vertices_);
    pass.set_bind_group(0, texture_.bind_group);
    pass.draw_indexed(6, 1, 0, 0, 0);
  }
  bool is_animating() const override { return false; }
  bool uses_dynamic_pipeline() const override { return false; }
  std::optional<WindowRect> footprint() const override { return footprint_; }
  std::uint64_t revision() const override { return 0; }

 private:
  GpuTexture texture_;
  gpu::Buffer vertices_;
  WindowRect footprint_;
};

class ClockPassTest : public ClockGpuTest {
 protected:
  std::unique_ptr<ElementRenderer> picture(WindowRect rect, std::uint8_t red, std::optional<WindowRect> says = {}) {
    const Quad quad = window_rect_quad(rect, kWindow.width, kWindow.height);
    gpu::Buffer vertices = gpu_.device.create_buffer_init(
        {.label = "Picture Vertices", .contents = gpu::bytes_of(quad), .usage = gpu::BufferUsage::Vertex});
    return std::make_unique<Picture>(texture(filled(rect.width, rect.height, red, 0)), std::move(vertices),
                                     says.value_or(rect));
  }

  // The pass drawn whole, and drawn in the rectangles over a magenta frame.
  std::pair<gpu::Image, gpu::Image> whole_and_in(const std::vector<gpu::ScissorRect>& rects,
                                                 const LayerTextures& layers, const ElementRenderers& elements) {
    const WindowRect area = layer_rect(kLayer, kWindow);
    gpu::Image whole = frame([&](gpu::CommandEncoder& encoder, const gpu::TextureView& target) {
      draw_clock_pass(encoder, target, *pipelines_, kGround, layers, elements, {}, {}, area);
    });
    gpu::Image in = frame([&](gpu::CommandEncoder& encoder, const gpu::TextureView& target) {
      clear_pass(encoder, target, {1, 0, 1, 1}).end();
      draw_clock_pass(encoder, target, *pipelines_, kGround, layers, elements, {}, rects, area);
    });
    return {std::move(whole), std::move(in)};
  }

  static constexpr PixelSize kLayer{32, 16};  // x 16 to 48, y 8 to 24
  // Channels of 0 and 1 alone: drivers that clear a rectangle by drawing
  // round a half otherwise than their whole clears do.
  static constexpr gpu::Color kGround{0, 0, 1, 1};
};

bool inside(const gpu::ScissorRect& r, std::uint32_t x, std::uint32_t y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// Drawn in rectangles, the pass shows inside each what the whole pass
// shows there, the layer and the elements that reach it included, and
// leaves the rest of the frame.
TEST_F(ClockPassTest, InRectanglesEqualsTheWholePassThere) {
  start(kWindow.width, kWindow.height);
  write_layer_quad(gpu_.queue, *pipelines_, kLayer.width, kLayer.height, kWindow.width, kWindow.height);
  // The second layer shows texels 4 to 9 by 2 to 5 only, half transparent at their edge.
  Pixmap spot = filled(kLayer.width, kLayer.height, 90, 10);
  for (std::uint32_t y = 0; y < kLayer.height; ++y)
    for (std::uint32_t x = 0; x < kLayer.width; ++x) {
      const bool inner = x >= 5 && x < 9 && y >= 3 && y < 5;
      const bool edge = !inner && x >= 4 && x < 10 && y >= 2 && y < 6;
      std::uint8_t* texel = &spot.data[(std::size_t(y) * kLayer.width + x) * 4];
      for (int c = 0; c < 4; ++c) texel[c] = inner ? texel[c] : edge ? std::uint8_t(texel[c] / 2) : 0;
    }
  const LayerTextures layers = create_layer_textures(
      gpu_.device, gpu_.queue, {filled(kLayer.width, kLayer.height, 200, 40), std::move(spot)}, kLayer, kWindow);
  ElementRenderers elements;
  elements.push_back(picture({20, 10, 8, 4}, 255));  // over the layers
  elements.push_back(picture({50, 26, 10, 4}, 30));  // beside them, as the badge
  const std::vector<gpu::ScissorRect> rects = {
      {17, 9, 5, 3},   // the layers and the first picture
      {25, 13, 2, 2},  // the second layer's last visible texels and beyond
      {40, 12, 4, 4},  // the first layer alone
      {52, 27, 3, 2},  // the second picture alone
      {2, 2, 3, 3},    // the ground alone
  };
  const auto [whole, in] = whole_and_in(rects, layers, elements);
  for (std::uint32_t y = 0; y < kWindow.height; ++y)
    for (std::uint32_t x = 0; x < kWindow.width; ++x) {
      const bool drawn = std::any_of(rects.begin(), rects.end(), [&](auto& r) { return inside(r, x, y); });
      const Rgba want = drawn ? whole.at(x, y) : Rgba{255, 0, 255, 255};
      ASSERT_EQ(in.at(x, y), want) << x << ", " << y;
    }
}

// A layer's visible box holds every texel whose alpha is not 0, whatever
// rows and columns they lie in.
TEST_F(ClockPassTest, LayerVisibleBox) {
  start(kWindow.width, kWindow.height);
  struct Case {
    const char* what;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> texels;  // (x, y) with alpha 1
    gpu::ScissorRect box;
  };
  const Case cases[] = {
      {"none", {}, {0, 0, 0, 0}},
      {"one", {{7, 3}}, {7, 3, 1, 1}},
      {"the corners", {{0, 0}, {31, 15}}, {0, 0, 32, 16}},
      {"the widest row in the middle, an empty row between",
       {{10, 2}, {3, 6}, {25, 6}, {12, 9}},
       {3, 2, 23, 8}},
      {"a column", {{5, 1}, {5, 14}}, {5, 1, 1, 14}},
  };
  for (const Case& c : cases) {
    Pixmap pixmap(kLayer.width, kLayer.height);
    for (auto [x, y] : c.texels) pixmap.data[(std::size_t(y) * kLayer.width + x) * 4 + 3] = 1;
    const LayerTextures layers = create_layer_textures(gpu_.device, gpu_.queue, {std::move(pixmap)}, kLayer, kWindow);
    ASSERT_TRUE(layers[0] && layers[0]->visible) << c.what;
    const gpu::ScissorRect& box = *layers[0]->visible;
    EXPECT_EQ((std::array{box.x, box.y, box.width, box.height}), (std::array{c.box.x, c.box.y, c.box.width, c.box.height}))
        << c.what;
  }
  Pixmap opaque = filled(kLayer.width, kLayer.height, 1, 1);
  const LayerTextures layers = create_layer_textures(gpu_.device, gpu_.queue, {std::move(opaque)}, kLayer, kWindow);
  EXPECT_EQ(layers[0]->visible->width, kLayer.width);
  EXPECT_EQ(layers[0]->visible->height, kLayer.height);
}

// A layer drawn 1:1 reaches its visible texels a pixel wider; one drawn
// otherwise, or of unknown texels, its whole area.
TEST_F(ClockPassTest, LayerReach) {
  start(kWindow.width, kWindow.height);
  GpuTexture layer = texture(filled(kLayer.width, kLayer.height, 1, 1));
  const WindowRect area = layer_rect(kLayer, kWindow);
  struct Case {
    std::optional<gpu::ScissorRect> visible;
    WindowRect area;
    WindowRect reach;
  };
  const Case cases[] = {
      {std::nullopt, area, area},
      {gpu::ScissorRect{4, 2, 6, 4}, area, {19, 9, 8, 6}},
      {gpu::ScissorRect{0, 0, 32, 16}, area, area},  // no wider than the area
      {gpu::ScissorRect{0, 0, 0, 0}, area, {16, 8, 0, 0}},
      {gpu::ScissorRect{4, 2, 6, 4}, {15, 8, 34, 16}, {15, 8, 34, 16}},  // the quad on half pixels
  };
  for (const Case& c : cases) {
    layer.visible = c.visible;
    EXPECT_EQ(layer_reach(layer, c.area), c.reach) << testing::PrintToString(c.visible.has_value());
  }
}

// A draw is not run in a rectangle that its footprint misses: a picture
// that says it stands elsewhere than it draws is missing there.
TEST_F(ClockPassTest, DrawsOutsideTheirFootprintAreNotRun) {
  start(kWindow.width, kWindow.height);
  write_layer_quad(gpu_.queue, *pipelines_, kLayer.width, kLayer.height, kWindow.width, kWindow.height);
  LayerTextures layers;
  ElementRenderers elements;
  elements.push_back(picture({40, 12, 8, 8}, 255, WindowRect{0, 0, 4, 4}));
  const auto [whole, in] = whole_and_in({{40, 12, 4, 4}, {0, 0, 4, 4}}, layers, elements);
  EXPECT_EQ(whole.at(41, 13)[0], 255);
  EXPECT_EQ(in.at(41, 13), (Rgba{0, 0, 255, 255}));  // the ground
}

}  // namespace
}  // namespace quorvella
