// Headless GL through WGL. Each context draws into a pbuffer of its own
// (WGL_ARB_pbuffer), so that no window, and no thread that owns one, is
// needed once the WGL extensions are known.
#include <windows.h>

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/wglext.h>

#include <algorithm>
#include <mutex>
#include <span>
#include <vector>

#include "platform/gpu/headless.h"
#include "platform/win32/text.h"

namespace quorvella::gpu {
namespace {

// The WGL extensions of the process, and a pixel format for pbuffers: found
// once, through a window and a legacy context made for it and destroyed again.
struct Wgl {
  PFNWGLCREATECONTEXTATTRIBSARBPROC create_context = nullptr;
  PFNWGLCHOOSEPIXELFORMATARBPROC choose_pixel_format = nullptr;
  PFNWGLCREATEPBUFFERARBPROC create_pbuffer = nullptr;
  PFNWGLGETPBUFFERDCARBPROC get_pbuffer_dc = nullptr;
  PFNWGLRELEASEPBUFFERDCARBPROC release_pbuffer_dc = nullptr;
  PFNWGLDESTROYPBUFFERARBPROC destroy_pbuffer = nullptr;
  int pixel_format = 0;
  std::string error;
};

template <typename Function>
bool load(Function& function, const char* name) {
  function = reinterpret_cast<Function>(reinterpret_cast<void*>(wglGetProcAddress(name)));
  return function != nullptr;
}

void find_extensions(Wgl& wgl, HDC dc) {
  if (!load(wgl.create_context, "wglCreateContextAttribsARB") ||
      !load(wgl.choose_pixel_format, "wglChoosePixelFormatARB")) {
    wgl.error = "WGL cannot make OpenGL 3.3 core contexts (no WGL_ARB_create_context, WGL_ARB_pixel_format)";
    return;
  }
  if (!load(wgl.create_pbuffer, "wglCreatePbufferARB") || !load(wgl.get_pbuffer_dc, "wglGetPbufferDCARB") ||
      !load(wgl.release_pbuffer_dc, "wglReleasePbufferDCARB") ||
      !load(wgl.destroy_pbuffer, "wglDestroyPbufferARB")) {
    wgl.error = "WGL has no pbuffers (no WGL_ARB_pbuffer)";
    return;
  }
  const int attributes[] = {WGL_DRAW_TO_PBUFFER_ARB, GL_TRUE, WGL_SUPPORT_OPENGL_ARB, GL_TRUE,
                            WGL_PIXEL_TYPE_ARB,      WGL_TYPE_RGBA_ARB, WGL_RED_BITS_ARB, 8,
                            WGL_GREEN_BITS_ARB,      8, WGL_BLUE_BITS_ARB, 8,
                            WGL_ALPHA_BITS_ARB,      8, WGL_DOUBLE_BUFFER_ARB, GL_TRUE, 0};
  // Double-buffered: under Wine, drawing into a single-buffered pbuffer makes
  // Mesa's software GLX push its front buffer to the X server with MIT-SHM,
  // which the server refuses (BadMatch) and Wine takes as fatal.
  UINT count = 0;
  if (!wgl.choose_pixel_format(dc, attributes, nullptr, 1, &wgl.pixel_format, &count) || count == 0) {
    wgl.error = "WGL has no RGBA8 pixel format for pbuffers";
    wgl.pixel_format = 0;
  }
}

const Wgl& wgl() {
  static Wgl result;
  static std::once_flag once;
  std::call_once(once, [] {
    const wchar_t* kClass = L"QuorvellaWglSetup";
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_OWNDC;
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = instance;
    window_class.lpszClassName = kClass;
    if (!RegisterClassExW(&window_class)) {
      result.error = fmt::format("no window class for the WGL set-up: {}", win32::last_error_text());
      return;
    }
    HWND window = CreateWindowExW(0, kClass, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, instance, nullptr);
    HDC dc = window != nullptr ? GetDC(window) : nullptr;
    PIXELFORMATDESCRIPTOR descriptor{};
    descriptor.nSize = sizeof descriptor;
    descriptor.nVersion = 1;
    descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    descriptor.iPixelType = PFD_TYPE_RGBA;
    descriptor.cColorBits = 32;
    descriptor.cAlphaBits = 8;
    int format = dc != nullptr ? ChoosePixelFormat(dc, &descriptor) : 0;
    HGLRC legacy = nullptr;
    if (window == nullptr || dc == nullptr) {
      result.error = fmt::format("no window for the WGL set-up: {}", win32::last_error_text());
    } else if (format == 0 || !SetPixelFormat(dc, format, &descriptor)) {
      result.error = fmt::format("no OpenGL pixel format: {}", win32::last_error_text());
    } else if ((legacy = wglCreateContext(dc)) == nullptr || !wglMakeCurrent(dc, legacy)) {
      result.error = fmt::format("no OpenGL context: {}", win32::last_error_text());
    } else {
      find_extensions(result, dc);
    }
    if (legacy != nullptr) {
      wglMakeCurrent(nullptr, nullptr);
      wglDeleteContext(legacy);
    }
    if (dc != nullptr) ReleaseDC(window, dc);
    if (window != nullptr) DestroyWindow(window);
    UnregisterClassW(kClass, instance);
  });
  return result;
}

// A pbuffer with its device context; an empty one has neither.
class Pbuffer {
 public:
  Pbuffer() = default;
  static Result<Pbuffer> create(const Wgl& wgl, Extent2D size) {
    HDC screen = GetDC(nullptr);
    const int attributes[] = {0};
    Pbuffer pbuffer;
    pbuffer.pbuffer_ = wgl.create_pbuffer(screen, wgl.pixel_format, int(std::max(size.width, 1u)),
                                          int(std::max(size.height, 1u)), attributes);
    std::string error = win32::last_error_text();
    ReleaseDC(nullptr, screen);
    if (pbuffer.pbuffer_ == nullptr) return fail("no {}x{} pbuffer: {}", size.width, size.height, error);
    pbuffer.dc_ = wgl.get_pbuffer_dc(pbuffer.pbuffer_);
    if (pbuffer.dc_ == nullptr) return fail("no device context for a pbuffer: {}", win32::last_error_text());
    return pbuffer;
  }
  Pbuffer(Pbuffer&& other) noexcept
      : pbuffer_(std::exchange(other.pbuffer_, nullptr)), dc_(std::exchange(other.dc_, nullptr)) {}
  Pbuffer& operator=(Pbuffer&& other) noexcept {
    std::swap(pbuffer_, other.pbuffer_);
    std::swap(dc_, other.dc_);
    return *this;
  }
  ~Pbuffer() {
    if (pbuffer_ == nullptr) return;
    if (dc_ != nullptr) wgl().release_pbuffer_dc(pbuffer_, dc_);
    wgl().destroy_pbuffer(pbuffer_);
  }

