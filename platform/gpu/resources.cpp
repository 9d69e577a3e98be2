// Buffers, textures, samplers, bind groups and their layouts, and the
// queue's writes into buffers and textures.
#include <algorithm>
#include <bit>

#include "platform/gpu/detail.h"

namespace quorvella::gpu {

using detail::Access;
using detail::describe;
using detail::DeviceState;
using detail::GlKind;
using detail::GlObject;
using detail::usable;

namespace detail {

// Counts up from 1, so each call gives a different serial. It is atomic so that textures can be
// created on several threads.
std::uint64_t next_texture_serial() {
  static std::atomic<std::uint64_t> next{1};
  return next.fetch_add(1);
}

BufferState::~BufferState() {
  // Hands the GL buffer over to the device's discard; a state with no device has nothing to hand
  // back.
  if (device) device->discard(std::move(gl));
}

TextureState::~TextureState() {
  // A surface's texture has no GL name and no framebuffer of its own.
  if (device && !surface) device->discard_texture(serial, std::move(gl));
}

SamplerState::~SamplerState() {
  if (device) device->discard(std::move(gl));
}

// A linear search by binding number; it returns nullptr when the layout has no such binding.
const BindGroupLayoutEntry* BindGroupLayoutState::find(std::uint32_t binding) const {
  for (const BindGroupLayoutEntry& entry : entries)
    if (entry.binding == binding) return &entry;
  return nullptr;
}

// Maps each format to GL's storage format plus the client format and type used for uploads. The
// BGRA formats keep RGBA storage and give GL_BGRA as the client format, so uploaded data is read
// in that channel order.
GlFormat gl_format(TextureFormat format) {
  switch (format) {
    case TextureFormat::Rgba8Unorm:
      return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Rgba8UnormSrgb:
      return {GL_SRGB8_ALPHA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case TextureFormat::Bgra8Unorm:
      return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case TextureFormat::Bgra8UnormSrgb:
      return {GL_SRGB8_ALPHA8, GL_BGRA, GL_UNSIGNED_BYTE};
  }
  // Reached only for a value outside the enumerators, which falls back to plain RGBA8.
  return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
}

}  // namespace detail

namespace {

constexpr std::uint64_t kTexelSize = 4;  // every format here

// Stops with the message when the handle refers to no device. Every public entry point below calls
// this first.
DeviceState& device_of(const std::shared_ptr<DeviceState>& state, const char* what) {
  QV_ASSERT(state != nullptr, what);
  return *state;
}

// Adds 3 and clears the two low bits: 0 stays 0, 5 becomes 8, and 8 stays 8.
std::uint64_t round_up4(std::uint64_t value) { return (value + 3) & ~std::uint64_t(3); }

// Uploads go through the last texture unit, which no pipeline uses, so that
// the drawing context's bindings stay as they are.
void bind_for_upload(const DeviceState& device, GLuint texture) {
  glActiveTexture(GLenum(GL_TEXTURE0 + device.texture_units - 1));
  glBindTexture(GL_TEXTURE_2D, texture);
}

// Each level halves the previous one, rounding down, but never below 1. A 100 x 3 texture has
// level 2 of 25 x 1 and level 6 of 1 x 1.
Extent3D level_size(const detail::TextureState& texture, std::uint32_t level) {
  return {std::max(1u, texture.size.width >> level), std::max(1u, texture.size.height >> level), 1};
}

// Writes zeros into every level.
void zero_fill(const DeviceState& device, const detail::TextureState& texture) {
  bind_for_upload(device, texture.gl.name());
  detail::GlFormat format = detail::gl_format(texture.format);
  // One buffer sized for level 0 is large enough for every smaller level, so the same buffer is
  // passed for each level.
  std::vector<std::uint8_t> zeros(std::size_t(texture.size.width) * texture.size.height * kTexelSize, 0);
  for (std::uint32_t level = 0; level < texture.mip_level_count; ++level) {
    Extent3D size = level_size(texture, level);
    glTexSubImage2D(GL_TEXTURE_2D, GLint(level), 0, 0, GLsizei(size.width), GLsizei(size.height), format.format,
                    format.type, zeros.data());
  }
}

// Builds the buffer's state and, when all checks pass, its GL object. After any failed check the
// error goes to the device's report and the state is returned with valid still false, so the
// caller always gets a handle.
std::shared_ptr<detail::BufferState> make_buffer(const std::shared_ptr<DeviceState>& device, std::string label,
                                                 std::uint64_t size, BufferUsage usage,
                                                 std::span<const std::byte> contents) {
  auto state = detail::new_object<detail::BufferState>(device, std::move(label));
  state->size = size;
  state->usage = usage;
  std::string what = describe("Buffer", state->label);
  if (usage == BufferUsage::None) {
    device->reportf("{}: a buffer needs a usage", what);
    return state;
  }
  if (size > device->limits.max_buffer_size) {
    device->reportf("{}: {} bytes are more than the limit of {}", what, size, device->limits.max_buffer_size);
    return state;
  }
  // When enter yields nothing, the function returns before any GL call and the buffer stays
  // invalid.
  auto work = device->enter(what);
  if (!work) return state;
  // The GL store is zero-padded to a multiple of 4, and contents shorter than size leave the rest
  // zero. For example, size 6 with no contents gives 8 zero bytes.
  std::vector<std::byte> data(round_up4(size), std::byte{0});
  std::copy(contents.begin(), contents.end(), data.begin());
  state->gl = GlObject::create(GlKind::Buffer);
  glBindBuffer(GL_COPY_WRITE_BUFFER, state->gl.name());
  glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(data.size()), data.data(), GL_DYNAMIC_DRAW);
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
  device->label_object(GL_BUFFER, state->gl.name(), state->label);
  state->valid = true;
  return state;
}

}  // namespace

// Zero-fills a texture's levels the first time this is called for it, so reads of a texture that
// was never written see zeros. Surface textures are left as they are.
void detail::ensure_initialized(const DeviceState& device, TextureState& texture) {
  if (texture.initialized.load() || texture.surface) return;
  zero_fill(device, texture);
  texture.initialized.store(true);
}

// ---- Buffers

std::uint64_t Buffer::size() const { return state_ ? state_->size : 0; }
// A handle that refers to nothing reports no usage, just as its size is 0.
BufferUsage Buffer::usage() const { return state_ ? state_->usage : BufferUsage::None; }

Buffer Device::create_buffer(const BufferDescriptor& descriptor) const {
  device_of(state_, "create_buffer() of a device handle that refers to nothing");
  // A plain buffer gets no contents, so make_buffer fills it with zeros.
  return Access::make<Buffer>(make_buffer(state_, descriptor.label, descriptor.size, descriptor.usage, {}));
}

Buffer Device::create_buffer_init(const BufferInitDescriptor& descriptor) const {
  device_of(state_, "create_buffer_init() of a device handle that refers to nothing");
  // The size is the contents' length rounded up to 4. Five bytes of contents make an 8-byte buffer
  // whose last 3 bytes are zero.
  return Access::make<Buffer>(make_buffer(state_, descriptor.label, round_up4(descriptor.contents.size()),
                                          descriptor.usage, descriptor.contents));
}

void Queue::write_buffer(const Buffer& buffer, std::uint64_t offset, std::span<const std::byte> data) const {
  DeviceState& device = device_of(state_, "write_buffer() of a queue handle that refers to nothing");
  const auto& target = Access::state(buffer);
  // Once the buffer passes usable, the checks run from usage to alignment to range. Each one
  // reports and returns before any GL call.
  if (!usable(device, target, "Queue::write_buffer", "Buffer")) return;
  std::string what = fmt::format("Queue::write_buffer to {}", describe("Buffer", target->label));
  if (!contains(target->usage, BufferUsage::CopyDst))
    return device.reportf("{}: the buffer is no copy destination", what);
  if (offset % 4 != 0 || data.size() % 4 != 0)
    return device.reportf("{}: offset {} and size {} must be multiples of 4", what, offset, data.size());
  // The first test guarantees that size - offset cannot underflow, so the sum offset + size is
  // never formed. For a 16-byte buffer, 8 bytes at offset 12 fail because 8 > 16 - 12.
  if (offset > target->size || data.size() > target->size - offset)
    return device.reportf("{}: {} bytes at {} do not fit into {} bytes", what, data.size(), offset, target->size);
  // An empty write at a valid offset is accepted and does nothing.
  if (data.empty()) return;
  auto work = device.enter(what);
  if (!work) return;
  glBindBuffer(GL_COPY_WRITE_BUFFER, target->gl.name());
  glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(offset), GLsizeiptr(data.size()), data.data());
  glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
}

