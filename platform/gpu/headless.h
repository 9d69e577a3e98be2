// Drawing without a window: a GL context with an offscreen drawable whose
// presented frames can be read back, and a GPU set up to draw into it (for
// tests and benchmarks).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/result.h"
#include "platform/gpu/gl_context.h"
#include "platform/gpu/gpu.h"

namespace quorvella::gpu {

// RGBA pixels of 8-bit channels, rows top to bottom.
struct Image {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba{};

  std::array<std::uint8_t, 4> at(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = &rgba[(std::size_t(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
};

// An OpenGL 3.3 core context without a window (Linux: EGL on Mesa's
// surfaceless platform). Its drawable is an RGBA8 framebuffer of its own,
// double-buffered: swap_buffers() finishes the frame and makes it the one
// that read_frame() gives.
class HeadlessGlContext : public GlContext {
 public:
  // Fails when no such context can be made.
  [[nodiscard]] static Result<std::shared_ptr<HeadlessGlContext>> create(Extent2D size);

  // A new size for the drawable; what it showed is lost. Thread that has it current.
  virtual void resize(Extent2D size) = 0;
  // The last presented frame (transparent black before the first). Thread that has it current.
  virtual Image read_frame() = 0;
};

// A device drawing into a headless surface, configured with the surface's
// first format, present mode and alpha mode. The calling thread is the
// drawing thread.
struct HeadlessGpu {
  std::shared_ptr<HeadlessGlContext> context{};
  Instance instance{};
  Surface surface{};
  Adapter adapter{};
  Device device{};
  Queue queue{};
  SurfaceConfiguration configuration{};

  [[nodiscard]] static Result<HeadlessGpu> create(Extent2D size, const DeviceDescriptor& descriptor = {});
  // The last presented frame. Drawing thread.
  Image read_frame() const { return context->read_frame(); }
};

}  // namespace quorvella::gpu
