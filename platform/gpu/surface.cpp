// Surfaces: the drawable of a GL context, one frame at a time.
#include <algorithm>
#include <utility>

#include "platform/gpu/detail.h"

namespace quorvella::gpu {

using detail::Access;
using detail::describe;

namespace {
// get_capabilities offers these usages, and configure rejects any usage outside them.
constexpr TextureUsage kSurfaceUsages = TextureUsage::RenderAttachment | TextureUsage::CopySrc | TextureUsage::CopyDst;
}

// True only while the texture of texture_frame is the one out. A configure clears acquired, and
// each get_current_texture raises frame, so any older texture stops matching.
bool detail::SurfaceState::current(std::uint64_t texture_frame) {
  std::lock_guard lock(mutex);
  return acquired && frame == texture_frame;
}

SurfaceCapabilities Surface::get_capabilities(const Adapter& adapter) const {
  QV_ASSERT(state_ != nullptr, "get_capabilities() of a surface handle that refers to nothing");
  const auto& adapter_state = Access::state(adapter);
  QV_ASSERT(adapter_state != nullptr, "get_capabilities() with an adapter handle that refers to nothing");
  // An adapter of another context gets empty capabilities rather than an error report.
  if (adapter_state->context.serial != state_->context.serial) return {};
  return SurfaceCapabilities{
      .formats = state_->formats,
      .present_modes = {PresentMode::Fifo},
      .alpha_modes = {CompositeAlphaMode::Opaque},
      .usages = kSurfaceUsages,
      .keeps_frames = state_->shows_rects,
  };
}

// Each failed check reports through the device and returns, leaving the surface as it was. The
// surface's state changes, under its lock, only after every check passes.
void Surface::configure(const Device& device, const SurfaceConfiguration& configuration) const {
  QV_ASSERT(state_ != nullptr, "configure() of a surface handle that refers to nothing");
  const auto& device_state = Access::state(device);
  QV_ASSERT(device_state != nullptr, "configure() with a device handle that refers to nothing");
  detail::DeviceState& target = *device_state;
  const char* what = "Surface::configure";
  if (target.primary.serial != state_->context.serial)
    return target.reportf("{}: the device draws with another context than the surface's", what);
  if (!target.on_drawing_thread()) return target.reportf("{}: only the device's drawing thread configures", what);
  const SurfaceConfiguration& c = configuration;
  if (std::find(state_->formats.begin(), state_->formats.end(), c.format) == state_->formats.end())
    return target.reportf("{}: the surface cannot show {}", what, format_name(c.format));
  // Views are offered only in the configured format itself, and an empty list passes.
  for (TextureFormat view : c.view_formats)
    if (view != c.format) return target.reportf("{}: views of {} are not offered", what, format_name(view));
  std::uint32_t max_side = target.limits.max_texture_dimension_2d;
  // With a limit of 8192, 8192 x 1 passes, while 0 x 600 and 8193 x 600 fail.
  if (c.width == 0 || c.height == 0 || c.width > max_side || c.height > max_side)
    return target.reportf("{}: {} x {} is not a size from 1 to {} a side", what, c.width, c.height, max_side);
  // The usage must include RenderAttachment and may add only CopySrc or CopyDst.
  // RenderAttachment|CopySrc passes, and CopySrc alone fails.
  if (!contains(c.usage, TextureUsage::RenderAttachment) || !contains(kSurfaceUsages, c.usage))
    return target.reportf("{}: a surface's texture is a render attachment, and may be copied from or into", what);
  if (c.present_mode != PresentMode::Fifo) return target.reportf("{}: the surface presents first in, first out", what);
  // Auto is accepted and taken as opaque.
  if (c.alpha_mode != CompositeAlphaMode::Auto && c.alpha_mode != CompositeAlphaMode::Opaque)
    return target.reportf("{}: the surface is opaque", what);
  std::lock_guard lock(state_->mutex);
  // resized is raised on the first configure and on any change of width or height, but not on a
  // change of format alone.
  if (!state_->configuration || state_->configuration->width != c.width || state_->configuration->height != c.height)
    state_->resized = true;
  state_->configuration = configuration;
  state_->device = device_state;
  state_->acquired = false;  // a texture still out is spent
  // The next texture does not report holding the last frame after a reconfigure.
  state_->kept = false;
}

// The configuration and device are copied under the lock, and GL work runs outside it. A second
// locked step sets the frame and acquired only after the context is bound.
Result<SurfaceTexture> Surface::get_current_texture() const {
  QV_ASSERT(state_ != nullptr, "get_current_texture() of a surface handle that refers to nothing");
  std::shared_ptr<detail::DeviceState> device;
  SurfaceConfiguration configuration;
  bool resized = false;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->configuration) return fail("the surface is not configured");
    if (state_->acquired) return fail("the surface's last texture is still out");
    device = state_->device;
    configuration = *state_->configuration;
    // resized is cleared as it is read, so only one texture follows a given size change.
    resized = std::exchange(state_->resized, false);
  }
  // device is never null here: configure sets it together with configuration.
  if (!device->on_drawing_thread()) return fail("only the device's drawing thread draws into the surface");
  if (Status status = detail::bind_context(device->primary); !status.ok())
    return fail("the surface is lost: {}", status.error().message);
  if (resized) state_->context.context->follow_drawable();

  auto texture = detail::new_object<detail::TextureState>(device, "");
  texture->size = {configuration.width, configuration.height, 1};
  texture->format = configuration.format;
  texture->usage = configuration.usage;
  texture->serial = detail::next_texture_serial();
  texture->surface = state_;
  texture->valid = true;
  bool kept = false;
  {
    std::lock_guard lock(state_->mutex);
    // A surface at frame 4 hands out frame 5, and from then on SurfaceState::current matches only
    // 5.
    texture->frame = ++state_->frame;
    state_->acquired = true;
    // kept is true when the last present came from present_rects. The new texture then reports
    // that it holds that frame.
    kept = state_->kept;
  }
  return Access::make_surface_texture(Access::make<Texture>(std::move(texture)), state_, kept);
}