  HDC dc() const { return dc_; }

 private:
  HPBUFFERARB pbuffer_ = nullptr;
  HDC dc_ = nullptr;
};

Result<HGLRC> create_wgl_context(const Wgl& wgl, HDC dc, HGLRC share) {
  const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 3,
                            WGL_CONTEXT_PROFILE_MASK_ARB,  WGL_CONTEXT_CORE_PROFILE_BIT_ARB, 0};
  HGLRC context = wgl.create_context(dc, share, attributes);
  if (context == nullptr) return fail("no OpenGL 3.3 core context: {}", win32::last_error_text());
  return context;
}

// A context of its own, whose pbuffer is the drawable (size as asked), or one
// shared for a worker thread (a 1x1 pbuffer only to be current with).
class WglContext final : public HeadlessGlContext {
 public:
  WglContext(Pbuffer pbuffer, HGLRC context, Extent2D size, bool drawable)
      : pbuffer_(std::move(pbuffer)), context_(context), size_(size), drawable_(drawable) {
    clear_frame();
  }

  ~WglContext() override {
    if (wglGetCurrentContext() == context_) wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context_);
  }

  Status make_current() override {
    if (!wglMakeCurrent(pbuffer_.dc(), context_)) return fail("wglMakeCurrent failed: {}", win32::last_error_text());
    if (bind_framebuffer_ == nullptr && !load(bind_framebuffer_, "glBindFramebuffer"))
      return fail("OpenGL has no glBindFramebuffer");
    return {};
  }

