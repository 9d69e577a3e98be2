// GL contexts per thread, fences between them, and the device's own state.
#include <algorithm>

#include "platform/gpu/detail.h"
#include "platform/log/log.h"

namespace quorvella::gpu::detail {
namespace {

const log::Target kLog{"quorvella_platform::gpu"};

std::atomic<std::uint64_t> g_next_context_serial{1};

// The serial of the context current on this thread, as the layer made it.
thread_local std::uint64_t t_current = 0;

// A worker thread's contexts for devices that are not drawn with here. A
// context that moves between threads outlives its thread: when the thread
// ends it goes back to the device, current nowhere, and the next worker takes
// it instead of making one (that costs milliseconds on a software driver).
// Any other context goes with its thread.
constexpr std::size_t kIdleWorkerContexts = 2;

class WorkerContexts {
 public:
  ~WorkerContexts() {
    for (Entry& entry : entries_) let_go(entry);
  }

  // The contexts that may serve other threads go back to their devices.
  void give_back_all() {
    std::erase_if(entries_, [](Entry& entry) {
      if (!entry.slot.context->moves_between_threads()) return false;
      give_back(entry);
      return true;
    });
  }

  Result<const ContextSlot*> get(const std::shared_ptr<DeviceState>& device) {
    std::erase_if(entries_, [](Entry& entry) {
      if (!entry.device.expired()) return false;
      let_go(entry);
      return true;
    });
    for (const Entry& entry : entries_)
      if (entry.device.lock() == device) return &entry.slot;
    ContextSlot slot;
    {
      std::lock_guard lock(device->mutex);
      if (!device->idle_workers.empty()) {
        slot = std::move(device->idle_workers.back());
        device->idle_workers.pop_back();
      }
    }
    if (!slot) {
      TRY_ASSIGN(std::unique_ptr<GlContext> shared, device->primary.context->create_shared());
      slot = ContextSlot::of(std::move(shared));
    }
    entries_.push_back(Entry{device, std::move(slot)});
    return &entries_.back().slot;
  }

 private:
  struct Entry {
    std::weak_ptr<DeviceState> device;
    ContextSlot slot;
  };

  // Leaves the context current nowhere, asked of the context itself: one
  // left current on an ended thread cannot be made current on another.
  static void release(const ContextSlot& slot, const DeviceState* device) {
    if (slot.context->is_current()) {
      if (device != nullptr) {
        // The upload unit lets go of its texture, which this context would
        // otherwise keep alive.
        glActiveTexture(GLenum(GL_TEXTURE0 + device->texture_units - 1));
        glBindTexture(GL_TEXTURE_2D, 0);
      }
      slot.context->release_current();
    }
    if (t_current == slot.serial) t_current = 0;
  }

  // This thread is done with the entry: a context that moves goes back to
  // its device (while it lives), any other stops being current here.
  static void let_go(Entry& entry) {
    if (entry.slot.context->moves_between_threads()) {
      give_back(entry);
    } else {
      unbind_context(entry.slot);
    }
  }

  static void give_back(Entry& entry) {
    std::shared_ptr<DeviceState> device = entry.device.lock();
    release(entry.slot, device.get());
    if (device) device->keep_idle_worker(std::move(entry.slot));
  }

  std::vector<Entry> entries_;
};

thread_local WorkerContexts t_workers;

}  // namespace

}  // namespace quorvella::gpu::detail

namespace quorvella::gpu {

void release_worker_contexts() { detail::t_workers.give_back_all(); }

}  // namespace quorvella::gpu

