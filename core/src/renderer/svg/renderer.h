// The GPU renderer of an SVG face once it is prepared: one clock frame at a
// time, the clock pass that draws layers and elements in turn, style changes
// drawn on a worker and crossfaded in, the full-size background that
// follows preview-size layers, resizes, night dimming.
//
// The renderer keeps the last frame and draws into it only what changed (the
// old and new pixels of each element that changed, or, when a new style
// replaced the elements over the same layers, of each one that does not
// draw what its predecessor drew; everything when the kept frame is new,
// the brightness changed or the layers were replaced). A new style keeps
// the layers and glyph sets that it draws alike, and takes over the glyph
// sets of the look before where it goes back to them. Where the surface
// keeps frames, the kept frame is the surface's own texture, and only what
// changed is shown; elsewhere it is a texture of the window's size, copied
// whole to the surface's texture for each frame.
//
// While a crossfade runs, each look is kept in a texture of its own, the new
// one undimmed in the kept frame (a texture of the window's size on either
// kind of surface) and the old one in the crossfade's old frame, both drawn
// into where their own elements changed; both begin as copies of the frame
// kept before. Each frame copies the new look whole to the surface's
// texture, lays the old one over it (draw_with_crossfade: where the looks
// may differ, and one colour over the background they share), dims the
// whole and shows the whole.
// The frame after the crossfade goes on from the new look's kept frame.
//
// Its worker jobs (jobs.h) are polled once per frame without waiting; a job
// that a newer style or a resize made stale is given up by dropping its
// receiver.
//
// Event-loop thread (the device's drawing thread). Log target
// quorvella_core::renderer::svg::renderer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "channel.h"
#include "platform/gpu/gpu.h"
#include "renderer/gpu.h"
#include "renderer/svg/clock_pass.h"
#include "renderer/svg/crossfade.h"
#include "renderer/svg/damage.h"
#include "renderer/svg/element/mod.h"
#include "renderer/svg/jobs.h"
#include "renderer/svg/layers.h"
#include "renderer/svg/pipelines.h"
#include "renderer/svg/style_state.h"
#include "view.h"

namespace quorvella {

class SvgRenderer final : public FaceRenderer {
 public:
  // What the renderer is assembled from when its preparation is done.
  struct Parts {
    StyleState style;
    std::string svg;  // the current look's recoloured face text
    LayerTextures layers;
    ElementRenderers elements;
    LayerTexts layer_texts;
    gpu::SurfaceConfiguration configuration;  // its size is the window's
    gpu::Device device;
    gpu::Queue queue;
    gpu::Surface surface;
    std::shared_ptr<const ClockPipelines> pipelines;
    gpu::Color background{0, 0, 0, 1};
    PixelSize layer_size;
    float size_fraction = 0.9f;
    bool surface_keeps_frames = false;    // SurfaceTexture::present_rects works
    MonotonicClock clock = real_clock();  // frames and jobs are timed by it
  };

  // How its worker jobs run: their bodies, and what starts a body on a
  // detached thread (called on the drawing thread). Tests give their own.
  struct Jobs {
    std::function<void(NewStyleInput)> new_style = new_style_job;
    std::function<void(FullSizeInput)> full_size = full_size_background_job;
    std::function<void(std::function<void()>)> spawn = [](std::function<void()> body) {
      oneshot::spawn_worker(std::move(body));
    };
  };

  explicit SvgRenderer(Parts parts);

  // One frame for the time, in this order: a crossfade whose time is over
  // ends; a finished new-style job is installed (crossfading from the old
  // look when its change has a fade and the layer size stays), or its error
  // logged as "The clock keeps its look: {}"; with no job pending and no
  // crossfade, a change of the style starts a new-style job; layers at
  // preview size start the full-size background job, whose layers replace
  // them when they come ("Full size background failed: {}" otherwise); then
  // the elements are updated, what changed is drawn into the kept frame (the
  // old look laid over it while a crossfade runs, the dim pass last) and
  // presented. When the surface gives no texture, it is configured again and
  // the frame is skipped without a word. Never waits for a job.
  void render(const TimeOfDay& time) override;
  // At once, for a new size (a side of 0 and the current size are ignored):
  // a pending new-style job is given up and the style drawn again by the
  // next frame, a crossfade ends, the surface is configured for the size,
  // the layers are rasterised at preview size here (a full-size background
  // job follows with the next frame), the layer quad written for the size
  // and the element renderers prepared again (the pipelines stay). Failures
  // are logged: "Failed to parse SVG on resize: {}", "Failed to re-prepare
  // renderer on resize: {}", "Background preview failed on resize: {}"; the
  // renderer goes on.
  void resize(std::uint32_t width, std::uint32_t height) override;
  // 16 ms after the last frame while a crossfade runs, an element animates
  // or a new-style or full-size background job is pending; none otherwise.
  std::optional<Instant> next_frame_time() const override;
  // Kept for the following frames; the first value below 1 makes the dim
  // pipeline, which then stays.
  void set_brightness(float value) override;
  // The next frame shows the whole kept frame.
  void window_exposed() override { show_whole_ = true; }