// The moved-from texture is left with a null surface_, so its destructor releases nothing.
SurfaceTexture::SurfaceTexture(SurfaceTexture&& other) noexcept
    : texture_(std::move(other.texture_)),
      surface_(std::move(other.surface_)),
      holds_last_frame_(other.holds_last_frame_) {}

SurfaceTexture& SurfaceTexture::operator=(SurfaceTexture&& other) noexcept {
  if (this != &other) {
    // old takes over this object's previous texture and surface. Its destructor runs at the end of
    // the block and releases that acquisition before other's is taken over.
    SurfaceTexture old(std::move(*this));
    texture_ = std::move(other.texture_);
    surface_ = std::move(other.surface_);
    holds_last_frame_ = other.holds_last_frame_;
  }
  return *this;
}

SurfaceTexture::~SurfaceTexture() {
  if (surface_ == nullptr) return;
  std::lock_guard lock(surface_->mutex);
  // Dropping an unpresented texture frees the surface for the next get_current_texture, but only
  // while that texture is still the one out. After a reconfigure the frame differs, and acquired
  // is left alone.
  if (surface_->acquired && surface_->frame == Access::state(texture_)->frame) surface_->acquired = false;
  surface_.reset();
}

void SurfaceTexture::finish_frame(const char* what, bool keep, const std::function<void(GlContext&)>& show) {
  QV_ASSERT(surface_ != nullptr, "presenting a surface texture that was presented or never acquired");
  // Moving surface_ out marks the texture as presented whatever follows. A second present then
  // asserts, and the destructor skips the release.
  std::shared_ptr<detail::SurfaceState> surface = std::move(surface_);
  const auto& device = Access::state(texture_)->device;
  if (!surface->current(Access::state(texture_)->frame))
    return device->reportf("{}: the surface was configured again since this texture", what);
  if (!device->on_drawing_thread()) return device->reportf("{}: only the drawing thread presents", what);
  // show runs only if device->enter yields work. The surface is released and keep is recorded
  // either way.
  if (auto work = device->enter(what)) show(*surface->context.context);
  std::lock_guard lock(surface->mutex);
  surface->acquired = false;
  surface->kept = keep;
}

void SurfaceTexture::present() {
  // The whole frame is swapped, so the next texture does not hold it.
  finish_frame("SurfaceTexture::present", false, [](GlContext& context) { context.swap_buffers(); });
}

void SurfaceTexture::present_rects(std::span<const ScissorRect> rects) {
  const char* what = "SurfaceTexture::present_rects";
  const auto& texture = Access::state(texture_);
  QV_ASSERT(texture != nullptr, "present_rects() of a surface texture that was never acquired");
  // For a texture already presented, surface_ is null. It skips this check and reaches the
  // assertion in finish_frame.
  if (surface_ && !surface_->shows_rects) {
    return texture->device->reportf("{}: the surface does not keep frames", what);
  }
  // Every rect is checked before anything is shown, so one rect outside the texture rejects the
  // whole call.
  for (const ScissorRect& r : rects) {
    if (!detail::within(r, texture->size)) {
      return texture->device->reportf("{}: {} lies outside {} x {}", what, detail::describe_rect(r),
                                      texture->size.width, texture->size.height);
    }
  }
  finish_frame(what, true, [&](GlContext& context) {
    // The frame stands at the top of the drawable, whose rows go up.
    const auto rows = std::int64_t(context.drawable_size().height);
    std::vector<GlRect> shown;
    for (const ScissorRect& r : rects) {
      if (r.width == 0 || r.height == 0) continue;
      // With a drawable of 600 rows, a rect at y 10 and height 20 becomes GL y 600 - 10 - 20 =
      // 570.
      shown.push_back({std::int32_t(r.x), std::int32_t(rows - r.y - r.height), r.width, r.height});
    }
    // If every rect is empty, nothing is shown, yet the frame still counts as presented and kept.
    if (!shown.empty()) context.show_rects(shown);
  });
}

}  // namespace quorvella::gpu
