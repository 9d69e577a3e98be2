// The loading indicator: the logo with its two rings turning in opposite
// directions (an ease-in-out turn every 2.2 s, after 0.3 s of standing
// still), shown while a face's renderer is being prepared.
//
// Event-loop thread (the device's drawing thread). Log target
// quorvella_core::renderer::svg::loading.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "platform/gpu/gpu.h"
#include "renderer/svg/element/mod.h"
#include "renderer/gpu.h"
#include "renderer/svg/pipelines.h"
#include "svg/raster.h"

namespace quorvella {

// The rings' angle in degrees (the middle ring's; the outer ring turns by
// its negative) at a time since the indicator was made.
float loading_angle(std::chrono::nanoseconds elapsed);

// The loading logo with the angle filled in, one digit after the point:
// every "{MIDDLE}" becomes the angle, every "{OUTER}" its negative.
std::string loading_logo_text(float angle);

// The logo at rest (angle 0, the picture of every frame in the first 0.3 s)
// fitted into a window of the size, without the transparent edges that a
// centred drawing of it needs not (every frame's picture is so cut). Any
// thread; an error when it cannot be drawn.
Result<Pixmap> draw_loading_logo_at_rest(PixelSize window);

class LoadingIndicator {
 public:
  // Draws with the surface's device and the pipelines' Static Pipeline and
  // quad buffers, into a window of the size (its size when the indicator
  // was made; later resizes are not followed). The clock times the frames.
  // `at_rest` is draw_loading_logo_at_rest's picture for the window, drawn
  // ahead so that the first frame need not draw it.
  LoadingIndicator(gpu::Device device, gpu::Queue queue, gpu::Surface surface,
                   std::shared_ptr<const ClockPipelines> pipelines, PixelSize window,
                   MonotonicClock clock = real_clock(), std::optional<Pixmap> at_rest = std::nullopt);

  // Draws and presents one frame, or nothing when the last one is less than
  // 16 ms old, the surface gives no texture or the logo cannot be drawn.
  // Writes the logo's quad into the Vertex Buffer. A frame at the last
  // frame's angle shows the last frame's texture again. Reports nothing.
  void draw_frame();

  // When the last frame was presented; none before the first.
  std::optional<std::chrono::steady_clock::time_point> last_frame() const { return last_frame_; }

 private:
  std::optional<std::chrono::steady_clock::time_point> last_frame_;
  PixelSize window_;
  gpu::Device device_;
  gpu::Queue queue_;
  gpu::Surface surface_;
  std::shared_ptr<const ClockPipelines> pipelines_;
  MonotonicClock clock_;
  std::chrono::steady_clock::time_point start_;
  std::optional<Pixmap> at_rest_;
  // The logo of the last frame and its text.
  std::string shown_text_;
  std::optional<GpuTexture> shown_;
};

}  // namespace quorvella
