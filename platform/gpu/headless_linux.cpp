// Headless GL on EGL's surfaceless platform (Mesa).
#include <dlfcn.h>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <link.h>

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gpu/headless.h"

namespace quorvella::gpu {
namespace {

std::string egl_error() { return fmt::format("EGL error 0x{:04x}", eglGetError()); }

// Mesa unloads its driver with the last display that uses it; the blocks
// the driver keeps for the process then belong to no module, which a leak
// checker cannot tell from ours, and a later display loads it all again.
// So the drivers loaded stay to the end.
void keep_drivers_loaded() {
  std::vector<std::string> drivers;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* found) {
        const std::string_view name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (name.ends_with("_dri.so")) static_cast<std::vector<std::string>*>(found)->emplace_back(name);
        return 0;
      },
      &drivers);
  // A reference that is never given back.
  for (const std::string& driver : drivers) dlopen(driver.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
}

// The process's one EGL display, initialised while a context of it exists:
// terminating it ends it for every context, and frees the driver's screen
// (its threads and memory), which a process that only asked whether there
// is a GPU needs no more.
class Display {
 public:
  // Never destroyed: contexts may end after static objects.
  static Display& get() {
    static auto* display = new Display;
    return *display;
  }

  // The display for one more context, initialised for the first.
  Result<EGLDisplay> acquire() {
    std::lock_guard lock(mutex_);
    if (contexts_ == 0) TRY(initialize());
    ++contexts_;
    return display_;
  }

  // A context of it is gone; the last one terminates it.
  void release() {
    std::lock_guard lock(mutex_);
    QV_ASSERT(contexts_ > 0, "an EGL display is released once for each acquisition");
    if (--contexts_ == 0) eglTerminate(display_);
  }

 private:
  Status initialize() {
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
      return fail("EGL has no surfaceless platform");
    }
    EGLDisplay display = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) return fail("no surfaceless EGL display: {}", egl_error());
    if (!eglInitialize(display, nullptr, nullptr)) {
      return fail("the surfaceless EGL display cannot be initialised: {}", egl_error());
    }
    if (!epoxy_has_egl_extension(display, "EGL_KHR_surfaceless_context") ||
        !epoxy_has_egl_extension(display, "EGL_KHR_no_config_context")) {
      eglTerminate(display);
      return fail("EGL cannot make contexts without surfaces and configs");
    }
    keep_drivers_loaded();
    display_ = display;
    return {};
  }

  std::mutex mutex_;
  std::size_t contexts_ = 0;
  EGLDisplay display_ = EGL_NO_DISPLAY;
};

Result<EGLContext> create_egl_context_of(EGLDisplay display, EGLContext share) {
  if (!eglBindAPI(EGL_OPENGL_API)) return fail("EGL offers no OpenGL: {}", egl_error());
  const EGLint attributes[] = {
      EGL_CONTEXT_MAJOR_VERSION,           3,       EGL_CONTEXT_MINOR_VERSION, 3, EGL_CONTEXT_OPENGL_PROFILE_MASK,
      EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, share, attributes);
  if (context == EGL_NO_CONTEXT) return fail("no OpenGL 3.3 core context: {}", egl_error());
  return context;
}

struct MadeContext {
  EGLDisplay display;
  EGLContext context;
};

// A context that holds an acquisition of the display, released when it fails.
Result<MadeContext> create_egl_context(EGLContext share) {
  TRY_ASSIGN(EGLDisplay display, Display::get().acquire());
  Result<EGLContext> made = create_egl_context_of(display, share);
  if (!made.ok()) {
    Display::get().release();
    return std::move(made).failure();
  }
  return MadeContext{display, made.value()};
}

// A context of its own (with a drawable) or one shared for a worker thread (without).
class EglContext final : public HeadlessGlContext {
 public:
  EglContext(EGLDisplay display, EGLContext context, Extent2D size, bool drawable)
      : display_(display), context_(context), size_(size), drawable_(drawable) {}

  ~EglContext() override {
    eglBindAPI(EGL_OPENGL_API);
    if (eglGetCurrentContext() == context_) eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    // Destroying the context frees its framebuffers; the renderbuffers go with the last context sharing them.
    eglDestroyContext(display_, context_);
    Display::get().release();
  }

