// The CPU framebuffer presenter: shows a buffer of pixels in a window as a
// plain system image, without the GPU. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "base/result.h"
#include "platform/window/window.h"

namespace quorvella::window {

class FramebufferSurface {
 public:
  // The presenter's surface on the window; it keeps the window alive. Errors:
  // the window cannot show an image (the system's text).
  [[nodiscard]] static Result<FramebufferSurface> create(std::shared_ptr<Window> window);

  // Makes the buffer width × height pixels. Errors: a side of 0 or above
  // 2,147,483,647; the buffer keeps its old size then.
  [[nodiscard]] Status resize(std::uint32_t width, std::uint32_t height);
  // The buffer: one word a pixel, row after row from the top left, red in
  // bits 16 to 23, green in 8 to 15, blue in 0 to 7, bits 24 to 31 unused.
  // Empty until the first resize. What it holds stays until it is changed.
  std::span<std::uint32_t> buffer() { return pixels_; }
  PhysicalSize size() const { return size_; }
  // Shows the buffer at the window's top left corner, cut to the window.
  // Errors carry the system's text.
  [[nodiscard]] Status present();

 private:
  explicit FramebufferSurface(std::shared_ptr<Window> window) : window_(std::move(window)) {}

  std::shared_ptr<Window> window_;
  std::vector<std::uint32_t> pixels_;
  PhysicalSize size_;
};

}  // namespace quorvella::window
