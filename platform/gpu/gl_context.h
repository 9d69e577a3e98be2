// An OpenGL 3.3 core context together with the drawable it presents to.
// The GPU layer draws through it; the window layer makes them for windows
// (SDL2), the GPU layer itself makes headless ones (EGL, surfaceless).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "base/result.h"

namespace quorvella::gpu {

struct Extent2D {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Extent2D&, const Extent2D&) = default;
};

// A rectangle of the default framebuffer in GL's window coordinates: from
// its bottom-left corner, rows going up.
struct GlRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class GlContext {
 public:
  virtual ~GlContext() = default;

  // Makes the context current on the calling thread (with its drawable, where it has one).
  [[nodiscard]] virtual Status make_current() = 0;
  // Leaves the calling thread with no current context.
  virtual void release_current() = 0;
  // Whether it is the context current on the calling thread.
  virtual bool is_current() const = 0;
  // Whether another thread may make it current once the thread that had it
  // current let it go (a worker's context then serves the next worker).
  virtual bool moves_between_threads() const { return true; }
  // Shows what was drawn into the default framebuffer. Thread that has it current.
  virtual void swap_buffers() = 0;
  // Whether show_rects can show frames.
  virtual bool shows_rects() const { return false; }
  // Shows rectangles of the default framebuffer without swapping buffers, so
  // that what it holds stays for the next frame. Thread that has it current;
  // only where shows_rects().
  virtual void show_rects(std::span<const GlRect> rects) { (void)rects; }
  // The default framebuffer's size in physical pixels.
  virtual Extent2D drawable_size() const = 0;
  // The drawable changed size: from the next drawing on the default
  // framebuffer has the drawable's new size (drivers that learn it only
  // when a frame is swapped would keep the old one where frames are shown
  // in rectangles). What the framebuffer held is lost. Thread that has it
  // current, before the frame is drawn.
  virtual void follow_drawable() {}
  // The GL framebuffer that stands for the drawable in this context: 0 for a
  // window's, an offscreen one for a headless context. Thread that has it current.
  virtual std::uint32_t default_framebuffer() const { return 0; }
  // A context that shares textures, buffers and sync objects with this one,
  // for a worker thread; it is not current anywhere until make_current() on
  // that thread. Any thread.
  [[nodiscard]] virtual Result<std::unique_ptr<GlContext>> create_shared() = 0;
};

}  // namespace quorvella::gpu
