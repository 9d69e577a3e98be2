/*
 * Draws an SVG clock face through the GPU and keeps it current. Each render() call first ends a
 * finished crossfade, takes in a new style or full-size background that a worker has sent through
 * a one-shot channel, and may start such workers itself. Only after that does it draw one of three
 * ways: the whole frame, a crossfade of the old and new looks, or just the damaged rects onto a
 * kept frame. The damage tracker, the kept frame_ texture and the flag saying whether the surface
 * itself keeps its frames are shared between these paths. Together they decide what gets redrawn
 * and which rects are presented.
 */
#include "renderer/svg/renderer.h"

#include <algorithm>

#include "format.h"
#include "platform/log/log.h"
#include "platform/memory/memory.h"
#include "renderer/svg/batch.h"
#include "timing.h"

namespace quorvella {
namespace {

using namespace std::chrono_literals;

const log::Target kLog{"quorvella_core::renderer::svg::renderer"};

// This is the pace next_frame_time asks for while anything is animating or waiting.
constexpr auto kAnimationFrame = 16ms;

// The count is taken as milliseconds. 1500 gives 1 second plus 500 000 000 nanoseconds.
std::string fade_text(FadeTime fade) {
  return format_duration(fade.count() / 1000, static_cast<std::uint32_t>(fade.count() % 1000 * 1'000'000));
}

// The message of a job that has ended, its receiver dropped; none while the
// job runs, and none from a job that ended without one.
template <typename T>
std::optional<T> take_message(std::optional<oneshot::Receiver<T>>& job) {
  // Once the channel has given anything other than NothingYet, the receiver is dropped. After
  // that, every call returns none at once.
  if (!job) return std::nullopt;
  oneshot::Received<T> received = job->try_receive();
  if (std::holds_alternative<oneshot::NothingYet>(received)) return std::nullopt;
  job.reset();
  if (T* message = std::get_if<T>(&received)) return std::move(*message);
  return std::nullopt;
}

// The glyph sets that the elements draw with, each once.
std::vector<std::shared_ptr<const GlyphSet>> glyph_sets_of(const ElementRenderers& elements) {
  // The same glyph set shared by several elements is compared by pointer and kept only once.
  std::vector<std::shared_ptr<const GlyphSet>> sets;
  for (const auto& element : elements) {
    std::shared_ptr<const GlyphSet> set = element->glyph_set();
    if (set && std::ranges::count(sets, set) == 0) sets.push_back(std::move(set));
  }
  return sets;
}

}  // namespace

SvgRenderer::SvgRenderer(Parts parts)
    : style_(std::move(parts.style)),
      svg_(std::move(parts.svg)),
      layers_(std::move(parts.layers)),
      elements_(std::move(parts.elements)),
      layer_texts_(std::move(parts.layer_texts)),
      configuration_(std::move(parts.configuration)),
      device_(std::move(parts.device)),
      queue_(std::move(parts.queue)),
      surface_(std::move(parts.surface)),
      pipelines_(std::move(parts.pipelines)),
      background_(parts.background),
      layer_size_(parts.layer_size),
      size_fraction_(parts.size_fraction),
      clock_(std::move(parts.clock)),
      surface_keeps_frames_(parts.surface_keeps_frames) {
  // Both timestamps start at construction. The first full-size background's time is then measured
  // from here, and so is the first frame's pacing.
  job_start_ = clock_();
  last_frame_ = job_start_;
}

// The worker is given copies of the job and of the shared pointer. The job then moves the input
// out, so the input runs only once. After the job, release_worker_contexts runs on that same
// worker thread.
template <typename Input>
void SvgRenderer::start(const std::function<void(Input)>& job, Input input) {
  // A body that can be copied; the input goes to the job once it runs.
  auto shared = std::make_shared<Input>(std::move(input));
  jobs_.spawn([job, shared] {
    job(std::move(*shared));
    gpu::release_worker_contexts();
  });
}

// A texture is made only when there is none, or when its size or format no longer matches the
// surface configuration. A return of true means the texture's content is new and undefined, so
// callers mark everything as damaged. It is a copy source because it is shown, and a copy
// destination because it is filled from the surface or an older frame.
bool SvgRenderer::keep_frame_of_surface_size() {
  const gpu::Extent3D size{configuration_.width, configuration_.height, 1};
  if (frame_ && frame_.size() == size && frame_.format() == configuration_.format) return false;
  frame_ = device_.create_texture({
      .label = "SvgClock Frame",
      .size = size,
      .mip_level_count = 1,
      .format = configuration_.format,
      .usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst,
  });
  frame_view_ = frame_.create_view();
  return true;
}

void SvgRenderer::render(const TimeOfDay& time) {
  end_finished_crossfade();
  // If a new style is still pending, the damage kept so far describes the old look on the kept
  // frame.
  std::optional<FrameDamage> old_look;  // the kept frame's, should the new style fade the old look out
  if (new_style_job_) old_look = damage_;
  const bool crossfaded = crossfade_.has_value();
  take_new_style();
  // This applies only when a crossfade began during this call. The old look's damage is then the
  // kept frame's, and the crossfade is told to take that look from the kept frame.
  if (crossfade_ && !crossfaded && old_look) {
    crossfade_->damage = std::move(*old_look);
    crossfade_->from_kept_frame = true;
  }
  // Restyling comes after taking the new style, so a style that just arrived is not asked for
  // again.
  restyle_for(time);
  if (full_size_background_) start_full_size_background();
  take_full_size_background();
  // This is stamped before the surface is acquired, so frames stay paced even when acquisition
  // fails.
  last_frame_ = clock_();

  Result<gpu::SurfaceTexture> surface_texture = surface_.get_current_texture();
  // If no texture can be acquired, the surface is reconfigured and this frame is skipped. The
  // elements are not updated.
  if (!surface_texture.ok()) {
    surface_.configure(device_, configuration_);
    return;
  }
  // The old look's elements keep animating while the crossfade lasts.
  for (const auto& element : elements_) element->update(queue_, time);
  if (crossfade_) {
    for (const auto& element : crossfade_->elements) element->update(queue_, time);
  }

  gpu::CommandEncoder encoder = device_.create_command_encoder({.label = "SvgClock Render Encoder"});
  if (whole_frames_) {
    draw_whole_frame(encoder, *surface_texture, time);
  } else if (crossfade_ && crossfade_pipeline_) {
    draw_crossfade_frame(encoder, *surface_texture, time);
  } else {
    draw_kept_frame(encoder, *surface_texture, time);
  }
}

void SvgRenderer::draw_whole_frame(gpu::CommandEncoder& encoder, gpu::SurfaceTexture& surface,
                                   const TimeOfDay& time) {
  const PixelSize size = window();
  const Damage whole{.everything = true, .rects = {}};
  last_damage_ = whole;
  const gpu::TextureView target = surface.texture().create_view();
  draw_clock_pass(encoder, target, *pipelines_, background_, layers_, elements_, time);
  if (crossfade_ && crossfade_pipeline_) {
    lay_old_look_over(encoder, target, whole, time);
    // The old frame now holds the old look as it is.
    crossfade_->damage.take(crossfade_->elements, size, 1.0f);
    crossfade_->from_kept_frame = false;
  }
  if (dim_) draw_dim_pass(*dim_, encoder, target, brightness_);
  queue_.submit(encoder.finish());
  present_whole(surface);
}

void SvgRenderer::present_whole(gpu::SurfaceTexture& surface) {
  // A surface that does not keep frames is simply presented. One that does is given the whole
  // rect, and it is recorded whether that rect holds the mix of both looks.
  if (!surface_keeps_frames_) {
    surface.present();
    return;
  }
  surface_shows_both_looks_ = crossfade_.has_value();
  const gpu::ScissorRect all{0, 0, configuration_.width, configuration_.height};
  surface.present_rects(std::span(&all, 1));
}

// Draws only the damaged rects. When the surface does not keep frames, the look is built up in
// frame_, and all of frame_ is copied to the surface each time. When it does, the surface is drawn
// on directly. In that case, frame_ exists only as what a crossfade left behind.
void SvgRenderer::draw_kept_frame(gpu::CommandEncoder& encoder, gpu::SurfaceTexture& surface,
                                  const TimeOfDay& time) {
  const PixelSize size = window();
  const gpu::ScissorRect all{0, 0, size.width, size.height};
  // The request for a whole present is used once and then cleared.
  const bool show_whole = std::exchange(show_whole_, false);
  if (!surface_keeps_frames_) {
    // A new frame texture holds nothing yet, so everything is drawn into it.
    if (keep_frame_of_surface_size()) damage_.damage_everything();
    last_damage_ = damage_.take(elements_, size, brightness_);
    draw_look(encoder, frame_view_, last_damage_, time);
    encoder.copy_texture_to_texture({.texture = frame_}, {.texture = surface.texture()},
                                    {size.width, size.height, 1});
    queue_.submit(encoder.finish());
    surface.present();
    return;
  }
  // After a crossfade the new look goes on from the frame it was kept in.
  bool shown_anew = false;
  // A frame left by a crossfade at this size becomes the surface's content, so the whole surface
  // has to be presented once.
  if (frame_ && frame_.size() == gpu::Extent3D{size.width, size.height, 1}) {
    encoder.copy_texture_to_texture({.texture = frame_}, {.texture = surface.texture()},
                                    {size.width, size.height, 1});
    shown_anew = true;
  } else if (!surface.holds_last_frame() || surface_shows_both_looks_) {
    damage_.damage_everything();
  }
  // Dropped here, the crossfade's frame is never copied over the surface again.
  frame_ = {};
  frame_view_ = {};
  surface_shows_both_looks_ = false;
  last_damage_ = damage_.take(elements_, size, brightness_);
  draw_look(encoder, surface.texture().create_view(), last_damage_, time);
  queue_.submit(encoder.finish());
  // Partial rects are presented only when nothing forces the whole surface: full damage, a whole
  // present asked for earlier, or a frame that was just copied in.
  const bool whole = last_damage_.everything || show_whole || shown_anew;
  surface.present_rects(whole ? std::span(&all, 1) : std::span(last_damage_.rects));
}

void SvgRenderer::draw_crossfade_frame(gpu::CommandEncoder& encoder, gpu::SurfaceTexture& surface,
                                       const TimeOfDay& time) {
  Crossfade& crossfade = *crossfade_;
  const PixelSize size = window();
  const gpu::Extent3D extent{size.width, size.height, 1};
  show_whole_ = false;  // the whole is shown
  // The frame that the looks were kept in before this one, when there is one.
  std::optional<gpu::Texture> kept;
  // The kept frame is frame_ when it already existed. Otherwise, it is the surface's own texture
  // when that still holds the last single look. If neither applies, there is none.
  const bool made = keep_frame_of_surface_size();
  if (!made) {
    kept = frame_;
  } else if (surface_keeps_frames_ && surface.holds_last_frame() && !surface_shows_both_looks_) {
    kept = surface.texture();
  }
  if (!kept) damage_.damage_everything();
  // The old look was to be copied from a kept frame. With none, it has to be drawn again in full.
  if (crossfade.from_kept_frame && !kept) crossfade.damage.damage_everything();
  // The looks are laid together before the dim pass: each is kept undimmed.
  last_damage_ = damage_.take(elements_, size, 1.0f);
  const Damage old_damage = crossfade.damage.take(crossfade.elements, size, 1.0f);
  // The old frame is seeded from the kept frame only once, and only when just part of the old look
  // is redrawn.
  if (std::exchange(crossfade.from_kept_frame, false) && kept && !old_damage.everything) {
    encoder.copy_texture_to_texture({.texture = *kept}, {.texture = crossfade.old_frame.texture()}, extent);
  }
  // A fresh frame_ is seeded from the kept frame, so only the damaged rects of the new look need
  // drawing.
  if (made && kept && !last_damage_.everything) {
    encoder.copy_texture_to_texture({.texture = *kept}, {.texture = frame_}, extent);
  }
  draw_look(encoder, frame_view_, last_damage_, time);
  const gpu::TextureView target = surface.texture().create_view();
  // The new look goes to the surface first. The crossfade then lays the old look over it only
  // where the two may differ.
  encoder.copy_texture_to_texture({.texture = frame_}, {.texture = surface.texture()}, extent);
  // Where the looks may differ: every layer's and element's pixels of either look.
  std::vector<gpu::ScissorRect> differ;
  auto may_differ = [&](const std::optional<WindowRect>& area) {
    if (!area) return;
    // rect_within gives none for an area that lies wholly outside the window, so such areas are
    // skipped.
    if (std::optional<gpu::ScissorRect> within = rect_within(*area, size)) differ.push_back(*within);
  };
  const WindowRect layer_area = layer_rect(layer_size_, size);
  for (const LayerTextures* layers : {&layers_, &crossfade.layers})
    for (const std::optional<GpuTexture>& layer : *layers)
      if (layer) may_differ(layer_reach(*layer, layer_area));
  for (const auto& element : elements_) may_differ(element->footprint());
  for (const auto& element : crossfade.elements) may_differ(element->footprint());
  // Touching rects are merged, so the crossfade draws fewer, larger rects.
  differ = join_touching(std::move(differ));
  draw_with_crossfade(crossfade, encoder, queue_, target, *pipelines_, *crossfade_pipeline_, background_, time,
                      last_frame_ - crossfade.start, old_damage, layer_area, differ);
  if (dim_) draw_dim_pass(*dim_, encoder, target, brightness_);
  queue_.submit(encoder.finish());
  present_whole(surface);
}

void SvgRenderer::draw_look(gpu::CommandEncoder& encoder, const gpu::TextureView& target, const Damage& drawn,
                            const TimeOfDay& time) {
  // With nothing damaged, nothing is drawn at all.
  if (drawn.none()) return;
  draw_clock_pass(encoder, target, *pipelines_, background_, layers_, elements_, time, drawn.draw_rects(),
                  layer_rect(layer_size_, window()));
  // During a crossfade, the dim pass is left to the crossfade path, which dims after the looks are
  // mixed.
  if (dim_ && !crossfade_) draw_dim_pass(*dim_, encoder, target, brightness_, drawn.draw_rects());
}

void SvgRenderer::end_finished_crossfade() {
  // A crossfade ends once the time since its start reaches its length, as Crossfade::over judges
  // it.
  if (!crossfade_ || !crossfade_->over(clock_() - crossfade_->start)) return;
  crossfade_.reset();
}

void SvgRenderer::take_new_style() {
  std::optional<Result<NewStyle>> message = take_message(new_style_job_);
  if (!message) return;
  // A failed style leaves the current look and layers as they were.
  if (!message->ok()) {
    LOG_WARN(kLog, "The clock keeps its look: {}", message->error().message);
    return;
  }
  install(std::move(*message).value());
}

void SvgRenderer::install(NewStyle style) {
  LayerTextures layers = create_layer_textures(device_, queue_, style.pixmaps, style.layer_size, window());
  // Whether every layer shows what it showed: kept, or absent before and now.
  bool layers_alike = layers.size() == layers_.size();
  for (std::size_t i = 0; i < layers.size(); ++i) {
    const bool kept = i < style.kept_layers.size() && style.kept_layers[i];
    // A kept layer reuses the texture already on the GPU instead of the one made from the new
    // pixmaps.
    if (kept) layers[i] = layers_[i];
    layers_alike = layers_alike && (kept || (!style.layers[i] && !layer_texts_[i]));
  }
  if (layers_alike && style.layer_size == layer_size_) {
    damage_.elements_replaced(elements_);
  } else {
    damage_.damage_everything();
  }
  LayerTextures old_layers = std::exchange(layers_, std::move(layers));
  ElementRenderers old_elements = std::exchange(elements_, std::move(style.elements));
  // Glyph sets that the old elements used and the new ones do not are remembered. The next restyle
  // can then offer them as earlier work.
  previous_glyph_sets_ = glyph_sets_of(old_elements);
  std::erase_if(previous_glyph_sets_, [now = glyph_sets_of(elements_)](const std::shared_ptr<const GlyphSet>& set) {
    return std::ranges::count(now, set) > 0;
  });
  // A crossfade is made only when the layer size is unchanged. Its pipeline is created the first
  // time one is needed.
  if (style.crossfade && style.layer_size == layer_size_) {
    if (!crossfade_pipeline_) crossfade_pipeline_ = create_crossfade_pipeline(device_, configuration_.format);
    crossfade_ = Crossfade::create(device_, *crossfade_pipeline_, std::move(old_layers), std::move(old_elements),
                                   *style.crossfade, window(), configuration_.format, clock_());
    LOG_DEBUG(kLog, "The old style fades out in {}", fade_text(*style.crossfade));
  }
  svg_ = std::move(style.svg);
  drawing_size_ = std::move(style.drawing_size);
  layer_texts_ = std::move(style.layers);
  layer_size_ = style.layer_size;
  size_fraction_ = style.size_fraction;
  // A pending full-size background would belong to the old style, so it is dropped.
  full_size_job_.reset();  // the new layers are at full size
  full_size_background_ = false;
  layers_full_size_ = true;
  // The layer quad has to match the new layer size before the next frame is drawn.
  write_layer_quad(queue_, *pipelines_, layer_size_.width, layer_size_.height, configuration_.width,
                   configuration_.height);
  LOG_INFO(kLog, "New style drawn in {}", format_duration(clock_() - job_start_));
}

void SvgRenderer::restyle_for(const TimeOfDay& time) {
  // No restyle starts while a new style is being made or a crossfade runs, so one change finishes
  // before the next begins.
  if (new_style_job_ || crossfade_) return;
  Result<StyleState::Restyle> restyled = style_.restyle(time);
  if (!restyled.ok()) {
    LOG_WARN(kLog, "The clock keeps its look: {}", restyled.error().message);
    return;
  }
  auto* drawing = std::get_if<StyledDrawing>(&restyled.value());
  // Any other result means the style did not change, so no job is started.
  if (drawing == nullptr) return;
  LOG_INFO(kLog, "The style of the clock changed, drawing it again");
  // What the new look shares with this one is not drawn again: layers of
  // the same text at the same size, glyph sets whose frames draw alike.
  EarlierLook earlier;
  // Layers are reused only when the current ones are at full size and the size fraction is
  // unchanged. Index i is marked when both the old and new layers have the same text there and a
  // texture exists for it.
  if (layers_full_size_ && drawing->size_fraction == size_fraction_) {
    earlier.layers.resize(drawing->layers.size());
    for (std::size_t i = 0; i < drawing->layers.size(); ++i) {
      earlier.layers[i] = i < layer_texts_.size() && i < layers_.size() && layers_[i] && drawing->layers[i] &&
                          layer_texts_[i] && *drawing->layers[i] == *layer_texts_[i];
    }
    earlier.layer_size = layer_size_;
  }
  earlier.glyph_sets = glyph_sets_of(elements_);
  // Sets from the style before last are offered too, so frames drawn for them need not be drawn
  // again.
  earlier.glyph_sets.insert(earlier.glyph_sets.end(), previous_glyph_sets_.begin(), previous_glyph_sets_.end());
  earlier.drawing_size = drawing_size_;
  auto [sender, receiver] = oneshot::channel<Result<NewStyle>>();
  NewStyleInput input{
      .sender = std::move(sender),
      .drawing = std::move(*drawing),
      .device = device_,
      .queue = queue_,
      .pipelines = pipelines_,
      .window = window(),
      .clock = clock_,
      .earlier = std::move(earlier),
  };
  start(jobs_.new_style, std::move(input));
  new_style_job_ = std::move(receiver);
  // The new style's drawing time is measured from here and logged in install.
  job_start_ = clock_();
}

void SvgRenderer::start_full_size_background() {
  // The flag is cleared first, so only one job starts for one request.
  full_size_background_ = false;
  // The full-size box comes from the current surface size and size fraction. The worker rasterises
  // the current layer texts into it.
  const PixelSize target = target_box(configuration_.width, configuration_.height, size_fraction_);
  LOG_DEBUG(kLog, "Rendering full size background {}x{}...", target.width, target.height);
  auto [sender, receiver] = oneshot::channel<Result<LayerPixmaps>>();
  FullSizeInput input{.sender = std::move(sender), .layers = layer_texts_, .target = target};
  start(jobs_.full_size, std::move(input));
  full_size_job_ = std::move(receiver);
  job_start_ = clock_();
}

void SvgRenderer::take_full_size_background() {
  std::optional<Result<LayerPixmaps>> message = take_message(full_size_job_);
  if (!message) return;
  if (!message->ok()) {
    LOG_WARN(kLog, "Full size background failed: {}", message->error().message);
    return;
  }
  // The preview layers are replaced, and everything is damaged so the sharper layers show at once.
  layers_ = create_layer_textures(device_, queue_, message->value(), layer_size_, window());
  layers_full_size_ = true;
  damage_.damage_everything();
  LOG_INFO(kLog, "Full size background ready {} after the preview", format_duration(clock_() - job_start_));
  // The preview's and the preparation's memory is free now, and so are these pixmaps.
  message.reset();
  memory::give_back_free_pages();
}

void SvgRenderer::lay_old_look_over(gpu::CommandEncoder& encoder, const gpu::TextureView& target, const Damage& drawn,
                                    const TimeOfDay& time) {
  draw_with_crossfade(*crossfade_, encoder, queue_, target, *pipelines_, *crossfade_pipeline_, background_, time,
                      last_frame_ - crossfade_->start, drawn, layer_rect(layer_size_, window()));
}

void SvgRenderer::resize(std::uint32_t width, std::uint32_t height) {
  // A zero width or height is ignored, and so is an unchanged size.
  if (width == 0 || height == 0) return;
  if (width == configuration_.width && height == configuration_.height) {
    LOG_DEBUG(kLog, "Resize to unchanged size {}x{} - skipped", width, height);
    return;
  }
  PhaseTimer timer("Resize");
  // A style being made for the old size is dropped.
  if (new_style_job_) {
    new_style_job_.reset();
    style_.forget();  // the next frame draws the current style for the new size
  }
  // A crossfade's frames have the old size, so the crossfade is dropped.
  crossfade_.reset();
  configuration_.width = width;
  configuration_.height = height;
  surface_.configure(device_, configuration_);
  damage_.damage_everything();

  const PixelSize target = target_box(width, height, size_fraction_);
  const PixelSize preview = preview_box(target);
  // If the layers cannot be fitted, the old layer size stays and a warning is logged. A failed
  // preview likewise leaves the old layer textures in place.
  if (Result<PixelSize> layer = fit_layer_size(layer_texts_, target.width, target.height); layer.ok()) {
    layer_size_ = *layer;
  } else {
    LOG_WARN(kLog, "Background preview failed on resize: {}", layer.error().message);
  }
  // A preview-size raster runs here on the calling thread. The full-size raster is left to the
  // next render, through the flag set below.
  if (Result<LayerPixmaps> pixmaps = rasterize_layers(layer_texts_, preview.width, preview.height); pixmaps.ok()) {
    layers_ = create_layer_textures(device_, queue_, *pixmaps, layer_size_, window());
  } else {
    LOG_WARN(kLog, "Background preview failed on resize: {}", pixmaps.error().message);
  }
  full_size_job_.reset();
  full_size_background_ = true;
  layers_full_size_ = false;
  previous_glyph_sets_.clear();  // drawn for the old size
  timer.phase("background preview");

  write_layer_quad(queue_, *pipelines_, layer_size_.width, layer_size_.height, width, height);
  // The element renderers are prepared again from the face's text for the new target and layer
  // size. A parse failure leaves them as they were.
  Result<SvgTree> tree = load_svg_tree(svg_);
  if (!tree.ok()) {
    LOG_WARN(kLog, "Failed to parse SVG on resize: {}", tree.error().message);
    return;
  }
  prepare_element_renderers({.device = device_,
                             .queue = queue_,
                             .pipelines = pipelines_,
                             .svg_text = svg_,
                             .window = window(),
                             .target = target,
                             .layer = layer_size_,
                             .clock = clock_},
                            *tree, elements_, [](const std::string& error) {
                              LOG_WARN(kLog, "Failed to re-prepare renderer on resize: {}", error);
                            });
  timer.phase("element renderers");
  timer.total();
}

std::optional<Instant> SvgRenderer::next_frame_time() const {
  // A pending job is polled at the animation pace, so that its result is
  // shown as soon as it is there, not at the next tick.
  if (crossfade_ || new_style_job_ || full_size_job_) return last_frame_ + kAnimationFrame;
  for (const auto& element : elements_)
    if (element->is_animating()) return last_frame_ + kAnimationFrame;
  // Without jobs, a crossfade or animation, no timed frame is needed.
  return std::nullopt;
}

void SvgRenderer::set_brightness(float value) {
  brightness_ = value;
  // The dim pipeline is made the first time brightness drops below 1. Once made, it stays.
  if (value < 1 && !dim_) dim_ = create_dim_pipeline(device_, configuration_.format);
}

}  // namespace quorvella
