// The renderer in a real window on a display with OpenGL (Mesa's software
// driver): after each resize, once the full-size background is in, the
// window shows what a renderer prepared at that size shows.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "builtin_face.h"
#include "renderer/svg/renderer.h"
#include "tests/support/captured_log.h"
#include "tests/support/svg_renderer_gpu.h"
#include "platform/window/test_display.h"

namespace quorvella {
namespace {

using namespace std::chrono_literals;
using window::Clock;

constexpr std::array<PixelSize, 5> kSizes{{{800, 600}, {1200, 700}, {500, 300}, {900, 500}, {1920, 1080}}};

// The first pixel where the screen's rectangle at (left, top) differs from
// the image, as a text; empty when they agree.
std::string differs(Display* x, int left, int top, const gpu::Image& want) {
  const std::vector<std::uint32_t> shown =
      window::testing::screen_pixels(x, left, top, int(want.width), int(want.height));
  if (shown.size() != std::size_t(want.width) * want.height) return "no screenshot";
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto px = std::uint32_t(i % want.width), py = std::uint32_t(i / want.width);
    const auto [r, g, b, a] = want.at(px, py);
    const std::uint32_t expected = std::uint32_t(r) << 16 | std::uint32_t(g) << 8 | b;
    if (shown[i] != expected) {
      return fmt::format("{}x{}, pixel {},{}: {:06x} instead of {:06x}", want.width, want.height, px, py, shown[i],
                         expected);
    }
  }
  return "";
}

class RendererWindowTest : public SvgRendererTest {
 protected:
  // What a renderer made for each size shows, once its full-size background is in.
  std::vector<gpu::Image> fresh_starts(const OptionMap& options, const TimeOfDay& time) {
    std::vector<gpu::Image> frames;
    for (PixelSize size : kSizes) {
      std::unique_ptr<SvgRenderer> fresh = renderer(BUILTIN_FACE_SVG, options, size);
      if (!fresh) return {};
      settle_background(*fresh, time);
      frames.push_back(frame());
      fresh.reset();
      wait_for_jobs();
    }
    return frames;
  }

  // A window of the first size at the screen's corner, its renderer moved
  // through the sizes by the window system; one text per size where the
  // window, once the full-size background is in, shows something else than
  // the fresh start.
  std::vector<std::string> resized_in_window(const OptionMap& options, const TimeOfDay& time,
                                             const std::vector<gpu::Image>& fresh, bool keeps_frames) {
    auto loop = window::EventLoop::create();
    if (!loop.ok()) return {loop.error().message};
    std::shared_ptr<window::Window> window;
    std::unique_ptr<SvgRenderer> renderer;
    std::vector<std::string> found;
    std::size_t step = 0;        // the size asked for
    bool at_size = true;         // the renderer has it
    window::testing::LambdaApp app;
    app.give_up = Clock::now() + 90s;
    app.resume = [&](window::ActiveEventLoop& active) {
      auto made = active.create_window({.title = "Quorvella", .inner_size = {kSizes[0].width, kSizes[0].height}});
      ASSERT_TRUE(made.ok()) << made.error().message;
      window = *made;
      XMoveWindow(display_.x(), window::testing::x_window(*window), 0, 0);
      XSync(display_.x(), False);
      window->show();
      DrawingTarget target = window_target(window);
      if (!keeps_frames) {
        target.context = [inner = target.context]() -> Result<std::shared_ptr<gpu::GlContext>> {
          TRY_ASSIGN(std::shared_ptr<gpu::GlContext> context, inner());
          return std::shared_ptr<gpu::GlContext>(std::make_shared<SwapOnlyContext>(context));
        };
      }
      renderer = renderer_of(prepare_for(BUILTIN_FACE_SVG, options, std::move(target)));
      ASSERT_TRUE(renderer);
      app.settled = Clock::now() + 300ms;  // mapped and exposed
    };
    app.event = [&](window::ActiveEventLoop&, window::WindowId, const window::WindowEvent& e) {
      if (const auto* resized = std::get_if<window::event::Resized>(&e)) {
        renderer->resize(resized->size.width, resized->size.height);
        at_size = PixelSize{resized->size.width, resized->size.height} == kSizes[step];
      } else if (const auto* redraw = std::get_if<window::event::RedrawRequested>(&e)) {
        if (redraw->exposed) renderer->window_exposed();
        renderer->render(time);
      }
    };
    app.idle = [&](window::ActiveEventLoop& active) {
      if (!renderer || !at_size) return;
      settle_background(*renderer, time);
      const window::testing::Geometry g = window::testing::geometry(display_.x(), window::testing::x_window(*window));
      std::string last;
      for (auto until = Clock::now() + 2s; Clock::now() < until; std::this_thread::sleep_for(20ms)) {
        last = differs(display_.x(), g.x, g.y, fresh[step]);
        if (last.empty()) break;
      }
      if (!last.empty()) found.push_back(last);
      if (++step == kSizes.size()) return active.exit();
      at_size = false;
      XResizeWindow(display_.x(), window::testing::x_window(*window), kSizes[step].width, kSizes[step].height);
      XSync(display_.x(), False);
    };
    const Status ran = loop->run(app);
    if (!ran.ok()) found.push_back(ran.error().message);
    if (step != kSizes.size()) found.push_back(fmt::format("stopped at size {}", step));
    // The renderer, its jobs and contexts, the window, then the loop.
    renderer.reset();
    wait_for_jobs();
    window.reset();
    return found;
  }

  window::testing::PrivateDisplay display_;
};

// Growing, shrinking and growing again, with either kind of kept frame (the
// surface's own where rectangles can be shown, a texture of the window's
// size where frames can only be swapped): at each size the window shows
// exactly what a fresh start at that size shows, and the window system
// reports no error.
TEST_F(RendererWindowTest, AfterEachResizeTheWindowShowsWhatAFreshStartAtThatSizeShows) {
  ASSERT_TRUE(display_.ok()) << "no Xvfb";
  const OptionMap options{{"timeformat", TimeFormat::Hours24}, {"seconds", true}};
  const TimeOfDay time{10, 8, 42, 0};
  const std::vector<gpu::Image> fresh = fresh_starts(options, time);
  ASSERT_EQ(fresh.size(), kSizes.size());
  for (const bool keeps_frames : {true, false}) {
    SCOPED_TRACE(keeps_frames ? "the surface keeps the frame" : "a texture keeps the frame");
    CapturedLog log("quorvella_platform::window=warn");
    EXPECT_THAT(resized_in_window(options, time, fresh, keeps_frames), ::testing::IsEmpty());
    EXPECT_THAT(log.messages(), ::testing::IsEmpty());
  }
}

}  // namespace
}  // namespace quorvella