// ---- Textures

Extent3D Texture::size() const { return state_ ? state_->size : Extent3D{}; }
// Like size(), these accessors return a default when the handle refers to nothing.
std::uint32_t Texture::mip_level_count() const { return state_ ? state_->mip_level_count : 0; }
TextureFormat Texture::format() const { return state_ ? state_->format : TextureFormat::Rgba8Unorm; }
TextureUsage Texture::usage() const { return state_ ? state_->usage : TextureUsage::None; }

TextureView Texture::create_view(const TextureViewDescriptor& descriptor) const {
  QV_ASSERT(state_ != nullptr, "create_view() of a texture handle that refers to nothing");
  // An invalid texture still gets a view, but the view is marked invalid and create_bind_group
  // rejects it later.
  bool valid = state_->valid;
  if (!valid) state_->device->reportf("create_view: {} is invalid", describe("Texture", state_->label));
  return Access::make_view(*this, descriptor.label, valid);
}

std::string_view TextureView::label() const { return label_; }

Texture Device::create_texture(const TextureDescriptor& descriptor) const {
  DeviceState& device = device_of(state_, "create_texture() of a device handle that refers to nothing");
  auto state = detail::new_object<detail::TextureState>(state_, descriptor.label);
  state->size = descriptor.size;
  state->mip_level_count = descriptor.mip_level_count;
  state->format = descriptor.format;
  state->usage = descriptor.usage;
  state->serial = detail::next_texture_serial();
  // Textures without the TextureBinding usage are stored bottom-up, and write_texture flips their
  // rows.
  state->bottom_up = !contains(descriptor.usage, TextureUsage::TextureBinding);
  // The handle exists before the checks, so every failure below returns it with valid still false.
  Texture texture = Access::make<Texture>(state);
  std::string what = describe("Texture", state->label);

  const Extent3D& size = descriptor.size;
  std::uint32_t max_side = device.limits.max_texture_dimension_2d;
  if (size.width == 0 || size.height == 0 || size.width > max_side || size.height > max_side) {
    device.reportf("{}: {} x {} is not a size from 1 to {} a side", what, size.width, size.height, max_side);
    return texture;
  }
  if (size.depth_or_array_layers != 1) {
    device.reportf("{}: textures have one layer, not {}", what, size.depth_or_array_layers);
    return texture;
  }
  // One level per halving down to 1 x 1: a 256 x 64 texture gets bit_width(256) = 9 levels, from
  // 256 down to 1.
  std::uint32_t max_levels = std::bit_width(std::max(size.width, size.height));
  if (descriptor.mip_level_count == 0 || descriptor.mip_level_count > max_levels) {
    device.reportf("{}: {} mip levels is not from 1 to {}", what, descriptor.mip_level_count, max_levels);
    return texture;
  }
  if (descriptor.usage == TextureUsage::None) {
    device.reportf("{}: a texture needs a usage", what);
    return texture;
  }

  auto work = device.enter(what);
  if (!work) return texture;
  state->gl = GlObject::create(GlKind::Texture);
  bind_for_upload(device, state->gl.name());
  // MAX_LEVEL caps the chain at the levels allocated below, so a texture with fewer levels than a
  // full chain stays complete under mipmap filters.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, GLint(descriptor.mip_level_count - 1));
  // These are the texture's own parameters; in GL, a sampler object bound to the unit overrides
  // them.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  detail::GlFormat format = detail::gl_format(descriptor.format);
  for (std::uint32_t level = 0; level < descriptor.mip_level_count; ++level) {
    Extent3D extent = level_size(*state, level);
    // Allocates each level without data, so its contents stay undefined until write_texture or
    // ensure_initialized fills them.
    glTexImage2D(GL_TEXTURE_2D, GLint(level), GLint(format.internal_format), GLsizei(extent.width),
                 GLsizei(extent.height), 0, format.format, format.type, nullptr);
  }
  device.label_object(GL_TEXTURE, state->gl.name(), state->label);
  state->valid = true;
  return texture;
}