  Status make_current() override {
    eglBindAPI(EGL_OPENGL_API);
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_))
      return fail("eglMakeCurrent failed: {}", egl_error());
    if (drawable_ && framebuffer_ == 0) make_drawable();
    return {};
  }

  void release_current() override {
    eglBindAPI(EGL_OPENGL_API);
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }

  bool is_current() const override {
    eglBindAPI(EGL_OPENGL_API);
    return eglGetCurrentContext() == context_;
  }

  void swap_buffers() override {
    if (!drawable_) return;
    glFinish();
    back_ ^= 1;
    attach(framebuffer_, renderbuffers_[back_]);
  }

  bool shows_rects() const override { return drawable_; }

  // The rectangles of the back buffer copied into the shown one; the back buffer stays.
  void show_rects(std::span<const GlRect> rects) override {
    if (!drawable_) return;
    if (shown_framebuffer_ == 0) glGenFramebuffers(1, &shown_framebuffer_);
    attach(shown_framebuffer_, renderbuffers_[back_ ^ 1]);
    GLint read = 0;
    GLint draw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, shown_framebuffer_);
    for (const GlRect& r : rects) {
      const GLint x1 = r.x + GLint(r.width);
      const GLint y1 = r.y + GLint(r.height);
      glBlitFramebuffer(r.x, r.y, x1, y1, r.x, r.y, x1, y1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(read));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(draw));
    if (scissor) glEnable(GL_SCISSOR_TEST);
    glFinish();
  }

  Extent2D drawable_size() const override { return drawable_ ? size_ : Extent2D{}; }
  std::uint32_t default_framebuffer() const override { return framebuffer_; }

  Result<std::unique_ptr<GlContext>> create_shared() override {
    TRY_ASSIGN(MadeContext shared, create_egl_context(context_));
    return std::unique_ptr<GlContext>(std::make_unique<EglContext>(shared.display, shared.context, Extent2D{}, false));
  }

  void resize(Extent2D size) override {
    if (!drawable_) return;
    size_ = size;
    GLint previous = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previous);
    for (GLuint renderbuffer : renderbuffers_) {
      glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
      glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(std::max(size.width, 1u)),
                            GLsizei(std::max(size.height, 1u)));
    }
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previous));
    clear(renderbuffers_[back_ ^ 1]);
  }

  Image read_frame() override {
    Image image{size_.width, size_.height, std::vector<std::uint8_t>(std::size_t(size_.width) * size_.height * 4)};
    if (!drawable_ || image.rgba.empty()) return image;
    if (read_framebuffer_ == 0) glGenFramebuffers(1, &read_framebuffer_);
    attach(read_framebuffer_, renderbuffers_[back_ ^ 1]);
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    GLint alignment = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, read_framebuffer_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<std::uint8_t> rows(image.rgba.size());
    glReadPixels(0, 0, GLsizei(size_.width), GLsizei(size_.height), GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previous));
    // GL's rows go bottom to top.
    std::size_t stride = std::size_t(size_.width) * 4;
    for (std::uint32_t y = 0; y < size_.height; ++y)
      std::copy_n(&rows[(size_.height - 1 - y) * stride], stride, &image.rgba[y * stride]);
    return image;
  }

 private:
  void make_drawable() {
    glGenRenderbuffers(2, renderbuffers_);
    glGenFramebuffers(1, &framebuffer_);
    resize(size_);
    clear(renderbuffers_[back_]);
    attach(framebuffer_, renderbuffers_[back_]);
  }

  // Binds the renderbuffer as the framebuffer's colour, leaving the bindings as they were.
  static void attach(GLuint framebuffer, GLuint renderbuffer) {
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previous));
  }

  void clear(GLuint renderbuffer) {
    if (scratch_framebuffer_ == 0) glGenFramebuffers(1, &scratch_framebuffer_);
    attach(scratch_framebuffer_, renderbuffer);
    GLint previous = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous);
    GLfloat color[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, color);
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, scratch_framebuffer_);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(color[0], color[1], color[2], color[3]);
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previous));
  }

  EGLDisplay display_;
  EGLContext context_;
  Extent2D size_;
  bool drawable_;
  GLuint framebuffer_ = 0;
  GLuint read_framebuffer_ = 0;
  GLuint scratch_framebuffer_ = 0;
  GLuint shown_framebuffer_ = 0;
  GLuint renderbuffers_[2] = {0, 0};
  int back_ = 0;
};

}  // namespace

Result<std::shared_ptr<HeadlessGlContext>> HeadlessGlContext::create(Extent2D size) {
  TRY_ASSIGN(MadeContext made, create_egl_context(EGL_NO_CONTEXT));
  return std::shared_ptr<HeadlessGlContext>(std::make_shared<EglContext>(made.display, made.context, size, true));
}

}  // namespace quorvella::gpu
