// The message view: a fixed message under the product's logo, drawn on the
// CPU and shown through the framebuffer presenter, in place of the clock
// when the computer offers no graphics adapter or window surface. It draws
// the picture again only for a new window size; it ignores the time of day
// and the brightness.
//
// Event-loop thread. Warnings go to quorvella_core::renderer::message.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/window/framebuffer.h"
#include "svg/raster.h"
#include "view.h"

namespace quorvella {

struct Message {
  std::string title;               // drawn large
  std::vector<std::string> lines;  // drawn smaller below it
};

// The one message of the system: the screensaver cannot run for lack of graphics.
const Message& no_gpu_message();

// A face file too large to read; the reason names the file, its size and the limit.
Message face_too_large_message(std::string reason);

// Where the parts of the picture go in a window of width x height pixels.
struct MessageLayout {
  float logo_side = 0;  // 0.2 x the shorter side
  float logo_left = 0;
  float logo_top = 0;  // the logo's bottom edge on the vertical centre
  float title_size = 0;
  float line_size = 0;
  float centre_x = 0;
  float title_baseline = 0;  // 2.2 title sizes below the logo
};
MessageLayout message_layout(std::uint32_t width, std::uint32_t height);

// The title and lines as SVG text of width x height, centred on the layout's
// centre: the title in "#e0e0e0", the lines in "#a0a0a0".
std::string message_svg(const Message& message, std::uint32_t width, std::uint32_t height);

// The whole picture on opaque black; none when no pixmap of that size can be
// made. A logo that does not decode or a text that does not lay out is
// left out with a warning.
std::optional<Pixmap> draw_message(const Message& message, std::uint32_t width, std::uint32_t height);

// The pixmap's pixels in the presenter's words (0x00rrggbb), alpha dropped.
std::vector<std::uint32_t> presenter_words(const Pixmap& pixmap);

class MessageRenderer final : public FaceRenderer {
 public:
  MessageRenderer(window::FramebufferSurface surface, Message message)
      : surface_(std::move(surface)), message_(std::move(message)) {}

  // Shows the current picture; nothing before the first one.
  void render(const TimeOfDay& time) override;
  // Draws the picture for a new, non-zero size.
  void resize(std::uint32_t width, std::uint32_t height) override;
  std::optional<Instant> next_frame_time() const override { return std::nullopt; }
  void set_brightness(float) override {}

  window::PhysicalSize size() const { return {width_, height_}; }
  bool has_picture() const { return !pixels_.empty(); }

 private:
  std::vector<std::uint32_t> pixels_;
  window::FramebufferSurface surface_;
  Message message_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
};

// The message view for the window, drawn for its current size. Errors:
// "Failed to create the drawing surface: {}".
[[nodiscard]] Result<std::unique_ptr<MessageRenderer>> create_message_view(std::shared_ptr<window::Window> window,
                                                                           Message message);

}  // namespace quorvella
