/*
 * Builds and draws glyph sets, the cropped pictures of frames prefix_0 to prefix_n-1.
 * build_glyph_set renders each frame once at the batch's fit scale and uploads it as a
 * nearest-sampled texture. It also finds the set's vertical middle and makes a bind group for
 * every ordered pair of frames, for fades. Sets are shared through the context's glyph_sets cache,
 * which can also hand back an earlier set whose frames are drawn alike. A GlyphRenderer must be
 * prepared before update and draw. update picks the digit from the value and time and starts or
 * ends fades. draw, footprint and drawn_look all read the same state through shown().
 */
#include "renderer/svg/element/glyph.h"

#include <algorithm>
#include <limits>

namespace quorvella {
namespace {

// The one dynamic offset passed with the fade uniform's bind group in draw, so the uniform is read
// from its start.
const std::uint32_t kNoOffset[] = {0};

// The order x, y, width, height fills FadeUniform's from_rect and to_rect.
std::array<float, 4> rect_floats(const GlyphQuad& quad) {
  return {static_cast<float>(quad.x), static_cast<float>(quad.y), static_cast<float>(quad.width),
          static_cast<float>(quad.height)};
}

}  // namespace

Result<std::vector<CroppedElement>> render_glyph_frames(const SvgTree& tree, std::string_view prefix, float scale,
                                                        std::uint32_t n) {
  std::vector<CroppedElement> frames;
  // This function is public and can be called with any n, so the reservation is capped at the most
  // frames a set may have.
  frames.reserve(std::min(n, kMaxGlyphFrames));
  std::uint64_t pixels = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    // Frame ids are "{prefix}_{i}", for example "d_0". The first frame that fails to render ends
    // the loop with its error.
    TRY_ASSIGN(CroppedElement frame, render_element_cropped(tree, fmt::format("{}_{}", prefix, i), scale));
    // Every frame is held until the set is uploaded.
    pixels += std::uint64_t(frame.pixmap.width) * frame.pixmap.height;
    if (pixels > kMaxPixmapPixels) return fail("Glyph set '{}' needs more than {} pixels", prefix, kMaxPixmapPixels);
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::vector<GlyphImage> create_glyph_textures(const gpu::Device& device, const gpu::Queue& queue,
                                              std::string_view prefix, std::vector<CroppedElement> frames) {
  std::vector<GlyphImage> images;
  images.reserve(frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // A mutable reference, so the frame's pixmap can be emptied once it has been uploaded.
    CroppedElement& frame = frames[i];
    // Drawn 1:1 on whole pixels (glyph_quad_positions), so nearest sampling gives linear's pixels.
    GpuTexture texture = create_texture(device, queue, frame.pixmap, fmt::format("Glyph {} {} Texture", prefix, i),
                                        gpu::FilterMode::Nearest);
    images.push_back({frame.visible, frame.origin, frame.pixmap.width, frame.pixmap.height, std::move(texture)});
    frame.pixmap = Pixmap();  // released as soon as it is on the GPU
  }
  return images;
}

Result<std::shared_ptr<const GlyphSet>> build_glyph_set(const PrepareContext& context, std::string_view prefix) {
  auto set = std::make_shared<GlyphSet>();
  set->scale = fit_scale(context.tree.width(), context.tree.height(), context.target.width, context.target.height);
  // The layer is centred in the window. For a window of 800 x 600 and a layer of 720 x 240, the
  // offsets are 40 and 180.
  set->offset_x = (static_cast<float>(context.window.width) - static_cast<float>(context.layer.width)) * 0.5f;
  set->offset_y = (static_cast<float>(context.window.height) - static_cast<float>(context.layer.height)) * 0.5f;
  TRY_ASSIGN(const std::uint32_t n, find_frames(context.tree.document(), prefix));
  // Checked before anything is rendered. 256 frames already need 65,536 pair bind groups.
  if (n > kMaxGlyphFrames) {
    return fail("Glyph set '{}' has {} frames; a glyph set may have at most {}", prefix, n, kMaxGlyphFrames);
  }
  std::vector<std::string> ids;
  ids.reserve(n);
  for (std::uint32_t i = 0; i < n; ++i) ids.push_back(fmt::format("{}_{}", prefix, i));
  // The frames' source is found before any rendering, so the cache lookup below can skip rendering
  // and uploads entirely.
  set->source = context.tree.drawing_source(ids, kMaxGlyphSourceBytes);
  if (std::shared_ptr<const GlyphSet> earlier = context.glyph_sets.earlier_like(*set)) return earlier;
  TRY_ASSIGN(std::vector<CroppedElement> frames, render_glyph_frames(context.tree, prefix, set->scale, n));
  set->images = create_glyph_textures(context.device, context.queue, prefix, std::move(frames));

  // One middle over every frame's visible box means all digits of the set share a baseline,
  // whatever their own heights.
  float top = std::numeric_limits<float>::infinity();
  float bottom = -std::numeric_limits<float>::infinity();
  for (const GlyphImage& image : set->images) {
    top = std::min(top, image.visible.y0);
    bottom = std::max(bottom, image.visible.y1);
  }
  set->middle = (top + bottom) * 0.5f;

  const FadePipeline& fade = context.pipelines->fade_pipeline;
  // n x n computed in size_t. Index from * n + to is what shown() uses to pick a pair: binding 0
  // holds the frame faded from, 1 the frame faded to, 2 the sampler.
  set->pairs.reserve(std::size_t(n) * n);
  for (std::uint32_t from = 0; from < n; ++from) {
    for (std::uint32_t to = 0; to < n; ++to) {
      set->pairs.push_back(context.device.create_bind_group({
          .label = fmt::format("{} Fade {} to {}", prefix, from, to),
          .layout = fade.digits_layout,
          .entries = {{.binding = 0, .resource = set->images[from].texture.view},
                      {.binding = 1, .resource = set->images[to].texture.view},
                      {.binding = 2, .resource = fade.sampler}},
      }));
    }
  }
  return std::shared_ptr<const GlyphSet>(std::move(set));
}

std::vector<GlyphQuad> glyph_quad_positions(const GlyphSet& set, DrawingPoint marker) {
  std::vector<GlyphQuad> quads;
  quads.reserve(set.images.size());
  for (const GlyphImage& image : set.images) {
    const DrawingBox& v = image.visible;
    // With scale 2, offsets 10 and 20, middle 49, marker (100, 50), visible x 90 to 106 and origin
    // (88, 30): x = (-98 + 100 + 88) x 2 + 10 = 190, and y = (50 - 49 + 30) x 2 + 20 = 82.
    const float x = ((v.x0 + v.x1) * -0.5f + marker.x + image.origin.x) * set.scale + set.offset_x;
    const float y = (marker.y - set.middle + image.origin.y) * set.scale + set.offset_y;
    // Per the tests, nearest_int turns NaN into 0 and saturates huge values at 2147483647. The
    // quad keeps the pixmap's size.
    quads.push_back({nearest_int(x), nearest_int(y), image.width, image.height});
  }
  return quads;
}

// Every check the constructor relies on is made here. The constructor dereferences sprite() and
// glyphs without testing them, so it is private.
Result<std::unique_ptr<GlyphRenderer>> GlyphRenderer::create(ElementSpec spec, MonotonicClock clock) {
  const Sprite* sprite = spec.action.sprite();
  if (sprite == nullptr || !sprite->glyphs) {
    return fail("GlyphRenderer requires Sprite transform with glyphs, got {}", spec.action.debug_text());
  }
  if (!sprite->glyphs->position) {
    return fail("Marker '{}' of element '{}' was not resolved", sprite->glyphs->marker, spec.id);
  }
  const DrawingPoint marker = *sprite->glyphs->position;
  return std::unique_ptr<GlyphRenderer>(new GlyphRenderer(std::move(spec), marker, std::move(clock)));
}

// These initialisers read spec_ after it has been moved in. That works only while spec_ stays
// declared before value_, prefix_ and fade_time_.
GlyphRenderer::GlyphRenderer(ElementSpec spec, DrawingPoint marker, MonotonicClock clock)
    : spec_(std::move(spec)),
      value_(spec_.action.sprite()->value_expr),
      prefix_(spec_.action.sprite()->glyphs->prefix),
      fade_time_(spec_.action.sprite()->glyphs->fade),
      marker_(marker),
      clock_(std::move(clock)) {}

Status GlyphRenderer::prepare(const PrepareContext& context) {
  // The lambda runs only when the cache has no set for this prefix, so renderers sharing a prefix
  // build it once.
  TRY_ASSIGN(std::shared_ptr<const GlyphSet> set,
             context.glyph_sets.find_or_build(prefix_, [&] { return build_glyph_set(context, prefix_); }));
  std::vector<GlyphQuad> quads = glyph_quad_positions(*set, marker_);
  std::vector<gpu::Buffer> vertices;
  vertices.reserve(quads.size());
  // One immutable vertex buffer for each frame's quad, indexed like the frames.
  for (std::size_t i = 0; i < quads.size(); ++i) vertices.push_back(create_glyph_vertices(context, quads[i], i));
  std::optional<FadeObjects> fade_objects;
  // Without a fade time no fade objects exist, and shown() never picks a pair. The fade vertex
  // buffer and uniform start empty; update writes them on each frame of a fade.
  if (fade_time_) {
    const gpu::Device& device = context.device;
    FadeObjects objects;
    objects.vertices = device.create_buffer({.label = fmt::format("{} Fade Vertices", spec_.id),
                                             .size = sizeof(Quad),
                                             .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
    objects.uniform = device.create_buffer({.label = fmt::format("{} Fade Uniform", spec_.id),
                                            .size = sizeof(FadeUniform),
                                            .usage = gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    objects.bind_group = device.create_bind_group({
        .label = fmt::format("{} Fade", spec_.id),
        .layout = context.pipelines->fade_pipeline.uniform_layout,
        .entries = {{.binding = 0, .resource = gpu::BufferBinding{.buffer = objects.uniform}}},
    });
    objects.pipeline = context.pipelines->fade_pipeline.pipeline;
    fade_objects = std::move(objects);
  }
  // Members are replaced only after the one failing step has passed, so an error keeps the
  // previous preparation whole.
  quads_ = std::move(quads);
  vertices_ = std::move(vertices);
  fade_objects_ = std::move(fade_objects);
  set_ = std::move(set);
  window_ = context.window;
  fade_.reset();  // the shown digit stays
  // The quads or set may have changed, so anything keyed on the revision must redraw.
  ++revision_;
  return {};
}

gpu::Buffer GlyphRenderer::create_glyph_vertices(const PrepareContext& context, const GlyphQuad& quad,
                                                 std::size_t index) const {
  const Quad corners = window_rect_quad(quad, context.window.width, context.window.height);
  return context.device.create_buffer_init({.label = fmt::format("{} Glyph {} Vertices", spec_.id, index),
                                            .contents = gpu::bytes_of(corners),
                                            .usage = gpu::BufferUsage::Vertex});
}

void GlyphRenderer::update(const gpu::Queue& queue, const TimeOfDay& time) {
  // With no set, the frame count given is 0.
  const std::uint32_t digit = frame_at(value_, time, set_ ? set_->images.size() : 0);
  const auto now = clock_();
  const bool was_fading = fade_.has_value();

  if (!fade_time_) {
    fade_.reset();
  } else if (shown_ && *shown_ != digit) {
    fade_ = Fade{now, *shown_};
  } else if (fade_ && fade_over(now - fade_->start, *fade_time_)) {
    fade_.reset();
  }
  // The revision changes when the digit changes, on every update of a fade (its progress moves),
  // and on the update that ends it.
  if (shown_ != digit || was_fading || fade_) ++revision_;
  shown_ = digit;

  // Nothing is written unless a fade runs and both digits have quads.
  if (!fade_ || !fade_objects_ || fade_->from >= quads_.size() || digit >= quads_.size()) return;
  const GlyphQuad& from = quads_[fade_->from];
  const GlyphQuad& to = quads_[digit];
  const FadeUniform uniform{.from_rect = rect_floats(from),
                            .to_rect = rect_floats(to),
                            .progress = fade_progress(now - fade_->start, *fade_time_),
                            .padding = {}};
  queue.write_buffer(fade_objects_->uniform, 0, gpu::bytes_of(uniform));
  // The fade is drawn over the union of both quads, so either glyph fits inside it.
  queue.write_buffer(fade_objects_->vertices, 0,
                     gpu::bytes_of(window_rect_quad(from.cover(to), window_.width, window_.height)));
}

std::optional<GlyphRenderer::Shown> GlyphRenderer::shown() const {
  if (!set_ || !shown_) return std::nullopt;
  const std::uint32_t digit = *shown_;
  if (fade_) {
    if (!fade_objects_ || fade_->from >= quads_.size() || digit >= quads_.size()) return std::nullopt;
    // Pair index from * n + to, matching how build_glyph_set filled pairs. For 10 frames, fading 3
    // to 4 gives 34.
    const std::size_t pair = std::size_t(fade_->from) * set_->images.size() + digit;
    if (pair >= set_->pairs.size()) return std::nullopt;
    return Shown{pair, digit, quads_[fade_->from].cover(quads_[digit])};
  }
  if (digit >= set_->images.size() || digit >= vertices_.size()) return std::nullopt;
  return Shown{std::nullopt, digit, quads_[digit]};
}

void GlyphRenderer::draw(gpu::RenderPass& pass, const TimeOfDay&) const {
  const std::optional<Shown> shown = this->shown();
  if (!shown) return;
  if (shown->pair) {
    pass.set_pipeline(fade_objects_->pipeline);
    pass.set_vertex_buffer(0, fade_objects_->vertices);
    pass.set_bind_group(0, set_->pairs[*shown->pair]);
    pass.set_bind_group(1, fade_objects_->bind_group, kNoOffset);
  } else {
    pass.set_vertex_buffer(0, vertices_[shown->digit]);
    pass.set_bind_group(0, set_->images[shown->digit].texture.bind_group);
  }
  // Six indices make the quad's two triangles. No index buffer is bound here.
  pass.draw_indexed(6, 1, 0, 0, 0);
}

std::optional<WindowRect> GlyphRenderer::footprint() const {
  const std::optional<Shown> shown = this->shown();
  if (!shown) return std::nullopt;
  return shown->rect;
}

std::optional<DrawnLook> GlyphRenderer::drawn_look() const {
  const std::optional<Shown> shown = this->shown();
  // No look while fading, because the blend of two frames is no single glyph of the set.
  if (!shown || shown->pair) return std::nullopt;
  return DrawnLook{set_, shown->digit, shown->rect};
}

}  // namespace quorvella
