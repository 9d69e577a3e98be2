// The GPU renderers of a face's moving clock elements: their interface, what
// they are prepared from, the glyph sets a batch shares, the factory, the
// timing of fades, and the numbered frames of sprites and glyph sets.
//
// Threads. A renderer is made and prepared on the thread of its batch (a
// worker that prepares a face or a new style, or the drawing thread on a
// resize); its GPU objects are made there. Afterwards it moves to the
// drawing thread, which alone updates and draws it. Nothing here waits for
// another thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "metadata/parser.h"
#include "platform/gpu/gpu.h"
#include "platform/xml/xml.h"
#include "renderer/svg/layers.h"
#include "renderer/svg/pipelines.h"
#include "svg/raster.h"

namespace quorvella {

struct GlyphSet;

// A rectangle of window pixels, from the window's top-left corner.
struct WindowRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  // The smallest rectangle that covers both.
  WindowRect cover(const WindowRect& other) const;

  friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// What a renderer's draw puts into the window, to be compared with another
// renderer's: equal looks draw the same pixels in the same place.
struct DrawnLook {
  std::shared_ptr<const void> source;  // what the pixels are drawn from, held so that no other takes its address
  std::uint32_t frame = 0;             // which of its pictures
  WindowRect rect;                     // drawn pixel for pixel there

  friend bool operator==(const DrawnLook&, const DrawnLook&) = default;
};

// The nearest whole number, halves away from zero, as a signed 32-bit
// number: NaN gives 0, values beyond the range the nearest limit.
std::int32_t nearest_int(float value);

// A rectangle of window pixels as the four corners of a quad for a window
// of window_width x window_height (a side of 0 taken as 1): bottom-left,
// bottom-right, top-right, top-left, the texture upright.
Quad window_rect_quad(const WindowRect& rect, std::uint32_t window_width, std::uint32_t window_height);

// The pixels that the layer quad (layer_quad of the same sizes) covers: the
// layer size centred in the window, widened to whole pixels.
WindowRect layer_rect(PixelSize layer, PixelSize window);

// The monotonic clock that fades are timed by; tests pass their own.
using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;
// The system's steady clock.
MonotonicClock real_clock();

// Whole seconds plus the nanoseconds' share as a 32-bit float: how fades and
// the loading indicator count time.
float seconds_of(std::uint64_t seconds, std::uint64_t nanoseconds);
// The share of the fade time that has passed, in those floats: 0 before the
// start, at most 1; 1 for a fade time of 0.
float fade_progress(std::chrono::nanoseconds elapsed, FadeTime fade_time);
// Whether the fade time has passed, in whole milliseconds cut toward zero
// (a time before the start counts as 0).
bool fade_over(std::chrono::nanoseconds elapsed, FadeTime fade_time);

// The glyph sets of one batch by glyph prefix, so that the glyph renderers
// of a batch that use one prefix share one set. Made for each batch and
// dropped with it; the sets live on in the renderers that hold them. A batch
// that draws a new style is given the sets of the look before it, which it
// takes over where their frames are drawn alike (glyph_set_like).
class GlyphSetCache {
 public:
  using Build = std::function<Result<std::shared_ptr<const GlyphSet>>()>;

  explicit GlyphSetCache(std::vector<std::shared_ptr<const GlyphSet>> earlier = {}) : earlier_(std::move(earlier)) {}

  // The earlier set that draws its frames as `set` would (the same frame
  // sources and placement), or null.
  std::shared_ptr<const GlyphSet> earlier_like(const GlyphSet& set) const;

  // The set stored under the prefix; when there is none, `build` makes it
  // under the cache's lock and a success is stored. Error: "Glyph set cache
  // is poisoned" once a build has ended by an exception; else the build's.
  [[nodiscard]] Result<std::shared_ptr<const GlyphSet>> find_or_build(std::string_view prefix, const Build& build);

