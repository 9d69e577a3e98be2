#include "platform/window/gl_window.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>

#include "platform/window/native.h"

#include <SDL2/SDL.h>

namespace quorvella::window {
namespace {

// SDL keeps the attributes of the next context process-wide, and on X11 it
// swaps the process's X error handler around making a context and making
// one current: threads take turns for these.
std::mutex& sdl_gl_mutex() {
  static std::mutex mutex;
  return mutex;
}

// With sdl_gl_mutex() held.
Result<SDL_GLContext> make_context(SDL_Window* window, bool share_with_current) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, share_with_current ? 1 : 0);
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (context == nullptr) return fail("Cannot create an OpenGL 3.3 core context: {}", SDL_GetError());
  return context;
}

// The contexts that share objects. SDL shares a new context with the one
// current on the calling thread; the root, never drawn with, is made current
// for that alone, so that any thread can add a context whatever is current
// elsewhere.
class ShareGroup {
 public:
  static Result<std::shared_ptr<ShareGroup>> create(std::shared_ptr<Window> window) {
    auto group = std::shared_ptr<ShareGroup>(new ShareGroup(std::move(window)));
    // Where workers share with a context current elsewhere, the window's
    // own context serves, and no root takes the memory of another context.
    if (!native::gl_workers_need_a_share_root()) return group;
    std::lock_guard lock(sdl_gl_mutex());
    TRY_ASSIGN(group->root_, make_context(group->sdl_window(), false));
    SDL_GL_MakeCurrent(group->sdl_window(), nullptr);
    return group;
  }

  ShareGroup(const ShareGroup&) = delete;
  ShareGroup& operator=(const ShareGroup&) = delete;
  ~ShareGroup() {
    std::lock_guard lock(sdl_gl_mutex());
    if (root_ != nullptr) SDL_GL_DeleteContext(root_);
  }

  SDL_Window* sdl_window() const { return window_->sdl_window(); }
  // The context that worker contexts share with: the root, or else the
  // window's drawing context (which outlives the workers it makes).
  SDL_GLContext share() const { return root_ != nullptr ? root_ : drawing_; }

  // A new context of the group, not current anywhere; what was current on
  // the calling thread stays so.
  Result<SDL_GLContext> add_context() {
    std::lock_guard lock(sdl_gl_mutex());
    SDL_Window* previous_window = SDL_GL_GetCurrentWindow();
    SDL_GLContext previous = SDL_GL_GetCurrentContext();
    if (root_ != nullptr && SDL_GL_MakeCurrent(sdl_window(), root_) != 0) {
      return fail("Cannot make the OpenGL share context current: {}", SDL_GetError());
    }
    Result<SDL_GLContext> made = make_context(sdl_window(), root_ != nullptr);
    if (made.ok() && drawing_ == nullptr) drawing_ = made.value();
    if (SDL_GL_MakeCurrent(previous != nullptr ? previous_window : sdl_window(), previous) != 0) {
      std::string error = SDL_GetError();
      if (made.ok()) SDL_GL_DeleteContext(made.value());
      return fail("Cannot make the OpenGL context current again: {}", error);
    }
    return made;
  }

 private:
  explicit ShareGroup(std::shared_ptr<Window> window) : window_(std::move(window)) {}

  std::shared_ptr<Window> window_;
  SDL_GLContext root_ = nullptr;
  SDL_GLContext drawing_ = nullptr;  // the first context added
};

// The window's own context draws into it; the contexts shared with it for
// workers have no drawable: bound to the window, the driver would ask the
// window system for its size from their threads, and follow a new size with
// new buffers behind the drawing thread's back.
class WindowGlContext final : public gpu::GlContext {
 public:
  WindowGlContext(std::shared_ptr<ShareGroup> group, SDL_GLContext context, bool draws)
      : group_(std::move(group)), context_(context), draws_(draws) {}
  WindowGlContext(const WindowGlContext&) = delete;
  WindowGlContext& operator=(const WindowGlContext&) = delete;
  ~WindowGlContext() override {
    std::lock_guard lock(sdl_gl_mutex());
    if (draws_) {
      SDL_GL_DeleteContext(context_);
      return;
    }
    if (native::gl_current_context() == context_) (void)native::gl_make_worker_current(group_->sdl_window(), nullptr);
    native::gl_destroy_worker_context(group_->sdl_window(), context_);
  }

  Status make_current() override {
    std::lock_guard lock(sdl_gl_mutex());
    if (!draws_) return native::gl_make_worker_current(group_->sdl_window(), context_);
    if (SDL_GL_MakeCurrent(group_->sdl_window(), context_) != 0) {
      return fail("Cannot make the OpenGL context current: {}", SDL_GetError());
    }
    return {};
  }

  void release_current() override {
    std::lock_guard lock(sdl_gl_mutex());
    if (!is_current()) return;
    if (draws_) {
      SDL_GL_MakeCurrent(group_->sdl_window(), nullptr);
    } else {
      (void)native::gl_make_worker_current(group_->sdl_window(), nullptr);
    }
  }

  bool is_current() const override {
    if (!draws_) return native::gl_current_context() == context_;
    return SDL_GL_GetCurrentContext() == context_;
  }

  bool moves_between_threads() const override { return native::gl_worker_contexts_move_between_threads(); }

  void swap_buffers() override {
    if (draws_) SDL_GL_SwapWindow(group_->sdl_window());
  }

  // Mesa's software driver asks for the drawable's size after a swap alone,
  // never when it copies rectangles: the swap shows what the window shows
  // already (the kept frame), and the next drawing has buffers of the new size.
  void follow_drawable() override {
    if (draws_ && is_current()) SDL_GL_SwapWindow(group_->sdl_window());
  }

  // Known once it was asked with the context current (the GPU layer asks when it makes a surface).
  bool shows_rects() const override {
    if (draws_ && !shows_rects_ && is_current()) shows_rects_ = native::gl_shows_rects();
    return shows_rects_.value_or(false);
  }
  void show_rects(std::span<const gpu::GlRect> rects) override {
    if (draws_) native::gl_show_rects(rects);
  }

  gpu::Extent2D drawable_size() const override {
    if (!draws_) return {};
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(group_->sdl_window(), &width, &height);
    return {static_cast<std::uint32_t>(std::max(width, 0)), static_cast<std::uint32_t>(std::max(height, 0))};
  }

  Result<std::unique_ptr<gpu::GlContext>> create_shared() override {
    void* context = nullptr;
    {
      std::lock_guard lock(sdl_gl_mutex());
      TRY_ASSIGN(context, native::gl_create_worker_context(group_->sdl_window(), group_->share()));
    }
    return std::unique_ptr<gpu::GlContext>(std::make_unique<WindowGlContext>(group_, context, false));
  }

 private:
  std::shared_ptr<ShareGroup> group_;
  SDL_GLContext context_;
  bool draws_;
  mutable std::optional<bool> shows_rects_;
};

}  // namespace

Result<std::unique_ptr<gpu::GlContext>> create_gl_context(std::shared_ptr<Window> window) {
  if (window->sdl_window() == nullptr) return fail("The window has no system window to draw into");
  TRY_ASSIGN(auto group, ShareGroup::create(std::move(window)));
  TRY_ASSIGN(SDL_GLContext context, group->add_context());
  auto made = std::make_unique<WindowGlContext>(std::move(group), context, true);
  TRY(made->make_current());
  return std::unique_ptr<gpu::GlContext>(std::move(made));
}

}  // namespace quorvella::window