  void release_current() override { wglMakeCurrent(nullptr, nullptr); }

  bool is_current() const override { return wglGetCurrentContext() == context_; }
  // Under Wine, worker contexts that were let go and made current again (on
  // another thread, or let go as their thread ended) brought page faults in
  // the GL driver soon after: each stays with its thread, as it was made.
  bool moves_between_threads() const override { return false; }

  // The pbuffer's buffers are never swapped: what was drawn into the back one
  // is copied out as the presented frame, and stays for the next one.
  void swap_buffers() override {
    if (!drawable_ || frame_.rgba.empty()) return;
    copy_out({0, 0, size_.width, size_.height});
  }

  bool shows_rects() const override { return drawable_; }

  // Only the rectangles of the back buffer are copied into the shown frame.
  void show_rects(std::span<const GlRect> rects) override {
    if (!drawable_ || frame_.rgba.empty()) return;
    for (const GlRect& r : rects) copy_out(r);
  }

  Extent2D drawable_size() const override { return drawable_ ? size_ : Extent2D{}; }

  Result<std::unique_ptr<GlContext>> create_shared() override {
    TRY_ASSIGN(Pbuffer pbuffer, Pbuffer::create(wgl(), {1, 1}));
    TRY_ASSIGN(HGLRC shared, create_wgl_context(wgl(), pbuffer.dc(), context_));
    return std::unique_ptr<GlContext>(std::make_unique<WglContext>(std::move(pbuffer), shared, Extent2D{}, false));
  }

  // A new pbuffer of the new size; the context moves over to it.
  void resize(Extent2D size) override {
    if (!drawable_) return;
    Result<Pbuffer> pbuffer = Pbuffer::create(wgl(), size);
    if (!pbuffer.ok() || !wglMakeCurrent(pbuffer->dc(), context_)) return;
    pbuffer_ = std::move(pbuffer).value();
    size_ = size;
    clear_frame();
  }

  Image read_frame() override { return frame_; }

 private:
  // A rectangle of the back buffer (GL's rows, bottom to top) into the frame (rows top to bottom).
  void copy_out(const GlRect& r) {
    if (r.width == 0 || r.height == 0) return;
    GLint previous = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous);
    GLint alignment = 0;
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    bind_framebuffer_(GL_READ_FRAMEBUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const std::size_t row = std::size_t(r.width) * 4;
    std::vector<std::uint8_t> rows(row * r.height);
    glReadPixels(r.x, r.y, GLsizei(r.width), GLsizei(r.height), GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    glPixelStorei(GL_PACK_ALIGNMENT, alignment);
    bind_framebuffer_(GL_READ_FRAMEBUFFER, GLuint(previous));
    const std::size_t stride = std::size_t(size_.width) * 4;
    for (std::uint32_t y = 0; y < r.height; ++y) {
      const std::size_t top_row = size_.height - 1 - (std::size_t(r.y) + y);
      std::copy_n(&rows[y * row], row, &frame_.rgba[top_row * stride + std::size_t(r.x) * 4]);
    }
  }

  void clear_frame() {
    frame_ = drawable_ ? Image{size_.width, size_.height, std::vector<std::uint8_t>(std::size_t(size_.width) *
                                                                                  size_.height * 4)}
                       : Image{};
  }

  Pbuffer pbuffer_;
  HGLRC context_;
  Extent2D size_;
  bool drawable_;
  Image frame_;
  PFNGLBINDFRAMEBUFFERPROC bind_framebuffer_ = nullptr;
};

}  // namespace

Result<std::shared_ptr<HeadlessGlContext>> HeadlessGlContext::create(Extent2D size) {
  const Wgl& setup = wgl();
  if (!setup.error.empty()) return fail("{}", setup.error);
  TRY_ASSIGN(Pbuffer pbuffer, Pbuffer::create(setup, size));
  TRY_ASSIGN(HGLRC context, create_wgl_context(setup, pbuffer.dc(), nullptr));
  return std::shared_ptr<HeadlessGlContext>(std::make_shared<WglContext>(std::move(pbuffer), context, size, true));
}

}  // namespace quorvella::gpu
