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
#include "renderer/svg/pipelines.h"

namespace quorvella {

// The rings' angle in degrees (the middle ring's; the outer ring turns by
// its negative) at a time since the indicator was made.
float loading_angle(std::chrono::nanoseconds elapsed);

// The loading logo with the angle filled in, one digit after the point:
// every "{MIDDLE}" becomes the angle, every "{OUTER}" its negative.
std::string loading_logo_text(float angle);

class LoadingIndicator {
 public:
  // Draws with the surface's device and the pipelines' Static Pipeline and
  // quad buffers, into a window of the size (its size when the indicator
  // was made; later resizes are not followed). The clock times the frames.
  LoadingIndicator(gpu::Device device, gpu::Queue queue, gpu::Surface surface,
                   std::shared_ptr<const ClockPipelines> pipelines, PixelSize window,
                   MonotonicClock clock = real_clock());

  // Draws and presents one frame, or nothing when the last one is less than
  // 16 ms old, the surface gives no texture or the logo cannot be drawn.
  // Writes the logo's quad into the Vertex Buffer. Reports nothing.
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
};

}  // namespace quorvella
