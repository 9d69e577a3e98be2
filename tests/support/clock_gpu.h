// Test helpers for the clock's GPU drawing: a headless GPU with the clock
// pipelines whose every validation error fails the test, frames recorded
// into its surface and read back, and pixel comparisons.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/gpu/headless.h"
#include "renderer/gpu.h"
#include "renderer/svg/pipelines.h"

namespace quorvella {

using Rgba = std::array<std::uint8_t, 4>;

inline Rgba texel_of(const Pixmap& image, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = &image.data[(std::size_t(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// Channel by channel, at most `tolerance` apart.
inline testing::AssertionResult near(const Rgba& got, const Rgba& want, int tolerance) {
  for (int c = 0; c < 4; ++c)
    if (std::abs(int(got[c]) - int(want[c])) > tolerance)
      return testing::AssertionFailure() << "got (" << int(got[0]) << ", " << int(got[1]) << ", " << int(got[2]) << ", "
                                         << int(got[3]) << "), want (" << int(want[0]) << ", " << int(want[1]) << ", "
                                         << int(want[2]) << ", " << int(want[3]) << ")";
  return testing::AssertionSuccess();
}

// A headless window with the clock pipelines; every GPU error fails the test.
class ClockGpuTest : public testing::Test {
 protected:
  void start(std::uint32_t width, std::uint32_t height) {
    auto created = gpu::HeadlessGpu::create({width, height});
    ASSERT_TRUE(created.ok()) << created.error().message;
    gpu_ = std::move(*created);
    gpu_.device.on_uncaptured_error([this](std::string_view message) {
      std::lock_guard lock(mutex_);
      errors_.emplace_back(message);
    });
    pipelines_ = std::make_shared<const ClockPipelines>(create_clock_pipelines(gpu_.device, format()));
  }

  void TearDown() override {
    std::lock_guard lock(mutex_);
    EXPECT_THAT(errors_, testing::IsEmpty());
  }

  gpu::TextureFormat format() const { return gpu_.configuration.format; }

  GpuTexture texture(const Pixmap& pixels) { return create_texture(gpu_.device, gpu_.queue, pixels, "Layer"); }

  gpu::RenderPass clear_pass(gpu::CommandEncoder& encoder, const gpu::TextureView& target, gpu::Color clear) {
    return encoder.begin_render_pass(
        {.label = "Test Pass",
         .color_attachments = {{.view = target, .load_op = gpu::LoadOp::Clear, .clear_value = clear}}});
  }

  using Record = std::function<void(gpu::CommandEncoder&, const gpu::TextureView&)>;

  // Records a frame into the surface with `record` and presents it.
  void present(const Record& record) {
    auto surface_texture = gpu_.surface.get_current_texture();
    ASSERT_TRUE(surface_texture.ok()) << surface_texture.error().message;
    gpu::CommandEncoder encoder = gpu_.device.create_command_encoder({.label = "Test Encoder"});
    record(encoder, surface_texture->texture().create_view());
    gpu_.queue.submit(encoder.finish());
    surface_texture->present();
  }

  // The same, read back.
  gpu::Image frame(const Record& record) {
    present(record);
    return gpu_.read_frame();
  }

  template <typename T>
  gpu::Buffer uniform(const T& value, const char* label) {
    return gpu_.device.create_buffer_init({.label = label,
                                           .contents = gpu::bytes_of(value),
                                           .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  }

  gpu::HeadlessGpu gpu_;
  std::shared_ptr<const ClockPipelines> pipelines_;
  std::mutex mutex_;
  std::vector<std::string> errors_;
};

}  // namespace quorvella
