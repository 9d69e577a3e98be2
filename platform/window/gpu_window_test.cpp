#include <gmock/gmock.h>

#include <array>
#include <future>
#include <mutex>
#include <thread>

#include "platform/gpu/gpu.h"
#include "platform/window/event_loop.h"
#include "platform/window/gl_window.h"
#include "platform/window/test_display.h"

namespace quorvella::window {
namespace {

using namespace std::chrono_literals;
using testing::LambdaApp;

// A quad's texture sampled at its texture coordinates.
constexpr std::string_view kQuadShader = R"(#version 330 core
#pragma texture(0, 0) image sampler(0, 1)
#ifdef QV_VERTEX_STAGE
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
out vec2 v_uv;
void vs_main() { gl_Position = vec4(position, 0.0, 1.0); v_uv = uv; }
#endif
#ifdef QV_FRAGMENT_STAGE
uniform sampler2D image;
in vec2 v_uv;
layout(location = 0) out vec4 color;
void fs_main() { color = texture(image, v_uv); }
#endif
)";

struct Vertex {
  float x, y, u, v;
};

// The middle half of the surface each way, v = 0 at the top.
constexpr std::array<Vertex, 6> kQuad{{{-0.5f, -0.5f, 0, 1},
                                       {0.5f, -0.5f, 1, 1},
                                       {0.5f, 0.5f, 1, 0},
                                       {-0.5f, -0.5f, 0, 1},
                                       {0.5f, 0.5f, 1, 0},
                                       {-0.5f, 0.5f, 0, 0}}};

// 2 x 2 opaque texels, row 0 at the top, as 0RGB words.
constexpr std::array<std::uint32_t, 4> kTexels{0xff0000, 0x00ff00, 0x0000ff, 0xffd700};

// What a frame of that size shows: the clear colour around the quad, one
// texel in each quarter of it; without the quad, the clear colour alone.
std::uint32_t expected(std::uint32_t clear, bool quad, std::uint32_t width, std::uint32_t height, std::uint32_t x,
                       std::uint32_t y) {
  if (!quad || x < width / 4 || x >= width * 3 / 4 || y < height / 4 || y >= height * 3 / 4) return clear;
  return kTexels[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
}

gpu::Color color_of(std::uint32_t word) {
  return {((word >> 16) & 0xff) / 255.0, ((word >> 8) & 0xff) / 255.0, (word & 0xff) / 255.0, 1.0};
}

// What a worker hands back: the quad's texture, made and written there, in a bind group.
struct Upload {
  gpu::BindGroup group;
};

// The quad's texture, made and written through the device, in a bind group.
Upload upload(const gpu::Device& device, const gpu::Queue& queue, const gpu::BindGroupLayout& layout) {
  gpu::Texture texture =
      device.create_texture({.label = "Quad Texture",
                             .size = {2, 2, 1},
                             .format = gpu::TextureFormat::Rgba8Unorm,
                             .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst});
  std::array<std::uint8_t, 16> rgba{};
  for (std::size_t i = 0; i < kTexels.size(); ++i) {
    rgba[i * 4] = std::uint8_t(kTexels[i] >> 16);
    rgba[i * 4 + 1] = std::uint8_t(kTexels[i] >> 8);
    rgba[i * 4 + 2] = std::uint8_t(kTexels[i]);
    rgba[i * 4 + 3] = 255;
  }
  queue.write_texture({.texture = texture}, std::as_bytes(std::span(rgba)), {.bytes_per_row = 8}, {2, 2, 1});
  return Upload{device.create_bind_group(
      {.label = "Quad Group",
       .layout = layout,
       .entries = {{.binding = 0, .resource = texture.create_view()},
                   {.binding = 1, .resource = device.create_sampler({.label = "Quad Sampler"})}}})};
}

// The upload on a detached thread, as the element renderers do it; the
// worker wakes the loop when it is done.
std::future<Upload> upload_on_worker(gpu::Device device, gpu::Queue queue, gpu::BindGroupLayout layout,
                                     EventLoopProxy proxy) {
  std::promise<Upload> promise;
  std::future<Upload> future = promise.get_future();
  std::thread([device, queue, layout, proxy, promise = std::move(promise)]() mutable {
    promise.set_value(upload(device, queue, layout));
    proxy.wake_up();
  }).detach();
  return future;
}

// A window drawn by the GPU layer through the window layer's context.
class GpuWindowTest : public testing::LoopTest {
 protected:
  // Context, surface, adapter and device for the window, the surface
  // configured to the window's size; the calling thread draws.
  void set_up_gpu(std::shared_ptr<Window> window) {
    window_ = std::move(window);
    auto context = create_gl_context(window_);
    ASSERT_TRUE(context.ok()) << context.error().message;
    context_ = std::shared_ptr<gpu::GlContext>(std::move(context).value());
    auto surface = instance_.create_surface(context_);
    ASSERT_TRUE(surface.ok()) << surface.error().message;
    surface_ = std::move(surface).value();
    auto adapter = instance_.request_adapter({.compatible_surface = &surface_});
    ASSERT_TRUE(adapter.ok()) << adapter.error().message;
    auto device = adapter->request_device({.label = "Window Device"});
    ASSERT_TRUE(device.ok()) << device.error().message;
    std::tie(device_, queue_) = std::move(device).value();
    device_.on_uncaptured_error([this](std::string_view message) {
      std::lock_guard lock(mutex_);
      errors_.emplace_back(message);
    });
    const gpu::Extent2D size = context_->drawable_size();
    configure(size.width, size.height);

    layout_ = device_.create_bind_group_layout(
        {.label = "Quad Layout",
         .entries = {{.binding = 0, .visibility = gpu::ShaderStage::Fragment, .type = gpu::TextureBindingLayout{}},
                     {.binding = 1, .visibility = gpu::ShaderStage::Fragment, .type = gpu::SamplerBindingLayout{}}}});
    gpu::ShaderModule module = device_.create_shader_module({.label = "Quad Shader", .source = kQuadShader});
    pipeline_ = device_.create_render_pipeline({
        .label = "Quad Pipeline",
        .layout = device_.create_pipeline_layout({.label = "Quad Pipeline Layout", .bind_group_layouts = {layout_}}),
        .vertex = {.module = module,
                   .entry_point = "vs_main",
                   .buffers = {{.array_stride = sizeof(Vertex),
                                .step_mode = gpu::VertexStepMode::Vertex,
                                .attributes = {{gpu::VertexFormat::Float32x2, 0, 0},
                                               {gpu::VertexFormat::Float32x2, 8, 1}}}}},
        .primitive = {},
        .multisample = {},
        .fragment = gpu::FragmentState{.module = module,
                                       .entry_point = "fs_main",
                                       .targets = {{.format = gpu::TextureFormat::Rgba8Unorm,
                                                    .blend = gpu::kPremultipliedAlphaBlending}}},
    });
    quad_ = device_.create_buffer_init(
        {.label = "Quad", .contents = std::as_bytes(std::span(kQuad)), .usage = gpu::BufferUsage::Vertex});
  }

  void configure(std::uint32_t width, std::uint32_t height) {
    surface_.configure(device_, {.format = gpu::TextureFormat::Rgba8Unorm, .width = width, .height = height});
    configured_ = {width, height};
  }

  // One frame: the clear colour, and the quad once its texture is there.
  void draw(std::uint32_t clear, const gpu::BindGroup* group) {
    auto frame = surface_.get_current_texture();
    ASSERT_TRUE(frame.ok()) << frame.error().message;
    gpu::CommandEncoder encoder = device_.create_command_encoder({.label = "Frame"});
    {
      gpu::RenderPass pass = encoder.begin_render_pass(
          {.label = "Frame Pass",
           .color_attachments = {{.view = frame->texture().create_view(), .clear_value = color_of(clear)}}});
      if (group != nullptr) {
        pass.set_pipeline(pipeline_);
        pass.set_bind_group(0, *group);
        pass.set_vertex_buffer(0, quad_);
        pass.draw(6);
      }
    }
    queue_.submit(encoder.finish());
    frame->present();
  }

  // Whether the window shows that frame, waiting a little for the X server;
  // a test failure naming the first wrong pixel when it does not.
  bool shows(std::uint32_t clear, bool quad = true) {
    const std::uint32_t width = configured_.width;
    const std::uint32_t height = configured_.height;
    const testing::Geometry g = testing::geometry(x(), testing::x_window(*window_));
    std::vector<std::uint32_t> shown;
    std::size_t wrong = 0;
    for (auto until = Clock::now() + 2s; Clock::now() < until; std::this_thread::sleep_for(10ms)) {
      shown = testing::screen_pixels(x(), g.x, g.y, int(width), int(height));
      if (shown.size() != std::size_t(width) * height) continue;
      for (wrong = 0; wrong < shown.size(); ++wrong)
        if (shown[wrong] != expected(clear, quad, width, height, std::uint32_t(wrong % width), std::uint32_t(wrong / width)))
          break;
      if (wrong == shown.size()) return true;
    }
    if (wrong >= shown.size()) {
      ADD_FAILURE() << "no screenshot of " << width << " x " << height;
    } else {
      const std::uint32_t px = std::uint32_t(wrong % width);
      const std::uint32_t py = std::uint32_t(wrong / width);
      ADD_FAILURE() << width << " x " << height << ", pixel " << px << "," << py << ": " << std::hex << shown[wrong]
                    << " instead of " << expected(clear, quad, width, height, px, py);
    }
    return false;
  }

  std::vector<std::string> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }

  void TearDown() override {
    device_ = {};
    queue_ = {};
    surface_ = {};
    context_.reset();
    window_.reset();
  }

  std::shared_ptr<Window> window_;
  std::shared_ptr<gpu::GlContext> context_;
  gpu::Instance instance_;
  gpu::Surface surface_;
  gpu::Device device_;
  gpu::Queue queue_;
  gpu::BindGroupLayout layout_;
  gpu::RenderPipeline pipeline_;
  gpu::Buffer quad_;
  gpu::Extent2D configured_;
  std::mutex mutex_;
  std::vector<std::string> errors_;
};

// Frames after frames show exactly, with a texture a worker made while the
// loop drew; a resize reconfigures the surface and the next frames fill the
// new size.
TEST_F(GpuWindowTest, FramesShowExactlyWithAWorkersTextureAndAfterAResize) {
  constexpr std::uint32_t kWidth = 64;
  constexpr std::uint32_t kHeight = 48;
  constexpr gpu::Extent2D kResized{96, 64};
  constexpr std::array<std::uint32_t, 5> kClears{0x336699, 0x0a141e, 0xfafafa, 0x808080, 0x102030};
  constexpr std::size_t kBeforeResize = 3;

  std::future<Upload> pending;
  std::optional<gpu::BindGroup> group;
  std::size_t frame = 0;  // frames with the quad shown and checked
  bool presented = false;
  bool resizing = false;
  std::vector<gpu::Extent2D> resizes;
  LambdaApp app;
  app.resume = [&](ActiveEventLoop& loop) {
    std::shared_ptr<Window> window = make_window(loop, false, {kWidth, kHeight});
    ASSERT_TRUE(window);
    set_up_gpu(window);
    EXPECT_EQ(configured_, (gpu::Extent2D{kWidth, kHeight}));
    pending = upload_on_worker(device_, queue_, layout_, loop_->create_proxy());
    window->show();
  };
  app.event = [&](ActiveEventLoop&, WindowId, const WindowEvent& e) {
    if (const auto* resized = std::get_if<event::Resized>(&e)) {
      resizes.push_back({resized->size.width, resized->size.height});
      configure(resized->size.width, resized->size.height);
      window_->request_redraw();
      return;
    }
    if (!std::holds_alternative<event::RedrawRequested>(e)) return;
    // Until the texture is there, frames show the clear colour alone.
    draw(kClears[frame], group ? &*group : nullptr);
    presented = group.has_value() && (!resizing || configured_ == kResized);
  };
  app.idle = [&](ActiveEventLoop& loop) {
    if (!group && pending.valid() && pending.wait_for(0s) == std::future_status::ready) {
      group = pending.get().group;
      window_->request_redraw();
      return;
    }
    if (!presented) return;
    presented = false;
    if (!shows(kClears[frame]) || ++frame == kClears.size()) return loop.exit();
    if (frame == kBeforeResize) {
      resizing = true;
      XResizeWindow(x(), testing::x_window(*window_), kResized.width, kResized.height);
      XSync(x(), False);
      return;
    }
    window_->request_redraw();
  };
  run(app);
  EXPECT_EQ(frame, kClears.size());
  EXPECT_EQ(context_->drawable_size(), kResized);
  EXPECT_THAT(resizes, ::testing::Contains(kResized));
  EXPECT_THAT(errors(), ::testing::IsEmpty());
}

// Contexts made current on the drawing thread between frames (a shared one
// being made, another window's) do not take the next frames from the window.
TEST_F(GpuWindowTest, FramesKeepToTheWindowWhenOtherContextsAreMadeBetween) {
  std::unique_ptr<gpu::GlContext> shared;
  std::shared_ptr<Window> other;
  std::unique_ptr<gpu::GlContext> other_context;
  LambdaApp app;
  app.resume = [&](ActiveEventLoop& loop) {
    std::shared_ptr<Window> window = make_window(loop, false, {48, 32});
    ASSERT_TRUE(window);
    set_up_gpu(window);
    window->show();
  };
  app.event = [&](ActiveEventLoop& loop, WindowId, const WindowEvent& e) {
    if (!std::holds_alternative<event::RedrawRequested>(e) || loop.exiting()) return;
    loop.exit();
    const std::function<void()> between[] = {
        [] {},
        [&] {
          auto made = context_->create_shared();
          ASSERT_TRUE(made.ok()) << made.error().message;
          shared = std::move(made).value();
        },
        [&] {
          other = make_window(loop, false, {16, 16});  // hidden: it covers nothing
          ASSERT_TRUE(other);
          auto made = create_gl_context(other);
          ASSERT_TRUE(made.ok()) << made.error().message;
          other_context = std::move(made).value();
        },
    };
    std::uint32_t clear = 0x204060;
    for (const auto& step : between) {
      step();
      clear += 0x101010;
      draw(clear, nullptr);
      if (!shows(clear, false)) return;
    }
  };
  run(app);
  EXPECT_THAT(errors(), ::testing::IsEmpty());
  other_context.reset();
  shared.reset();
}

}  // namespace
}  // namespace quorvella::window