namespace quorvella::gpu::detail {

ContextSlot ContextSlot::of(std::shared_ptr<GlContext> context) {
  return ContextSlot{std::move(context), g_next_context_serial.fetch_add(1)};
}

Status bind_context(const ContextSlot& slot) {
  // Other code may have made another context current here since.
  if (t_current == slot.serial && slot.context->is_current()) return {};
  t_current = 0;
  TRY(slot.context->make_current());
  t_current = slot.serial;
  return {};
}

void unbind_context(const ContextSlot& slot) {
  if (t_current != slot.serial) return;
  slot.context->release_current();
  t_current = 0;
}

void DrawCache::invalidate() {
  program = kUnknown;
  element_buffer = kUnknown;
  std::fill(units.begin(), units.end(), Unit{});
  std::fill(blocks.begin(), blocks.end(), Block{});
  vertex_pipeline = nullptr;
}

void DrawState::forget() {
  vertex_array.forget();
  for (auto& [serial, framebuffer] : framebuffers) framebuffer.forget();
  framebuffers.clear();
}

DeviceState::~DeviceState() {
  // Objects hold their device, so nothing is left but what was dropped.
  if (on_drawing_thread() && bind_context(primary).ok()) {
    drain();
    draw.framebuffers.clear();
    draw.vertex_array.reset();
    unbind_context(primary);
  } else {
    for (GlSync& fence : fences) fence.forget();
    for (GlObject& object : garbage) object.forget();
    draw.forget();
  }
}

void DeviceState::report(std::string message) {
#ifndef NDEBUG
  LOG_ERROR(kLog, "{}", message);
#endif
  std::function<void(std::string_view)> handler;
  {
    std::lock_guard lock(mutex);
    handler = error_handler;
  }
  if (handler) handler(message);
}

std::optional<GlWork> DeviceState::enter(std::string_view what) {
  if (on_drawing_thread()) {
    if (Status status = bind_context(primary); !status.ok()) {
      reportf("{}: the drawing context cannot be made current: {}", what, status.error().message);
      return std::nullopt;
    }
    if (!draw.ready) prepare_draw_state();
    if (pending.load(std::memory_order_acquire)) drain();
    return GlWork(*this, false);
  }
  Result<const ContextSlot*> slot = t_workers.get(shared_from_this());
  if (!slot.ok()) {
    reportf("{}: no GL context for this thread: {}", what, slot.error().message);
    return std::nullopt;
  }
  if (Status status = bind_context(**slot); !status.ok()) {
    reportf("{}: the thread's GL context cannot be made current: {}", what, status.error().message);
    return std::nullopt;
  }
  return GlWork(*this, true);
}

void DeviceState::prepare_worker_context() {
  QV_ASSERT(!on_drawing_thread(), "worker contexts are made ahead on other threads than the drawing one");
  if (!primary.context->moves_between_threads()) return;
  {
    std::lock_guard lock(mutex);
    if (idle_workers.size() >= kIdleWorkerContexts) return;
  }
  // A context the driver refuses now is the first worker's to report.
  Result<std::unique_ptr<GlContext>> shared = primary.context->create_shared();
  if (!shared.ok()) return;
  keep_idle_worker(ContextSlot::of(std::move(shared).value()));
}

void DeviceState::keep_idle_worker(ContextSlot slot) {
  std::lock_guard lock(mutex);
  if (idle_workers.size() < kIdleWorkerContexts) idle_workers.push_back(std::move(slot));
}

GlWork::~GlWork() {
  if (device_ == nullptr || !worker_) return;
  GlSync fence(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
  glFlush();  // so that the fence signals for the other context
  std::lock_guard lock(device_->mutex);
  device_->fences.push_back(std::move(fence));
  device_->pending.store(true, std::memory_order_release);
}

void DeviceState::discard(GlObject object) {
  if (!object) return;
  std::lock_guard lock(mutex);
  garbage.push_back(std::move(object));
  pending.store(true, std::memory_order_release);
}

void DeviceState::discard_texture(std::uint64_t serial, GlObject object) {
  std::lock_guard lock(mutex);
  if (object) garbage.push_back(std::move(object));
  dead_textures.push_back(serial);
  pending.store(true, std::memory_order_release);
}

void DeviceState::drain() {
  std::vector<GlSync> waits;
  std::vector<GlObject> deletes;
  std::vector<std::uint64_t> textures;
  {
    std::lock_guard lock(mutex);
    waits.swap(fences);
    deletes.swap(garbage);
    textures.swap(dead_textures);
    pending.store(false, std::memory_order_release);
  }
  bool deleted = !deletes.empty();
  for (const GlSync& fence : waits) glWaitSync(fence.get(), 0, GL_TIMEOUT_IGNORED);
  for (std::uint64_t serial : textures) draw.framebuffers.erase(serial);
  deletes.clear();
  // Names of other contexts' work must be bound afresh to be seen, and deleted
  // names may come back for new objects.
  if (!waits.empty() || deleted) draw.cache.invalidate();
}

void DeviceState::prepare_draw_state() {
  draw.vertex_array = GlObject::create(GlKind::VertexArray);
  glBindVertexArray(draw.vertex_array.name());
  glDisable(GL_DITHER);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  draw.cache.units.assign(static_cast<std::size_t>(texture_units), {});
  draw.cache.blocks.assign(limits.max_uniform_buffers_per_shader_stage * 2, {});
  draw.cache.invalidate();
  draw.ready = true;
}

void DeviceState::label_object(GLenum identifier, GLuint name, std::string_view label) const {
  if (!debug_labels || label.empty() || name == 0) return;
  glObjectLabel(identifier, name, static_cast<GLsizei>(label.size()), label.data());
}

std::string describe(std::string_view kind, std::string_view label) {
  return label.empty() ? fmt::format("{} (unlabelled)", kind) : fmt::format("{} \"{}\"", kind, label);
}

}  // namespace quorvella::gpu::detail
