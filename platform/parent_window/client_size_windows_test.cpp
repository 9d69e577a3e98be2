/*
 * Checks that client_size reads the client area of windows the caller did not make for itself.
 * Each window is hidden and sized through its style's frame, so its client area is exactly the
 * asked size; one belongs to a thread that only waits. Destroyed windows, a zero handle and a
 * made-up handle must all fail.
 */
#include <windows.h>

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "platform/window/window.h"

namespace quorvella::window {
namespace {

NativeHandle handle_of(HWND window) { return static_cast<NativeHandle>(reinterpret_cast<UINT_PTR>(window)); }

// A hidden window of the given client size, made with a frame around it.
HWND make_window(DWORD style, int width, int height) {
  RECT rect{0, 0, width, height};
  // AdjustWindowRectEx grows the rectangle by the style's frame, so the window's client area comes
  // out at width by height.
  AdjustWindowRectEx(&rect, style, FALSE, 0);
  return CreateWindowExW(0, L"STATIC", L"Preview", style, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                         nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
}

TEST(ClientSize, OfAnotherWindow) {
  struct Case {
    DWORD style;
    int width;
    int height;
  };
  const Case cases[] = {
      {WS_POPUP, 152, 112},  // the control panel's preview size
      {WS_OVERLAPPEDWINDOW, 123, 45},
      {WS_POPUP, 1, 1},
  };
  for (const Case& c : cases) {
    HWND window = make_window(c.style, c.width, c.height);
    ASSERT_NE(window, nullptr);
    Result<PhysicalSize> size = client_size(handle_of(window));
    ASSERT_TRUE(size.ok()) << size.error().message;
    EXPECT_EQ(size.value(), (PhysicalSize{std::uint32_t(c.width), std::uint32_t(c.height)})) << c.style;
    DestroyWindow(window);
    // Once destroyed, the handle no longer names a window, so the same query must now fail.
    EXPECT_FALSE(client_size(handle_of(window)).ok());
  }
}

TEST(ClientSize, OfAWindowOfAnotherThread) {
  std::promise<HWND> made;
  std::promise<void> done;
  std::thread owner([&] {
    HWND window = make_window(WS_POPUP, 64, 48);
    made.set_value(window);
    // The owner runs no message loop while it waits here, and it keeps the window alive until the
    // query is done; it destroys the window itself because only the creating thread may.
    done.get_future().wait();
    DestroyWindow(window);
  });
  HWND window = made.get_future().get();
  Result<PhysicalSize> size = client_size(handle_of(window));
  done.set_value();
  owner.join();
  ASSERT_TRUE(size.ok()) << size.error().message;
  EXPECT_EQ(size.value(), (PhysicalSize{64, 48}));
}

TEST(ClientSize, NoWindow) {
  Result<PhysicalSize> size = client_size(0);
  ASSERT_FALSE(size.ok());
  EXPECT_TRUE(size.error().message.starts_with("No client area for window 0: ")) << size.error().message;
  EXPECT_FALSE(client_size(0x7ffffff0).ok());
}

}  // namespace
}  // namespace quorvella::window
