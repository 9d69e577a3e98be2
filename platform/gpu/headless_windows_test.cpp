/*
 * Tests the WGL headless context through the public HeadlessGlContext interface. Before each test
 * the fixture makes a 4x3 context current on the test thread, and it releases the context
 * afterwards. Tests draw with plain GL clears and compare what read_frame returns before and after
 * swap_buffers, because the presented frame only changes on a swap or resize. The worker test
 * makes a shared context current on a second thread and checks that a texture created there is
 * visible from the main context.
 */
#include <windows.h>

#include <GL/gl.h>

#include <array>
#include <thread>

#include <gtest/gtest.h>

#include "platform/gpu/headless.h"

namespace quorvella::gpu {
namespace {

using Rgba = std::array<std::uint8_t, 4>;
constexpr Rgba kNone{0, 0, 0, 0};
constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};

// Clears the whole colour buffer, or only the scissor rectangle while the scissor test is on.
// Channels given as 0..255 are scaled to 0..1.
void clear(const Rgba& color) {
  glClearColor(color[0] / 255.0f, color[1] / 255.0f, color[2] / 255.0f, color[3] / 255.0f);
  glClear(GL_COLOR_BUFFER_BIT);
}

// The frame's pixels, row by row from the top, each row of one colour.
void expect_rows(const Image& frame, Extent2D size, const std::vector<Rgba>& rows) {
  ASSERT_EQ(frame.width, size.width);
  ASSERT_EQ(frame.height, size.height);
  // One expected colour per frame row, top row first, so a 4x3 frame takes three entries.
  ASSERT_EQ(rows.size(), size.height);
  for (std::uint32_t y = 0; y < size.height; ++y)
    for (std::uint32_t x = 0; x < size.width; ++x) EXPECT_EQ(frame.at(x, y), rows[y]) << x << "," << y;
}

class WglHeadless : public testing::Test {
 protected:
  void SetUp() override {
    auto created = HeadlessGlContext::create({4, 3});
    ASSERT_TRUE(created.ok()) << created.error().message;
    context_ = std::move(created).value();
    ASSERT_TRUE(context_->make_current().ok());
  }
  void TearDown() override {
    if (context_) context_->release_current();
  }
  std::shared_ptr<HeadlessGlContext> context_;
};

TEST_F(WglHeadless, PresentsWhatWasDrawn) {
  EXPECT_TRUE(context_->is_current());
  EXPECT_EQ(context_->drawable_size(), (Extent2D{4, 3}));
  EXPECT_EQ(context_->default_framebuffer(), 0u);
  // A fresh context presents a zero-filled frame, which is transparent black in every pixel.
  expect_rows(context_->read_frame(), {4, 3}, {kNone, kNone, kNone});

  clear(kRed);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 2, 4, 1);  // GL counts rows from the bottom: the top row
  clear(kBlue);
  glDisable(GL_SCISSOR_TEST);
  // Not presented yet.
  expect_rows(context_->read_frame(), {4, 3}, {kNone, kNone, kNone});
  context_->swap_buffers();
  // The scissored clear hit GL row 2, the highest one, and read_frame returns it as row 0, which
  // shows the flip from bottom-up GL rows.
  expect_rows(context_->read_frame(), {4, 3}, {kBlue, kRed, kRed});
  // Clearing after the swap changes only the back buffer, so the presented frame keeps its pixels
  // until the next swap.
  clear(kNone);
  expect_rows(context_->read_frame(), {4, 3}, {kBlue, kRed, kRed});
}

TEST_F(WglHeadless, ResizeLosesTheFrame) {
  clear(kRed);
  context_->swap_buffers();
  // Resizing drops the presented frame, so the red swapped in above is gone and the new 2x5 frame
  // reads all zero.
  context_->resize({2, 5});
  EXPECT_TRUE(context_->is_current());
  EXPECT_EQ(context_->drawable_size(), (Extent2D{2, 5}));
  expect_rows(context_->read_frame(), {2, 5}, std::vector<Rgba>(5, kNone));
  glViewport(0, 0, 2, 5);
  clear(kBlue);
  context_->swap_buffers();
  expect_rows(context_->read_frame(), {2, 5}, std::vector<Rgba>(5, kBlue));
}

TEST_F(WglHeadless, SharedContextOnAWorker) {
  auto shared = context_->create_shared();
  ASSERT_TRUE(shared.ok()) << shared.error().message;
  std::unique_ptr<GlContext> worker = std::move(shared).value();
  // A shared worker context has no drawable, so it reports a zero size.
  EXPECT_EQ(worker->drawable_size(), (Extent2D{0, 0}));
  EXPECT_FALSE(worker->is_current());

  GLuint texture = 0;
  std::thread thread([&] {
    ASSERT_TRUE(worker->make_current().ok());
    EXPECT_TRUE(worker->is_current());
    // Current contexts are per thread, so the main context, current on the test thread, is not
    // current here.
    EXPECT_FALSE(context_->is_current());
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const std::uint8_t pixel[4] = {1, 2, 3, 4};
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    // glFinish completes the upload before the thread ends, so the main context can use the
    // texture after the join.
    glFinish();
    worker->release_current();
    EXPECT_FALSE(worker->is_current());
  });
  thread.join();
  ASSERT_NE(texture, 0u);
  // Releasing the worker on its own thread leaves the main thread's current context as it was.
  EXPECT_TRUE(context_->is_current());
  EXPECT_TRUE(glIsTexture(texture));
  // The worker's context may go while the main one stays current.
  worker.reset();
  EXPECT_TRUE(context_->is_current());
  EXPECT_TRUE(glIsTexture(texture));
}

}  // namespace
}  // namespace quorvella::gpu