  // The number of sets stored.
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  bool poisoned_ = false;
  std::map<std::string, std::shared_ptr<const GlyphSet>, std::less<>> sets_;
  std::vector<std::shared_ptr<const GlyphSet>> earlier_;
};

// What a renderer is prepared from: one per batch.
struct PrepareContext {
  gpu::Device device{};
  gpu::Queue queue{};
  std::shared_ptr<const ClockPipelines> pipelines{};
  std::string_view svg_text{};  // the face text of the batch (recoloured for its style)
  const SvgTree& tree;          // that text as a render tree
  GlyphSetCache& glyph_sets;
  PixelSize window{};  // the window's inner size
  PixelSize target{};  // the window times the face's size fraction
  PixelSize layer{};   // the drawing fitted into the target box
};

// One clock element drawn on the GPU in every frame. The clock pass binds
// the Vertex Buffer (slot 0) and the Index Buffer of the ClockPipelines and
// the pipeline that uses_dynamic_pipeline asks for, then calls draw; a
// renderer may bind its own vertex buffer or pipeline.
//
// prepare runs on the batch's thread; the rest on the drawing thread only.
// A renderer that was never prepared successfully has no GPU objects: its
// update writes nothing and its draw draws nothing.
class ElementRenderer {
 public:
  virtual ~ElementRenderer() = default;

  // Makes the GPU objects for the context's sizes, replacing those of an
  // earlier preparation. Errors are texts for the face author.
  [[nodiscard]] virtual Status prepare(const PrepareContext& context) = 0;
  // Evaluates the element's formulas for the time; writes what changed into
  // its GPU buffers through the queue. Once per frame, before the pass.
  virtual void update(const gpu::Queue& queue, const TimeOfDay& time) = 0;
  // Records the element's draw calls into the clock pass.
  virtual void draw(gpu::RenderPass& pass, const TimeOfDay& time) const = 0;
  // Whether the element needs a frame every 16 ms.
  virtual bool is_animating() const = 0;
  // The Dynamic Pipeline (true) or the Static Pipeline (false) of the ClockPipelines.
  virtual bool uses_dynamic_pipeline() const = 0;

  // The window pixels that the next draw may touch, as of the last update
  // or preparation; none when it draws nothing.
  virtual std::optional<WindowRect> footprint() const = 0;
  // Changes whenever what the next draw shows may have changed (a new
  // digit, frame, angle or fade progress, a new preparation).
  virtual std::uint64_t revision() const = 0;
  // The glyph set it draws from; null for other kinds.
  virtual std::shared_ptr<const GlyphSet> glyph_set() const { return nullptr; }
  // What the next draw shows, as of the last update or preparation; none
  // when it draws nothing or when that cannot be told from its look.
  virtual std::optional<DrawnLook> drawn_look() const { return std::nullopt; }
};

using ElementRenderers = std::vector<std::unique_ptr<ElementRenderer>>;

// An unprepared renderer for the element: a RotateRenderer for a Rotate, a
// SpriteRenderer for a Sprite without glyphs, a GlyphRenderer (timing its
// fades by `clock`) for one with glyphs. Error: GlyphRenderer::create's.
[[nodiscard]] Result<std::unique_ptr<ElementRenderer>> create_element_renderer(ElementSpec spec,
                                                                              MonotonicClock clock = real_clock());

// The frame of `frames` that the formula picks for the time: its value cut
// toward zero as a pixel count is (negatives and NaN give 0), at most the
// last frame; 0 when there are none.
std::uint32_t frame_at(const ValueExpression& value, const TimeOfDay& time, std::size_t frames);

// The number n of frames prefix_0 .. prefix_{n-1} in the text, every element
// counting (metadata and defs included). Errors: "Failed to parse SVG: {}",
// "no frames {}_0, {}_1 and on in the drawing", "frame {}_{} is missing:
// frames are numbered from 0 without gaps".
[[nodiscard]] Result<std::uint32_t> find_frames(std::string_view text, std::string_view prefix);
// The same in a text already read (a batch's tree): only the frame errors.
[[nodiscard]] Result<std::uint32_t> find_frames(const xml::Document& document, std::string_view prefix);

// The numbers of the elements whose plain id is the prefix, "_" and ASCII
// digits, in document order (repeats kept).
std::vector<std::uint32_t> collect_frame_numbers(const xml::Document& document, std::string_view prefix);

// The number after the prefix and "_" (leading zeros allowed); none when the
// id is not so made or the number does not fit 32 bits.
std::optional<std::uint32_t> parse_frame_number(std::string_view id, std::string_view prefix);

// The names in the drawing that belong to the element: its id, then the
// marker of its glyph placement or its pivot, when it has one.
std::vector<std::string> element_spec_names(const ElementSpec& spec);

}  // namespace quorvella