void Queue::write_texture(const ImageCopyTexture& destination, std::span<const std::byte> data,
                          const ImageDataLayout& layout, const Extent3D& size) const {
  DeviceState& device = device_of(state_, "write_texture() of a queue handle that refers to nothing");
  const auto& target = Access::state(destination.texture);
  if (!usable(device, target, "Queue::write_texture", "Texture")) return;
  std::string what = fmt::format("Queue::write_texture to {}", describe("Texture", target->label));
  if (target->surface) return device.reportf("{}: a surface's texture takes no writes", what);
  if (!contains(target->usage, TextureUsage::CopyDst))
    return device.reportf("{}: the texture is no copy destination", what);
  if (destination.mip_level >= target->mip_level_count)
    return device.reportf("{}: the texture has no mip level {}", what, destination.mip_level);
  Extent3D level = level_size(*target, destination.mip_level);
  const Origin3D& origin = destination.origin;
  // Only one layer, at z = 0, is allowed, and the rectangle must lie inside the chosen level.
  if (size.depth_or_array_layers != 1 || origin.z != 0 ||
      !detail::within({origin.x, origin.y, size.width, size.height}, level))
    return device.reportf("{}: {} x {} x {} at ({}, {}, {}) does not fit into {} x {}", what, size.width, size.height,
                          size.depth_or_array_layers, origin.x, origin.y, origin.z, level.width, level.height);
  // An empty rectangle passes the checks and writes nothing.
  if (size.width == 0 || size.height == 0) return;
  std::uint64_t row = std::uint64_t(size.width) * kTexelSize;
  if (size.height > 1 && !layout.bytes_per_row)
    return device.reportf("{}: more than one row needs bytes_per_row", what);
  // Without bytes_per_row the tightly packed size of one row is used, which suffices because only
  // one row is read.
  std::uint64_t stride = layout.bytes_per_row.value_or(std::uint32_t(row));
  if (stride < row) return device.reportf("{}: {} bytes per row are fewer than the {} of a row", what, stride, row);
  // The last row needs only its own bytes, not a full stride. Three rows of 10 texels with stride
  // 48 at offset 0 need 48 * 2 + 40 = 136 bytes.
  std::uint64_t needed = layout.offset + stride * (size.height - 1) + row;
  if (data.size() < needed)
    return device.reportf("{}: {} bytes of data are fewer than the {} the layout needs", what, data.size(), needed);

  auto work = device.enter(what);
  if (!work) return;
  // A write that covers the whole of the only level sets every texel, so no zero-fill is needed.
  // Any other write on a texture not yet initialized zero-fills all levels first, so the texels it
  // leaves out read as zeros.
  bool whole = target->mip_level_count == 1 && size.width == level.width && size.height == level.height;
  if (!target->initialized.load() && !whole) zero_fill(device, *target);
  bind_for_upload(device, target->gl.name());
  detail::GlFormat format = detail::gl_format(target->format);
  const std::byte* pixels = data.data() + layout.offset;
  // Bottom-up textures take one row at a time, with data row y going to GL row level.height - 1 -
  // (origin.y + y). In a level of height 8 with origin.y 2, the first data row lands on GL row 5.
  if (target->bottom_up) {
    for (std::uint32_t y = 0; y < size.height; ++y)
      glTexSubImage2D(GL_TEXTURE_2D, GLint(destination.mip_level), GLint(origin.x),
                      GLint(level.height - 1 - (origin.y + y)), GLsizei(size.width), 1, format.format, format.type,
                      pixels + stride * y);
  } else if (stride % kTexelSize == 0) {
    // GL_UNPACK_ROW_LENGTH counts texels, so a stride of whole texels lets one call upload every
    // row; a stride of 260 gives 65. It is reset to 0 afterwards so that later uploads read
    // tightly packed rows.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(stride / kTexelSize));
    glTexSubImage2D(GL_TEXTURE_2D, GLint(destination.mip_level), GLint(origin.x), GLint(origin.y), GLsizei(size.width),
                    GLsizei(size.height), format.format, format.type, pixels);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  } else {
    // A stride that splits a texel cannot be given to GL as a row length, so the rows go up one by
    // one.
    for (std::uint32_t y = 0; y < size.height; ++y)
      glTexSubImage2D(GL_TEXTURE_2D, GLint(destination.mip_level), GLint(origin.x), GLint(origin.y + y),
                      GLsizei(size.width), 1, format.format, format.type, pixels + stride * y);
  }
  // Set after every write that reaches GL, including partial writes, because the zero-fill above
  // has already covered the rest.
  target->initialized.store(true);
}

