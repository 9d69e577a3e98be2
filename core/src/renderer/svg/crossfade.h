// The old look of a face laid over the new one after a style change, fading
// out: the old layers and element renderers drawn into a texture of the
// window's size, then laid over the new frame with the share still seen.
// The texture is kept from frame to frame: a frame draws into it only what
// the old elements changed.
//
// Drawing thread.
#pragma once

#include <chrono>
#include <optional>
#include <span>

#include "metadata/parser.h"
#include "platform/gpu/gpu.h"
#include "renderer/gpu.h"
#include "renderer/svg/clock_pass.h"
#include "renderer/svg/damage.h"
#include "renderer/svg/element/mod.h"
#include "renderer/svg/layers.h"
#include "renderer/svg/pipelines.h"

namespace quorvella {

struct Crossfade {
  LayerTextures layers{};  // the old look's
  ElementRenderers elements{};
  gpu::TextureView old_frame{};  // of "Crossfade Old Frame", the window's size
  std::chrono::steady_clock::time_point start{};
  FadeTime duration{};
  gpu::Buffer opacity{};      // "Crossfade Opacity": four floats
  gpu::BindGroup bind_group{};  // "Crossfade Bind Group"
  // "Crossfade Ground": one texel of the surface format, the overlay's colour
  // where both looks show the background alone; "Crossfade Ground
  // Vertices": the window quad it is drawn on.
  GpuTexture ground{};
  gpu::Buffer window_quad{};
  FrameDamage damage{};  // what the old frame lacks of the old look; a new one lacks everything
  // The old frame is to be copied from the frame that the old look was kept
  // in before the crossfade, to which `damage` then applies.
  bool from_kept_frame = false;

  // The old look with a frame texture of the window's size and format
  // (drawn into, sampled and copied into), starting at `start`.
  static Crossfade create(const gpu::Device& device, const CrossfadePipeline& pipeline, LayerTextures layers,
                          ElementRenderers elements, FadeTime duration, PixelSize window, gpu::TextureFormat format,
                          std::chrono::steady_clock::time_point start);

  // Whether `elapsed` has reached the duration.
  bool over(std::chrono::nanoseconds elapsed) const;
};

// The share of the old frame still seen after `elapsed`: 1 - elapsed /
// duration in 32-bit floats of seconds, within 0 to 1; 0 for a duration of 0.
float crossfade_opacity(std::chrono::nanoseconds elapsed, FadeTime duration);

// Records the old look's clock pass into its frame texture where `drawn`
// says (its elements updated for the time already; its layers on
// `layer_area`, as draw_clock_pass) and the "Crossfade Render Pass" that lays
// the old frame over the window with the opacity for `elapsed`.
//
// `differ` (disjoint rectangles; none: anywhere) is where the two looks may
// show other pixels than the opaque background. Elsewhere both show it, so
// the overlay gives one colour there: it is drawn at one such pixel only,
// which is copied into the ground texel and drawn over the rest with the
// Static Pipeline ("Crossfade Ground Pass"), the pixels the overlay would
// have given.
void draw_with_crossfade(const Crossfade& crossfade, gpu::CommandEncoder& encoder, const gpu::Queue& queue,
                         const gpu::TextureView& window, const ClockPipelines& pipelines,
                         const CrossfadePipeline& pipeline, const gpu::Color& background, const TimeOfDay& time,
                         std::chrono::nanoseconds elapsed, const Damage& drawn,
                         std::optional<WindowRect> layer_area = std::nullopt,
                         std::span<const gpu::ScissorRect> differ = {});

}  // namespace quorvella
