/*
 * Tests create_gl_context on an X display. A context draws a clear colour into a shown window,
 * which is read back from the screen, and its version, profile and framebuffer attachments are
 * checked. A shared context made on another thread uploads a texture that the main context reads
 * back. A window whose last holder is a worker's context is destroyed by the loop on the main
 * thread, not on the worker.
 */
#include "platform/window/gl_window.h"

#include <future>
#include <thread>

#include <SDL2/SDL.h>
#include <epoxy/gl.h>

#include "platform/window/event_loop.h"
#include "platform/window/test_display.h"

namespace quorvella::window {
namespace {

using testing::LambdaApp;

class GlWindowTest : public testing::LoopTest {};

TEST_F(GlWindowTest, CoreContextDrawsIntoTheWindow) {
  constexpr int kWidth = 64;
  constexpr int kHeight = 48;
  std::shared_ptr<Window> window;
  std::unique_ptr<gpu::GlContext> context;
  LambdaApp app;
  app.resume = [&](ActiveEventLoop& loop) {
    window = make_window(loop, true, {kWidth, kHeight});
    auto made = create_gl_context(window);
    ASSERT_TRUE(made.ok()) << made.error().message;
    context = std::move(made).value();
  };
  app.event = [&](ActiveEventLoop& loop, WindowId, const WindowEvent& e) {
    if (!std::holds_alternative<event::RedrawRequested>(e)) return;
    // 0.2, 0.4 and 0.6 scale to the bytes 0x33, 0x66 and 0x99, the 0x336699 that every screen
    // pixel is compared with below.
    glViewport(0, 0, kWidth, kHeight);
    glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    context->swap_buffers();
    loop.exit();
  };
  run(app);
  // The GL queries below go to the main context, which create_gl_context made current on this
  // thread.
  ASSERT_TRUE(context);
  GLint major = 0;
  GLint minor = 0;
  GLint profile = 0;
  glGetIntegerv(GL_MAJOR_VERSION, &major);
  glGetIntegerv(GL_MINOR_VERSION, &minor);
  glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
  // 3.3 becomes 33 and 4.6 becomes 46, so any version from 3.3 up passes.
  EXPECT_GE(major * 10 + minor, 33);
  EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
  EXPECT_EQ(context->drawable_size(), (gpu::Extent2D{kWidth, kHeight}));
  // Nothing draws with depth or stencil: the window's framebuffer has neither.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  for (const GLenum attachment : {GL_DEPTH, GL_STENCIL}) {
    GLint type = -1;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
    EXPECT_EQ(type, GL_NONE) << (attachment == GL_DEPTH ? "depth" : "stencil");
  }
  const testing::Geometry g = testing::geometry(x(), testing::x_window(*window));
  for (std::uint32_t pixel : testing::screen_pixels(x(), g.x, g.y, kWidth, kHeight)) {
    ASSERT_EQ(pixel, 0x336699u);
  }
  context.reset();
  window.reset();
}

TEST_F(GlWindowTest, SharedContextOnAWorkerSharesTextures) {
  // A 2x2 RGBA texture. The last texel's alpha of 40 makes a dropped or swapped channel show in
  // the byte comparison.
  const std::uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 10, 20, 30, 40};
  LambdaApp app;
  app.resume = [&](ActiveEventLoop& loop) {
    // Exit is asked for first, so the loop ends after this callback even when an ASSERT below
    // returns early.
    loop.exit();
    auto window = make_window(loop, false);
    auto made = create_gl_context(window);
    ASSERT_TRUE(made.ok()) << made.error().message;
    std::unique_ptr<gpu::GlContext> main = std::move(made).value();

    // Made, made current and used on the worker, whatever is current here.
    std::promise<GLuint> uploaded;
    std::unique_ptr<gpu::GlContext> shared;
    // The worker makes its shared context itself, so creating it and making it current happen off
    // the thread where the main context is current.
    std::thread worker([&] {
      auto context = main->create_shared();
      if (!context.ok() || !context.value()->make_current().ok()) {
        // 0 signals failure, since glGenTextures never returns texture name 0.
        uploaded.set_value(0);
        return;
      }
      shared = std::move(context).value();
      GLuint texture = 0;
      glGenTextures(1, &texture);
      glBindTexture(GL_TEXTURE_2D, texture);
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
      // glFinish completes the upload before the main thread's context reads the texture.
      glFinish();
      // Released on the worker before it signals. The context object itself lives on in shared
      // until resume returns on the main thread.
      shared->release_current();
      uploaded.set_value(texture);
    });
    const GLuint texture = uploaded.get_future().get();
    worker.join();
    ASSERT_NE(texture, 0u) << "the worker has no context";

    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // Reading the worker's texture through a framebuffer of the main context only works if the two
    // contexts share objects.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    std::uint8_t read[16] = {};
    glReadPixels(0, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, read);
    EXPECT_TRUE(std::equal(std::begin(read), std::end(read), std::begin(texels)));
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  };
  run(app);
}

// A worker's context holds the window; when it is the last to let go, the
// window waits for the main thread's next pass of the loop.
TEST_F(GlWindowTest, AWindowLastHeldOnAWorkerIsDestroyedOnTheMainThread) {
  std::uint32_t id = 0;
  bool alive_after_worker = false;
  int passes_after_worker = 0;
  std::thread worker;
  LambdaApp app;
  app.resume = [&](ActiveEventLoop& loop) {
    std::shared_ptr<Window> window = make_window(loop, false);
    // The id is kept so SDL can be asked about the window after every pointer to it is gone.
    id = window->id().value;
    auto made = create_gl_context(std::move(window));
    ASSERT_TRUE(made.ok()) << made.error().message;
    // Held in a shared_ptr so the worker lambda can capture its own copy of the main context.
    std::shared_ptr<gpu::GlContext> main = std::move(made).value();
    std::promise<void> started;
    std::promise<void> go;
    worker = std::thread([&started, released = go.get_future(), main]() mutable {
      auto context = main->create_shared();
      EXPECT_TRUE(context.ok() && context.value()->make_current().ok());
      // After this, the worker holds the window only through its shared context's share group.
      main.reset();
      started.set_value();
      released.wait();
      if (context.ok()) context.value()->release_current();
    });
    // Waits until the worker has dropped its copy of the main context, so the reset below leaves
    // the worker's context as the window's last holder.
    started.get_future().wait();
    main.reset();  // the worker's context is the window's last holder now
    // The worker then releases its context and returns, destroying the context and, with it, the
    // last hold on the window on the worker thread.
    go.set_value();
    worker.join();
    // Checked right after join, still inside resume: the window must still exist at this point.
    alive_after_worker = SDL_GetWindowFromID(id) != nullptr;
  };
  app.idle = [&](ActiveEventLoop& loop) {
    // Stops once SDL no longer knows the id, or after 100 idle passes so the test cannot hang. The
    // counter stays 0 only if the window is already gone at the first idle pass.
    if (SDL_GetWindowFromID(id) == nullptr || ++passes_after_worker > 100) loop.exit();
  };
  run(app);
  EXPECT_TRUE(alive_after_worker) << "destroyed on the worker";
  EXPECT_EQ(SDL_GetWindowFromID(id), nullptr);
  EXPECT_EQ(passes_after_worker, 0) << "the loop did not destroy it in its first pass";
}

}  // namespace
}  // namespace quorvella::window
