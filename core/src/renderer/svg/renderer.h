// The GPU renderer of an SVG face once it is prepared: one clock frame at a
// time, the clock pass that draws layers and elements in turn, night dimming.
//
// The renderer keeps the last frame and draws into it only what changed (the
// old and new pixels of each element that changed; everything when the kept
// frame is new, the brightness changed, or the layers or elements were
// replaced). Where the surface keeps frames, the kept frame is the surface's
// own texture, and only what changed is shown; elsewhere it is a texture of
// the window's size, copied whole to the surface's texture for each frame.
//
// Event-loop thread (the device's drawing thread). Log target
// quorvella_core::renderer::svg::renderer.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/gpu/gpu.h"
#include "renderer/gpu.h"
#include "renderer/svg/damage.h"
#include "renderer/svg/element/mod.h"
#include "renderer/svg/layers.h"
#include "renderer/svg/pipelines.h"
#include "renderer/svg/style_state.h"
#include "view.h"

namespace quorvella {

using LayerTextures = std::vector<std::optional<GpuTexture>>;

// Records the "SvgClock Render Pass" into the target, cleared to the
// background: from the bottom layer 0, element 0, layer 1, element 1 and so
// on, one step per element (a layer without an element is not drawn; an
// absent layer draws nothing), each layer with the Static Pipeline over the
// Vertex Buffer's quad and each element with the pipeline it asks for. With
// draw rectangles the pass is drawn inside them only.
void draw_clock_pass(gpu::CommandEncoder& encoder, const gpu::TextureView& target, const ClockPipelines& pipelines,
                     const gpu::Color& background, std::span<const std::optional<GpuTexture>> layers,
                     const ElementRenderers& elements, const TimeOfDay& time,
                     std::span<const gpu::ScissorRect> draw_rects = {});

// How a layer texture is sampled: nearest where it is drawn 1:1 on whole
// pixels (the texture has the layer's size and the layer lies centred on
// pixel edges), which gives the pixels of linear sampling at less cost;
// linear otherwise (a preview stretched over the layer).
gpu::FilterMode layer_filter(PixelSize texture, PixelSize layer, PixelSize window);

// A "Layer" texture for each pixmap, sampled by layer_filter; absent where
// the pixmap is absent.
LayerTextures create_layer_textures(const gpu::Device& device, const gpu::Queue& queue, const LayerPixmaps& pixmaps,
                                    PixelSize layer, PixelSize window);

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

  explicit SvgRenderer(Parts parts);

  // One frame for the time: the elements updated, what changed drawn into
  // the kept frame (the dim pass last), and presented. When the surface
  // gives no texture, it is configured again and the frame is skipped
  // without a word.
  void render(const TimeOfDay& time) override;
  // Following the window's size comes with the full-size background; until
  // then the renderer keeps its size.
  void resize(std::uint32_t width, std::uint32_t height) override;
  // 16 ms after the last frame while an element animates; none otherwise.
  std::optional<Instant> next_frame_time() const override;
  // Kept for the following frames; the first value below 1 makes the dim
  // pipeline, which then stays.
  void set_brightness(float value) override;
  // The next frame shows the whole kept frame.
  void window_exposed() override { show_whole_ = true; }

  // For comparisons: every frame drawn whole into the surface, without the
  // kept frame, as when nothing is saved.
  void draw_whole_frames(bool whole) { whole_frames_ = whole; }
  // What the last frame drew into the kept frame.
  const Damage& last_damage() const { return last_damage_; }
  bool has_dim_pipeline() const { return dim_.has_value(); }
  const gpu::SurfaceConfiguration& configuration() const { return configuration_; }

 private:
  // The steps of a frame that belong to style changes and the full-size
  // background; they do nothing yet.
  void end_finished_crossfade() {}
  void take_new_style() {}
  void restyle_for(const TimeOfDay&) {}
  void start_full_size_background() {}
  void take_full_size_background() {}
  void draw_crossfade(gpu::CommandEncoder&, const gpu::TextureView&, const TimeOfDay&) {}

  // The kept texture at the surface's size; a new one is drawn whole.
  void keep_frame_of_surface_size();
  // The passes that draw the last damage into the kept frame.
  void draw_damage(gpu::CommandEncoder& encoder, const gpu::TextureView& target, const TimeOfDay& time);

  StyleState style_;
  std::string svg_;
  LayerTextures layers_;
  ElementRenderers elements_;
  LayerTexts layer_texts_;
  gpu::SurfaceConfiguration configuration_;
  Instant job_start_;
  Instant last_frame_;
  std::optional<DimPipeline> dim_;
  gpu::Device device_;
  gpu::Queue queue_;
  gpu::Surface surface_;
  std::shared_ptr<const ClockPipelines> pipelines_;
  gpu::Color background_;
  PixelSize layer_size_;
  float size_fraction_;
  float brightness_ = 1.0f;
  bool full_size_background_ = true;  // the layers are at preview size
  MonotonicClock clock_;

  bool surface_keeps_frames_;
  bool show_whole_ = false;
  gpu::Texture frame_;  // "SvgClock Frame": the last frame, where the surface keeps none
  gpu::TextureView frame_view_;
  FrameDamage damage_;
  Damage last_damage_;
  bool whole_frames_ = false;
};

}  // namespace quorvella