// ---- Samplers

Sampler Device::create_sampler(const SamplerDescriptor& descriptor) const {
  DeviceState& device = device_of(state_, "create_sampler() of a device handle that refers to nothing");
  auto state = detail::new_object<detail::SamplerState>(state_, descriptor.label);
  // True when any filter is linear. create_bind_group refuses such a sampler where the layout asks
  // for a non-filtering one.
  state->filtering = descriptor.mag_filter == FilterMode::Linear || descriptor.min_filter == FilterMode::Linear ||
                     descriptor.mipmap_filter == FilterMode::Linear;
  Sampler sampler = Access::make<Sampler>(state);
  std::string what = describe("Sampler", state->label);
  // The negated comparisons make a NaN bound fail too. The minimum must be at least 0 and the
  // maximum at least the minimum, so 0 to 0 passes and 2 to 1 fails.
  if (!(descriptor.lod_min_clamp >= 0) || !(descriptor.lod_max_clamp >= descriptor.lod_min_clamp)) {
    device.reportf("{}: the level-of-detail range {} to {} is not a range from 0", what, descriptor.lod_min_clamp,
                   descriptor.lod_max_clamp);
    return sampler;
  }
  // anisotropy_clamp must be at least 1, and it may exceed 1 only when magnification, minification
  // and mipmap filtering are all linear.
  if (descriptor.anisotropy_clamp == 0 ||
      (descriptor.anisotropy_clamp > 1 &&
       (descriptor.mag_filter != FilterMode::Linear || descriptor.min_filter != FilterMode::Linear ||
        descriptor.mipmap_filter != FilterMode::Linear))) {
    device.reportf("{}: anisotropy {} needs 1, or linear filtering throughout", what, descriptor.anisotropy_clamp);
    return sampler;
  }
  auto work = device.enter(what);
  if (!work) return sampler;
  auto wrap = [](AddressMode mode) -> GLint {
    switch (mode) {
      case AddressMode::ClampToEdge:
        return GL_CLAMP_TO_EDGE;
      case AddressMode::Repeat:
        return GL_REPEAT;
      case AddressMode::MirrorRepeat:
        return GL_MIRRORED_REPEAT;
    }
    return GL_CLAMP_TO_EDGE;
  };
  bool linear_min = descriptor.min_filter == FilterMode::Linear;
  bool linear_mip = descriptor.mipmap_filter == FilterMode::Linear;
  // Every minification filter chosen here is a mipmap mode: min_filter picks how texels are read
  // within a level, and mipmap_filter picks how levels are chosen or blended.
  GLint min_filter = linear_min ? (linear_mip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                : (linear_mip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
  state->gl = GlObject::create(GlKind::Sampler);
  GLuint name = state->gl.name();
  glSamplerParameteri(name, GL_TEXTURE_WRAP_S, wrap(descriptor.address_mode_u));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_T, wrap(descriptor.address_mode_v));
  glSamplerParameteri(name, GL_TEXTURE_WRAP_R, wrap(descriptor.address_mode_w));
  glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER,
                      descriptor.mag_filter == FilterMode::Linear ? GL_LINEAR : GL_NEAREST);
  glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, min_filter);
  glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, descriptor.lod_min_clamp);
  glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, descriptor.lod_max_clamp);
  // Without the extension, an anisotropy above 1 passes validation but is not set on the sampler.
  if (descriptor.anisotropy_clamp > 1 && epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic"))
    glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY_EXT, descriptor.anisotropy_clamp);
  device.label_object(GL_SAMPLER, name, state->label);
  state->valid = true;
  return sampler;
}

