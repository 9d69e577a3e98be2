/*
 * Tests the CPU presenter against a real X display. In the first test, a window's buffer is filled
 * with a known pattern, presented once the window is shown, and read back from the screen pixel by
 * pixel. The cases differ in whether a GL context was made on the window first and in whether the
 * buffer is larger than the window. The second test checks that impossible sizes are refused and
 * leave the previous buffer in place.
 */
#include "platform/window/framebuffer.h"

#include <cstdint>
#include <vector>

#include "platform/window/event_loop.h"
#include "platform/window/gl_window.h"
#include "platform/window/test_display.h"

namespace quorvella::window {
namespace {

using testing::LambdaApp;

class FramebufferTest : public testing::LoopTest {};

// A different word for every pixel.
std::uint32_t pattern(std::uint32_t x, std::uint32_t y) {
  // Each channel is masked to a byte, so bits 24 to 31 stay 0 as the buffer layout requires. For
  // example, (1,2) gives red 3, green 10 and blue 7+22 = 29, which is 0x030A1D.
  return ((x * 3) & 0xff) << 16 | ((y * 5) & 0xff) << 8 | ((x * 7 + y * 11) & 0xff);
}

void fill(FramebufferSurface& surface) {
  const PhysicalSize size = surface.size();
  std::span<std::uint32_t> pixels = surface.buffer();
  for (std::uint32_t y = 0; y < size.height; ++y) {
    // Rows are size.width words apart, the same layout present reads with a pitch of width*4
    // bytes.
    for (std::uint32_t x = 0; x < size.width; ++x) pixels[y * size.width + x] = pattern(x, y);
  }
}

TEST_F(FramebufferTest, ShowsExactPixelsWhenShownAndAfterAGlContext) {
  constexpr int kWidth = 64;
  constexpr int kHeight = 48;
  struct Case {
    bool gl_context_first;  // the window was tried with the GPU first
    PhysicalSize buffer;    // larger than the window: cut at its edges
  };
  // The third case's 80x60 buffer shows only its top left 64x48. The same pattern check covers it,
  // because pattern depends on x and y alone.
  const Case cases[] = {{false, {kWidth, kHeight}}, {true, {kWidth, kHeight}}, {false, {80, 60}}};
  for (const Case& c : cases) {
    fresh_loop();
    std::shared_ptr<Window> window;
    std::optional<FramebufferSurface> surface;
    int presents = 0;
    LambdaApp app;
    app.resume = [&](ActiveEventLoop& loop) {
      window = make_window(loop, false, {kWidth, kHeight});
      if (c.gl_context_first) {
        // The context is destroyed at the end of this block, so the case checks that a window
        // which once had a GL context still takes a CPU image.
        auto context = create_gl_context(window);
        ASSERT_TRUE(context.ok()) << context.error().message;
      }
      auto made = FramebufferSurface::create(window);
      ASSERT_TRUE(made.ok()) << made.error().message;
      surface.emplace(std::move(made).value());
      ASSERT_TRUE(surface->resize(c.buffer.width, c.buffer.height).ok());
      fill(*surface);
      // Hidden: this one is lost, and the window asks for another once shown.
      ASSERT_TRUE(surface->present().ok());
      window->show();
    };
    app.event = [&](ActiveEventLoop& loop, WindowId, const WindowEvent& e) {
      // Only a redraw request presents, and the loop exits after the first one, so presents counts
      // exactly one present on the shown window.
      if (!std::holds_alternative<event::RedrawRequested>(e)) return;
      const Status presented = surface->present();
      EXPECT_TRUE(presented.ok()) << presented.error().message;
      ++presents;
      loop.exit();
    };
    run(app);
    EXPECT_EQ(presents, 1);
    // Only kWidth x kHeight pixels at the window's position are read, so the part of a larger
    // buffer past the window's edge is never compared.
    const testing::Geometry g = testing::geometry(x(), testing::x_window(*window));
    const std::vector<std::uint32_t> shown = testing::screen_pixels(x(), g.x, g.y, kWidth, kHeight);
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(kWidth * kHeight));
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // Only the first three wrong pixels are reported one by one. wrong still counts all of
        // them for the check below.
        if (shown[y * kWidth + x] != pattern(x, y) && ++wrong <= 3) {
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << shown[y * kWidth + x] << " instead of "
                        << pattern(x, y);
        }
      }
    }
    EXPECT_EQ(wrong, 0) << "gl first " << c.gl_context_first << ", buffer " << c.buffer.width;
    // This drops the test's holds on the surface and on the window, which the surface also keeps
    // alive, before the next case builds its own loop.
    surface.reset();
    window.reset();
  }
}

TEST_F(FramebufferTest, RefusesSizesItCannotShowAndKeepsItsOwn) {
  LambdaApp app;
  app.resume = [&](ActiveEventLoop& loop) {
    auto window = make_window(loop, false);
    auto surface = FramebufferSurface::create(window);
    ASSERT_TRUE(surface.ok()) << surface.error().message;
    EXPECT_TRUE(surface->buffer().empty());
    // The buffer is still empty, so present returns success without showing anything.
    EXPECT_TRUE(surface->present().ok()) << "nothing to show yet";
    ASSERT_TRUE(surface->resize(4, 3).ok());
    // 2147483648 is INT_MAX + 1, the smallest side refused for being too large rather than for
    // being zero.
    for (const PhysicalSize bad : {PhysicalSize{0, 3}, PhysicalSize{4, 0}, PhysicalSize{2147483648u, 1}}) {
      EXPECT_FALSE(surface->resize(bad.width, bad.height).ok()) << bad.width << "x" << bad.height;
    }
    // After the three refusals, the 4x3 size and its 12 words are still there.
    EXPECT_EQ(surface->size(), (PhysicalSize{4, 3}));
    EXPECT_EQ(surface->buffer().size(), 12u);
    loop.exit();
  };
  run(app);
}

}  // namespace
}  // namespace quorvella::window