  // For tests and benchmarks: the job bodies to run from now on.
  void run_jobs_with(Jobs jobs) { jobs_ = std::move(jobs); }
  // For comparisons: every frame drawn whole into the surface, without the
  // kept frame, as when nothing is saved.
  void draw_whole_frames(bool whole) { whole_frames_ = whole; }
  // What the last frame drew into the kept frame.
  const Damage& last_damage() const { return last_damage_; }
  bool has_dim_pipeline() const { return dim_.has_value(); }
  const gpu::SurfaceConfiguration& configuration() const { return configuration_; }
  // Whether a new-style or full-size background job is pending, and whether a crossfade runs.
  bool new_style_pending() const { return new_style_job_.has_value(); }
  // Whether the pending new-style job has sent its message (the next frame takes it).
  bool new_style_sent() const { return new_style_job_ && new_style_job_->ready(); }
  bool full_size_pending() const { return full_size_job_.has_value(); }
  bool crossfading() const { return crossfade_.has_value(); }
  PixelSize layer_size() const { return layer_size_; }
  const ElementRenderers& elements() const { return elements_; }

 private:
  // The steps of a frame that belong to style changes and the full-size
  // background, in frame order.
  void end_finished_crossfade();
  void take_new_style();
  void install(NewStyle style);
  void restyle_for(const TimeOfDay& time);
  void start_full_size_background();
  void take_full_size_background();
  // The job's body started on its own thread with the input.
  template <typename Input>
  void start(const std::function<void(Input)>& job, Input input);

  // A frame drawn whole into the surface's texture, as when nothing is kept.
  void draw_whole_frame(gpu::CommandEncoder& encoder, gpu::SurfaceTexture& surface, const TimeOfDay& time);
  // A frame drawn into the kept frame where it changed.
  void draw_kept_frame(gpu::CommandEncoder& encoder, gpu::SurfaceTexture& surface, const TimeOfDay& time);
  // A frame of the crossfade: each look drawn where it changed, then laid together.
  void draw_crossfade_frame(gpu::CommandEncoder& encoder, gpu::SurfaceTexture& surface, const TimeOfDay& time);
  // Shows the surface's texture whole; where the surface keeps frames it
  // then holds both looks while a crossfade runs.
  void present_whole(gpu::SurfaceTexture& surface);
  // The kept texture at the surface's size; whether it was made anew (it
  // then holds nothing yet).
  bool keep_frame_of_surface_size();
  // The clock pass of the current look into the target where `drawn` says.
  void draw_look(gpu::CommandEncoder& encoder, const gpu::TextureView& target, const Damage& drawn,
                 const TimeOfDay& time);
  // The crossfade pass over the target, with the old frame's clock pass where `drawn` says.
  void lay_old_look_over(gpu::CommandEncoder& encoder, const gpu::TextureView& target, const Damage& drawn,
                         const TimeOfDay& time);

  PixelSize window() const { return {configuration_.width, configuration_.height}; }

  std::optional<oneshot::Receiver<Result<LayerPixmaps>>> full_size_job_;
  std::optional<oneshot::Receiver<Result<NewStyle>>> new_style_job_;
  StyleState style_;
  std::string svg_;
  LayerTextures layers_;
  ElementRenderers elements_;
  // The glyph sets of the look before this one that this one does not draw
  // with: a style that goes back to that look takes them over.
  std::vector<std::shared_ptr<const GlyphSet>> previous_glyph_sets_;
  // The size of the drawing the look's job read, should a job have made it.
  std::optional<DrawingSize> drawing_size_;
  LayerTexts layer_texts_;
  gpu::SurfaceConfiguration configuration_;
  std::optional<Crossfade> crossfade_;
  Instant job_start_;
  Instant last_frame_;
  std::optional<DimPipeline> dim_;
  gpu::Device device_;
  gpu::Queue queue_;
  gpu::Surface surface_;
  std::shared_ptr<const ClockPipelines> pipelines_;
  gpu::Color background_;
  PixelSize layer_size_;
  std::optional<CrossfadePipeline> crossfade_pipeline_;
  float size_fraction_;
  float brightness_ = 1.0f;
  bool full_size_background_ = true;  // the layers are at preview size, no full-size job started
  bool layers_full_size_ = false;     // the layers are at full size
  MonotonicClock clock_;
  Jobs jobs_;

  bool surface_keeps_frames_;
  bool show_whole_ = false;
  // "SvgClock Frame": the last frame where the surface keeps none, and the
  // new look's while a crossfade runs and until the next frame has taken it.
  gpu::Texture frame_;
  gpu::TextureView frame_view_;
  bool surface_shows_both_looks_ = false;  // the surface's texture holds a crossfade frame
  FrameDamage damage_;
  Damage last_damage_;
  bool whole_frames_ = false;
};

}  // namespace quorvella