// ---- Bind groups

BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& descriptor) const {
  DeviceState& device = device_of(state_, "create_bind_group_layout() of a device handle that refers to nothing");
  auto state = detail::new_object<detail::BindGroupLayoutState>(state_, descriptor.label);
  state->entries = descriptor.entries;
  // Sorting by binding puts duplicates side by side, so comparing each entry with the one before
  // finds them.
  std::sort(state->entries.begin(), state->entries.end(),
            [](const auto& a, const auto& b) { return a.binding < b.binding; });
  BindGroupLayout layout = Access::make<BindGroupLayout>(state);
  std::string what = describe("BindGroupLayout", state->label);
  for (std::size_t i = 0; i < state->entries.size(); ++i) {
    const BindGroupLayoutEntry& entry = state->entries[i];
    if (i > 0 && state->entries[i - 1].binding == entry.binding) {
      device.reportf("{}: binding {} is given twice", what, entry.binding);
      return layout;
    }
    if (entry.visibility == ShaderStage::None) {
      device.reportf("{}: binding {} is visible to no stage", what, entry.binding);
      return layout;
    }
    if (const auto* buffer = std::get_if<BufferBindingLayout>(&entry.type)) {
      // Counted while the entries are checked; create_pipeline_layout adds these counts across
      // groups and checks the sum against the device's limit.
      if (buffer->has_dynamic_offset) ++state->dynamic_count;
      if (buffer->min_binding_size > device.limits.max_uniform_buffer_binding_size) {
        device.reportf("{}: binding {} needs more than {} bytes", what, entry.binding,
                       device.limits.max_uniform_buffer_binding_size);
        return layout;
      }
    }
  }
  state->valid = true;
  return layout;
}

