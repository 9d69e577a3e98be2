// Digits drawn from glyph sets: each frame of a set rendered once, cropped,
// at the final scale, and drawn pixel for pixel on a quad centred on the
// element's marker; a changing digit fades into the next with the Fade
// Pipeline when the placement has a fade time.
//
// Threads: as ElementRenderer. A GlyphSet is immutable once made and shared
// by the glyph renderers of one batch.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "renderer/gpu.h"
#include "renderer/svg/element/mod.h"

namespace quorvella {

// A glyph set may have at most this many frames: it makes a bind group for
// every pair of its frames.
inline constexpr std::uint32_t kMaxGlyphFrames = 256;

// One frame of a glyph set.
struct GlyphImage {
  DrawingBox visible;   // the box of its pixels that are not almost transparent
  DrawingPoint origin;  // the pixmap's top-left corner
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  GpuTexture texture;
};

// The frames of one glyph prefix at the scale of one batch.
struct GlyphSet {
  std::vector<GlyphImage> images;        // frame i at index i
  std::vector<gpu::BindGroup> pairs;     // from * n + to: the textures of frames from and to
  float middle = 0;                      // the vertical middle of all visible boxes, drawing coordinates
  float offset_x = 0;                    // where the layer rectangle stands in the window, pixels
  float offset_y = 0;
  float scale = 0;                       // drawing units to pixels
  std::optional<std::string> source;     // the frames' drawing source (SvgTree::drawing_source), when known
};

// The longest frame source a glyph set keeps to be compared with a later one.
inline constexpr std::size_t kMaxGlyphSourceBytes = std::size_t(1) << 20;

// Where each glyph of a set stands in the window.
using GlyphQuad = WindowRect;

// Frames 0 to n - 1 of the prefix cropped at the scale; the first error is
// the result. The frames' pixels together may not exceed kMaxPixmapPixels:
// "Glyph set '{}' needs more than {} pixels".
[[nodiscard]] Result<std::vector<CroppedElement>> render_glyph_frames(const SvgTree& tree, std::string_view prefix,
                                                                      float scale, std::uint32_t n);

// The frames as GlyphImages with their textures ("Glyph {prefix} {i} Texture"),
// sampled nearest: a glyph is drawn at its pixmap's size on whole pixels.
std::vector<GlyphImage> create_glyph_textures(const gpu::Device& device, const gpu::Queue& queue,
                                              std::string_view prefix, std::vector<CroppedElement> frames);

// The set of the prefix for the context: its frames found, rendered and
// uploaded, with every pair bind group; or the earlier set of the context's
// cache whose frames are drawn alike.
[[nodiscard]] Result<std::shared_ptr<const GlyphSet>> build_glyph_set(const PrepareContext& context,
                                                                      std::string_view prefix);

// Each glyph's quad: its visible pixels centred horizontally on the marker,
// the set's middle on the marker's height.
std::vector<GlyphQuad> glyph_quad_positions(const GlyphSet& set, DrawingPoint marker);

class GlyphRenderer final : public ElementRenderer {
 public:
  // Errors: "GlyphRenderer requires Sprite transform with glyphs, got {}",
  // "Marker '{}' of element '{}' was not resolved".
  [[nodiscard]] static Result<std::unique_ptr<GlyphRenderer>> create(ElementSpec spec,
                                                                     MonotonicClock clock = real_clock());

  Status prepare(const PrepareContext& context) override;
  void update(const gpu::Queue& queue, const TimeOfDay& time) override;
  void draw(gpu::RenderPass& pass, const TimeOfDay& time) const override;
  bool is_animating() const override { return fade_.has_value(); }
  bool uses_dynamic_pipeline() const override { return false; }
  std::optional<WindowRect> footprint() const override;
  std::uint64_t revision() const override { return revision_; }
  // A glyph of its set where it stands; none while it fades.
  std::optional<DrawnLook> drawn_look() const override;

  std::shared_ptr<const GlyphSet> glyph_set() const override { return set_; }
  const std::string& prefix() const { return prefix_; }
  const std::vector<GlyphQuad>& quads() const { return quads_; }
  std::optional<std::uint32_t> shown_digit() const { return shown_; }

 private:
  struct Fade {
    std::chrono::steady_clock::time_point start;
    std::uint32_t from = 0;
  };
  struct FadeObjects {
    gpu::RenderPipeline pipeline;
    gpu::Buffer vertices;
    gpu::Buffer uniform;
    gpu::BindGroup bind_group;
  };
  // What the next draw shows: a fade between two quads or one glyph.
  struct Shown {
    std::optional<std::size_t> pair;  // a fade: the pair bind group
    std::uint32_t digit = 0;          // else this glyph
    WindowRect rect;
  };

  GlyphRenderer(ElementSpec spec, DrawingPoint marker, MonotonicClock clock);
  gpu::Buffer create_glyph_vertices(const PrepareContext& context, const GlyphQuad& quad, std::size_t index) const;
  std::optional<Shown> shown() const;

  ElementSpec spec_;
  ValueExpression value_;
  std::string prefix_;
  std::optional<FadeTime> fade_time_;
  DrawingPoint marker_;
  MonotonicClock clock_;

  std::vector<GlyphQuad> quads_;
  std::vector<gpu::Buffer> vertices_;
  std::optional<std::uint32_t> shown_;
  std::optional<Fade> fade_;
  std::shared_ptr<const GlyphSet> set_;
  std::optional<FadeObjects> fade_objects_;
  PixelSize window_;
  std::uint64_t revision_ = 0;
};

}  // namespace quorvella
