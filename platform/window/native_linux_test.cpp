/*
 * Tests native_linux against a test X display. start_video must leave LC_ALL as it found it,
 * whether unset or set. full_screen_is_granted must answer true only when the root's check window
 * names itself. NativeTest writes and deletes _NET_SUPPORTING_WM_CHECK through the fixture's own
 * connection x(), and each case runs a loop with one window to ask.
 */
#include "platform/window/native.h"

#include "platform/window/test_display.h"
#include "tests/support/environment_linux.h"

#include <SDL2/SDL.h>
#include <X11/Xatom.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace quorvella::window {
namespace {

using testing::LambdaApp;

class NativeTest : public testing::LoopTest {
 protected:
  // Replaces the property with one 32-bit WINDOW item, the only form supporting_wm_check accepts.
  void name_check_window(::Window holder, ::Window named) {
    const Atom check = XInternAtom(x(), "_NET_SUPPORTING_WM_CHECK", False);
    XChangeProperty(x(), holder, check, XA_WINDOW, 32, PropModeReplace, reinterpret_cast<unsigned char*>(&named), 1);
  }
  // With the property deleted, supporting_wm_check finds nothing on this window.
  void forget_check_window(::Window holder) {
    XDeleteProperty(x(), holder, XInternAtom(x(), "_NET_SUPPORTING_WM_CHECK", False));
  }
};

// SDL starts with LC_ALL at "C" (its input method then skips the locale's
// compose table), and the variable is as it was afterwards.
TEST(NativeVideoTest, TheLocaleVariableIsAsItWasAfterTheStart) {
  const ScopedVariable locale("LC_ALL");
  for (const char* before : {static_cast<const char*>(nullptr), "C.UTF-8"}) {
    SCOPED_TRACE(before ? before : "unset");
    locale.set(before);
    ASSERT_EQ(native::start_video(), 0) << SDL_GetError();
    // Quitting the subsystem lets the next case start SDL again under its own LC_ALL.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    const char* after = std::getenv("LC_ALL");
    EXPECT_EQ(after ? std::optional<std::string>(after) : std::nullopt,
              before ? std::optional<std::string>(before) : std::nullopt);
  }
}

// Full screen is a window manager's to grant only when one runs: the root
// names its check window and that window names itself.
TEST_F(NativeTest, FullScreenIsGrantedWhereAWindowManagerRuns) {
  const ::Window root = DefaultRootWindow(x());
  const ::Window manager = XCreateSimpleWindow(x(), root, 0, 0, 1, 1, 0, 0, 0);
  const ::Window other = XCreateSimpleWindow(x(), root, 0, 0, 1, 1, 0, 0, 0);
  // An id of a destroyed window: reading its property raises an error, as happens after a manager
  // ends.
  const ::Window gone = XCreateSimpleWindow(x(), root, 0, 0, 1, 1, 0, 0, 0);
  XDestroyWindow(x(), gone);
  struct Case {
    const char* what;
    std::optional<::Window> named_by_root;
    std::optional<::Window> named_by_manager;
    bool granted;
  };
  const Case cases[] = {
      {"no window manager", std::nullopt, std::nullopt, false},
      {"a running window manager", manager, manager, true},
      {"a check window that names another", manager, other, false},
      {"a check window without the property", manager, std::nullopt, false},
      {"a check window that is gone (the manager ended)", gone, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.named_by_root ? name_check_window(root, *c.named_by_root) : forget_check_window(root);
    c.named_by_manager ? name_check_window(manager, *c.named_by_manager) : forget_check_window(manager);
    // Syncs so the properties are on the server before the loop's own connection reads them.
    XSync(x(), False);
    // Stays empty when no window could be made, which then fails the comparison.
    std::optional<bool> granted;
    LambdaApp app;
    app.resume = [&](ActiveEventLoop& loop) {
      std::shared_ptr<Window> window = make_window(loop, false);
      if (window) granted = native::full_screen_is_granted(window->sdl_window());
      loop.exit();
    };
    run(app);
    // Each case asks from a loop of its own.
    fresh_loop();
    EXPECT_EQ(granted, c.granted);
  }
  // Leaves no check on the root, so tests that run later see no window manager.
  forget_check_window(root);
  XSync(x(), False);
}

}  // namespace
}  // namespace quorvella::window