BindGroup Device::create_bind_group(const BindGroupDescriptor& descriptor) const {
  DeviceState& device = device_of(state_, "create_bind_group() of a device handle that refers to nothing");
  auto state = detail::new_object<detail::BindGroupState>(state_, descriptor.label);
  state->layout = Access::state(descriptor.layout);
  BindGroup group = Access::make<BindGroup>(state);
  std::string what = describe("BindGroup", state->label);
  if (!usable(device, state->layout, what, "BindGroupLayout")) return group;
  const detail::BindGroupLayoutState& layout = *state->layout;
  // Equal counts, plus a found entry for every layout binding, amount to a one-to-one match
  // because the layout's bindings are distinct. An extra, unknown or repeated binding in the
  // descriptor leaves some layout binding without an entry.
  if (descriptor.entries.size() != layout.entries.size()) {
    device.reportf("{}: {} entries for the {} of {}", what, descriptor.entries.size(), layout.entries.size(),
                   describe("BindGroupLayout", layout.label));
    return group;
  }
  // Entries are stored in the layout's order, sorted by binding, whatever order the descriptor
  // lists them in.
  for (const BindGroupLayoutEntry& slot : layout.entries) {
    auto found = std::find_if(descriptor.entries.begin(), descriptor.entries.end(),
                              [&](const BindGroupEntry& e) { return e.binding == slot.binding; });
    if (found == descriptor.entries.end()) {
      device.reportf("{}: binding {} has no entry", what, slot.binding);
      return group;
    }
    detail::BoundEntry bound;
    bound.binding = slot.binding;
    std::string at = fmt::format("{}, binding {}", what, slot.binding);
    // The type of each slot in the layout decides which kind of resource its entry must hold.
    if (const auto* buffer_layout = std::get_if<BufferBindingLayout>(&slot.type)) {
      const auto* binding = std::get_if<BufferBinding>(&found->resource);
      if (binding == nullptr) {
        device.reportf("{}: a uniform buffer belongs there", at);
        return group;
      }
      bound.buffer = Access::state(binding->buffer);
      if (!usable(device, bound.buffer, at, "Buffer")) return group;
      if (!contains(bound.buffer->usage, BufferUsage::Uniform)) {
        device.reportf("{}: {} is no uniform buffer", at, describe("Buffer", bound.buffer->label));
        return group;
      }
      bound.offset = binding->offset;
      std::uint64_t total = bound.buffer->size;
      // The offset must be a multiple of the device's alignment and lie inside the buffer. An
      // offset equal to the size passes here, then fails below as an empty binding.
      if (bound.offset % device.limits.min_uniform_buffer_offset_alignment != 0 || bound.offset > total) {
        device.reportf("{}: offset {} is not aligned to {} within {} bytes", at, bound.offset,
                       device.limits.min_uniform_buffer_offset_alignment, total);
        return group;
      }
      // Without an explicit size, the binding runs to the end of the buffer: 256 bytes with offset
      // 64 give 192.
      bound.size = binding->size.value_or(total - bound.offset);
      if (bound.size == 0 || bound.size > total - bound.offset ||
          bound.size > device.limits.max_uniform_buffer_binding_size || bound.size < buffer_layout->min_binding_size) {
        device.reportf("{}: {} bytes at {} of {} bytes do not make a binding of at least {}", at, bound.size,
                       bound.offset, total, std::max<std::uint64_t>(buffer_layout->min_binding_size, 1));
        return group;
      }
      bound.dynamic = buffer_layout->has_dynamic_offset;
    } else if (const auto* sampler_layout = std::get_if<SamplerBindingLayout>(&slot.type)) {
      const auto* sampler = std::get_if<Sampler>(&found->resource);
      if (sampler == nullptr) {
        device.reportf("{}: a sampler belongs there", at);
        return group;
      }
      bound.sampler = Access::state(*sampler);
      if (!usable(device, bound.sampler, at, "Sampler")) return group;
      if (sampler_layout->type == SamplerBindingType::NonFiltering && bound.sampler->filtering) {
        device.reportf("{}: {} filters, the layout wants a non-filtering sampler", at,
                       describe("Sampler", bound.sampler->label));
        return group;
      }
    } else {
      // Any slot that is neither a buffer nor a sampler layout takes a texture view.
      const auto* view = std::get_if<TextureView>(&found->resource);
      if (view == nullptr) {
        device.reportf("{}: a texture view belongs there", at);
        return group;
      }
      bound.texture = Access::state(view->texture());
      if (!usable(device, bound.texture, at, "Texture")) return group;
      if (!Access::view_valid(*view)) {
        device.reportf("{}: the view of {} is invalid", at, describe("Texture", bound.texture->label));
        return group;
      }
      if (!contains(bound.texture->usage, TextureUsage::TextureBinding)) {
        device.reportf("{}: {} is not usable as a texture binding", at, describe("Texture", bound.texture->label));
        return group;
      }
    }
    state->entries.push_back(std::move(bound));
  }
  // Reached only when every layout binding has been matched and checked.
  state->valid = true;
  return group;
}

PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& descriptor) const {
  DeviceState& device = device_of(state_, "create_pipeline_layout() of a device handle that refers to nothing");
  auto state = detail::new_object<detail::PipelineLayoutState>(state_, descriptor.label);
  PipelineLayout layout = Access::make<PipelineLayout>(state);
  std::string what = describe("PipelineLayout", state->label);
  // The number of groups is checked before any group layout is looked at.
  if (descriptor.bind_group_layouts.size() > device.limits.max_bind_groups) {
    device.reportf("{}: {} bind groups are more than the limit of {}", what, descriptor.bind_group_layouts.size(),
                   device.limits.max_bind_groups);
    return layout;
  }
  std::uint32_t dynamic = 0;
  for (const BindGroupLayout& group : descriptor.bind_group_layouts) {
    const auto& group_state = Access::state(group);
    if (!usable(device, group_state, what, "BindGroupLayout")) return layout;
    // Dynamic offsets add up over all groups, because the device's limit applies to the whole
    // pipeline layout.
    dynamic += group_state->dynamic_count;
    state->groups.push_back(group_state);
  }
  if (dynamic > device.limits.max_dynamic_uniform_buffers_per_pipeline_layout) {
    device.reportf("{}: {} dynamic uniform buffers are more than the limit of {}", what, dynamic,
                   device.limits.max_dynamic_uniform_buffers_per_pipeline_layout);
    return layout;
  }
  state->valid = true;
  return layout;
}

}  // namespace quorvella::gpu
