/*
 * Tests the Win32 child window against a parent made and run by another thread with its own
 * message loop, as a foreign program's window would be. Parent starts a thread that registers a
 * class, creates an overlapped window, publishes its handle through an atomic and pumps messages
 * until the window is gone, while the constructor polls until the handle appears. The first test
 * checks the child's parent, thread, style, position and size. It then attaches a callback and
 * checks that the child follows a resize and that the callback runs once when the parent closes.
 * The second test checks that creation fails for a zero handle and for a destroyed one.
 */
#include "platform/window/native.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quorvella::window::native {
namespace {

using namespace std::chrono_literals;

// Another program's window, as the control panel's preview area is: a
// window of another thread, with its own message loop.
class Parent {
 public:
  Parent(int width, int height) {
    // The window is created on this thread, so its messages are handled by the loop below and not
    // by the test's thread.
    thread_ = std::thread([=, this] {
      WNDCLASSEXW window_class{};
      window_class.cbSize = sizeof window_class;
      window_class.lpfnWndProc = DefWindowProcW;
      window_class.hInstance = GetModuleHandleW(nullptr);
      window_class.lpszClassName = L"QuorvellaTestParent";
      RegisterClassExW(&window_class);
      HWND window = CreateWindowExW(0, window_class.lpszClassName, L"Parent", WS_OVERLAPPEDWINDOW, 10, 10, width,
                                    height, nullptr, nullptr, window_class.hInstance, nullptr);
      // The constructor polls for this non-null store before it returns.
      window_.store(window);
      MSG message;
      while (IsWindow(window) && GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    });
    while (window_.load() == nullptr) std::this_thread::sleep_for(1ms);
  }
  ~Parent() {
    // destroy only posts WM_CLOSE: DefWindowProcW destroys the window on its own thread, the
    // loop's IsWindow check then ends it, and join can return.
    destroy();
    thread_.join();
  }

  HWND window() const { return window_.load(); }
  NativeHandle handle() const { return reinterpret_cast<std::uintptr_t>(window()); }
  PhysicalSize client() const {
    RECT rect{};
    GetClientRect(window(), &rect);
    // GetClientRect's left and top are always 0, so right and bottom are the width and height.
    return {std::uint32_t(rect.right), std::uint32_t(rect.bottom)};
  }
  // Another size for the whole window, on its own thread.
  void resize(int width, int height) {
    SetWindowPos(window(), nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void destroy() {
    if (IsWindow(window())) PostMessageW(window(), WM_CLOSE, 0, 0);
  }

 private:
  std::atomic<HWND> window_{nullptr};
  std::thread thread_;
};

PhysicalSize client_of(HWND window) {
  RECT rect{};
  GetClientRect(window, &rect);
  return {std::uint32_t(rect.right), std::uint32_t(rect.bottom)};
}

// Polls until the condition holds or the patience is spent, handling this
// thread's messages meanwhile (the child's: the parent's thread waits for
// them as it destroys the child).
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds patience = 10s) {
  // Checks the condition first, so one that already holds returns true without waiting.
  for (const auto give_up = std::chrono::steady_clock::now() + patience; !condition();) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(Win32ChildWindow, FillsTheParentsClientAreaFollowsItsSizeAndEndsWithIt) {
  Parent parent(400, 300);
  auto child = ChildWindow::create({parent.handle(), parent.client()});
  ASSERT_TRUE(child.ok()) << child.error().message;
  const HWND window = reinterpret_cast<HWND>((*child)->handle());
  EXPECT_EQ(GetParent(window), parent.window());
  // The child belongs to the thread that called create, so this thread must pump its messages,
  // which eventually() does.
  EXPECT_EQ(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  // Of these four bits only WS_CHILD may be set: not visible until shown, with no caption or
  // frame.
  EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_THICKFRAME), DWORD{WS_CHILD}) << "hidden, undecorated";
  RECT rect{};
  GetWindowRect(window, &rect);
  // Maps the window's screen corners into the parent's client coordinates, where (0, 0) is the top
  // left of the client area.
  MapWindowPoints(HWND_DESKTOP, parent.window(), reinterpret_cast<POINT*>(&rect), 2);
  EXPECT_EQ(std::pair(rect.left, rect.top), std::pair(LONG{0}, LONG{0}));
  EXPECT_EQ(client_of(window), parent.client());

  std::atomic<int> destroyed{0};
  ASSERT_TRUE((*child)->attach(nullptr, [&] { ++destroyed; }).ok());
  // This sets the whole window; the client area, which the child must match, is smaller by the
  // frame and caption.
  parent.resize(520, 410);
  // The new size is posted to this thread, which made the child.
  EXPECT_TRUE(eventually([&] { return client_of(window) == parent.client(); }))
      << client_of(window).width << "x" << client_of(window).height;

  parent.destroy();
  EXPECT_TRUE(eventually([&] { return destroyed.load() > 0; }));
  // Pumps messages for 300 ms more, so a second call of the callback would be counted.
  eventually([] { return false; }, 300ms);  // time for a second call
  EXPECT_EQ(destroyed.load(), 1);
  // Windows destroys child windows along with their parent, so the child's destructor finds no
  // window and skips DestroyWindow.
  EXPECT_FALSE(IsWindow(window)) << "the system took the child along";
}

TEST(Win32ChildWindow, NeedsAParentWindow) {
  Parent parent(100, 100);
  const HWND gone = parent.window();
  parent.destroy();
  ASSERT_TRUE(eventually([&] { return !IsWindow(gone); }));
  // A zero handle and a handle of a destroyed window must give the same error text, with the
  // handle as formatted by fmt.
  for (NativeHandle handle : {NativeHandle{0}, NativeHandle(reinterpret_cast<std::uintptr_t>(gone))}) {
    auto child = ChildWindow::create({handle, {100, 100}});
    ASSERT_FALSE(child.ok());
    EXPECT_EQ(child.error().message, fmt::format("There is no window {}", handle));
  }
}

}  // namespace
}  // namespace quorvella::window::native
