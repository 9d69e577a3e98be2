/*
 * Tests SDL windows of the event loop against an X server, checking what X reports about them. The
 * WindowTest cases run a LambdaApp in the fixture's loop: resume creates the window, idle and
 * event drive it, and geometry read through x() is compared after run() returns. The last test
 * needs its own Xvfb display: it makes a host window, forks a process that embeds a child window
 * in it, and reads that process's report lines through a pipe with LineReader. It then acts on the
 * host through X, expects the matching lines, and waits for the process to end with
 * exit_status_within.
 */
#include "platform/window/window.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <SDL2/SDL.h>

#include "platform/window/event_loop.h"
#include "platform/window/test_display.h"

namespace quorvella::window {
namespace {

using namespace std::chrono_literals;
using testing::LambdaApp;
using testing::PrivateDisplay;

class WindowTest : public testing::LoopTest {};

TEST_F(WindowTest, HiddenUntilShownWithItsTitleAndSize) {
  std::shared_ptr<Window> window;
  std::optional<testing::Geometry> hidden;
  LambdaApp app;
  app.settled = Clock::now() + 300ms;
  app.resume = [&](ActiveEventLoop& loop) {
    auto made = loop.create_window({.title = "Quorvella", .inner_size = {800, 600}});
    ASSERT_TRUE(made.ok()) << made.error().message;
    window = made.value();
  };
  // A redraw the program asks for first; after the window is shown, the
  // window system's, which says that the window lost what it showed.
  std::vector<bool> exposed;
  // Until the first RedrawRequested arrives, each idle pass asks for a redraw; after it, the
  // window is measured while still hidden and then shown.
  app.idle = [&](ActiveEventLoop&) {
    if (exposed.empty()) {
      window->request_redraw();
      return;
    }
    // Set once, so show() runs once.
    if (hidden) return;
    hidden = testing::geometry(x(), testing::x_window(*window));
    window->show();
  };
  app.event = [&](ActiveEventLoop& loop, WindowId, const WindowEvent& e) {
    const auto* redraw = std::get_if<event::RedrawRequested>(&e);
    if (redraw == nullptr) return;
    exposed.push_back(redraw->exposed);
    // Exits at the first redraw after showing, so `exposed` ends as {false, true}: the asked-for
    // redraw, then the window system's exposure.
    if (hidden) loop.exit();
  };
  run(app);
  EXPECT_EQ(exposed, (std::vector<bool>{false, true}));
  ASSERT_TRUE(hidden);
  // Unmapped before show() proves the window was made hidden.
  EXPECT_EQ(hidden->map_state, IsUnmapped);
  const ::Window native = testing::x_window(*window);
  const testing::Geometry shown = testing::geometry(x(), native);
  EXPECT_EQ(shown.map_state, IsViewable);
  EXPECT_EQ(shown.width, 800);
  EXPECT_EQ(shown.height, 600);
  EXPECT_EQ(window->inner_size(), (PhysicalSize{800, 600}));
  char* title = nullptr;
  XFetchName(x(), native, &title);
  EXPECT_STREQ(title, "Quorvella");
  if (title != nullptr) XFree(title);
  window.reset();
}

TEST_F(WindowTest, BorderlessFullScreenCoversTheScreen) {
  std::shared_ptr<Window> window;
  std::optional<PhysicalSize> resized;
  LambdaApp app;
  app.settled = Clock::now() + 500ms;
  app.resume = [&](ActiveEventLoop& loop) {
    window = make_window(loop, false, {800, 600});
    // Full screen is asked for before the window is shown.
    window->set_fullscreen_borderless();
    window->show();
  };
  app.event = [&](ActiveEventLoop&, WindowId, const WindowEvent& e) {
    if (auto* r = std::get_if<event::Resized>(&e)) resized = r->size;
  };
  // Ends the run at the loop's first idle pass.
  app.idle = [&](ActiveEventLoop& loop) { loop.exit(); };
  run(app);
  const testing::Geometry g = testing::geometry(x(), testing::x_window(*window));
  EXPECT_EQ(g.map_state, IsViewable);
  // At the screen's origin and of the whole screen's size, as X sees it and as inner_size()
  // reports it.
  EXPECT_EQ(g.x, 0);
  EXPECT_EQ(g.y, 0);
  EXPECT_EQ(g.width, testing::kScreenWidth);
  EXPECT_EQ(g.height, testing::kScreenHeight);
  const PhysicalSize screen{testing::kScreenWidth, testing::kScreenHeight};
  EXPECT_EQ(window->inner_size(), screen);
  // The change of size must also reach the application as a Resized event.
  EXPECT_EQ(resized, screen);
  window.reset();
}

TEST_F(WindowTest, ClientSizeOfAWindowHandle) {
  // An unmapped window of 123 by 45 that belongs to the test, not to the loop; XSync makes the
  // server create it before client_size asks.
  const ::Window other = XCreateSimpleWindow(x(), DefaultRootWindow(x()), 0, 0, 123, 45, 0, 0, 0);
  XSync(x(), False);
  auto size = client_size(other);
  ASSERT_TRUE(size.ok()) << size.error().message;
  EXPECT_EQ(size.value(), (PhysicalSize{123, 45}));
  // No window; and an id beyond X's 29 bits, which the protocol would cut to `other`.
  for (NativeHandle handle : {NativeHandle{0}, NativeHandle{0x1fffffff}, (NativeHandle{1} << 32) | other}) {
    EXPECT_FALSE(client_size(handle).ok()) << handle;
  }
}

TEST_F(WindowTest, ChildOfAMissingParentIsAnError) {
  std::optional<std::string> error;
  LambdaApp app;
  app.resume = [&](ActiveEventLoop& loop) {
    // A handle that names no window on the test display.
    auto made = loop.create_window({.title = "", .parent = ParentWindow{0x1ffffff0, {10, 10}}});
    if (!made.ok()) error = made.error().message;
    loop.exit();
  };
  run(app);
  ASSERT_TRUE(error);
  // The error must name the handle in hex.
  EXPECT_NE(error->find("0x1ffffff0"), std::string::npos) << *error;
}

// The embedding program of the child-window test, in a process of its own:
// one line on `out` for each thing it sees; it ends when its window is gone.
[[noreturn]] void run_embedder(NativeHandle parent, int out) {
  // One line per call, written straight to the pipe's write end; the result of write is not
  // checked.
  auto say = [out](const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] auto written = write(out, text.data(), text.size());
  };
  int code = 0;
  {
    // The forked process makes its own event loop.
    auto loop = EventLoop::create();
    if (!loop.ok()) {
      say("error " + loop.error().message);
      std::exit(2);
    }
    std::shared_ptr<Window> window;
    LambdaApp app;
    app.resume = [&](ActiveEventLoop& active) {
      auto made = active.create_window({.title = "", .parent = ParentWindow{parent, {320, 240}}});
      if (!made.ok()) {
        say("error " + made.error().message);
        active.exit();
        return;
      }
      window = made.value();
      window->show();
      // The X id of the child lets the test read its geometry through its own connection.
      say("shown " + std::to_string(testing::x_window(*window)));
    };
    app.event = [&](ActiveEventLoop& active, WindowId, const WindowEvent& e) {
      if (auto* resized = std::get_if<event::Resized>(&e)) {
        say("resized " + std::to_string(resized->size.width) + " " + std::to_string(resized->size.height));
      } else if (std::holds_alternative<event::Destroyed>(e)) {
        say("destroyed");
        active.exit();
      } else if (const std::string text = testing::describe(e); !text.empty()) {
        say(text);
      }
    };
    // Exit codes: 2 when the loop cannot be made, 3 when run fails, 0 otherwise; the test expects
    // 0.
    if (!loop.value().run(app).ok()) code = 3;
    // Inside the block so that the window and the loop are destroyed before std::exit, which runs
    // no destructors of locals.
    window.reset();
  }
  std::exit(code);
}

// Lines from a pipe, with a time limit.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  ~LineReader() { close(fd_); }

  // The first line from now on that starts with `prefix`.
  std::optional<std::string> until(const std::string& prefix, std::chrono::milliseconds patience = 10s) {
    const Clock::time_point give_up = Clock::now() + patience;
    for (;;) {
      while (next_ < lines_.size()) {
        const std::string& line = lines_[next_++];
        if (line.starts_with(prefix)) return line;
      }
      // Rounded up, so 0.4 ms left becomes a 1 ms wait instead of none.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(give_up - Clock::now()).count();
      pollfd ready{fd_, POLLIN, 0};
      if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) != 1) return std::nullopt;
      char buffer[256];
      const ssize_t n = read(fd_, buffer, sizeof buffer);
      if (n <= 0) return std::nullopt;
      for (ssize_t i = 0; i < n; ++i) {
        if (buffer[i] == '\n') {
          // Moves the finished line out and leaves partial_ empty for the next one.
          lines_.push_back(std::exchange(partial_, {}));
        } else {
          partial_ += buffer[i];
        }
      }
    }
  }

  // Every line read so far, handed out or not, joined by "; " for failure messages.
  std::string all() const {
    std::string text;
    for (const std::string& line : lines_) text += line + "; ";
    return text;
  }

 private:
  int fd_;
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  std::string partial_;
};

// Checks without blocking every 10 ms; returns the raw wait status, or nullopt after `patience`
// with the process not reaped.
std::optional<int> exit_status_within(pid_t pid, std::chrono::milliseconds patience) {
  const Clock::time_point give_up = Clock::now() + patience;
  while (Clock::now() < give_up) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(10ms);
  }
  return std::nullopt;
}

TEST(ChildWindow, LivesInAnotherProgramsWindowAndEndsWithIt) {
  PrivateDisplay display;
  // PrivateDisplay brings its own X server; without Xvfb the test fails here.
  ASSERT_TRUE(display.ok()) << "no Xvfb";
  Display* x = display.x();
  constexpr int kLeft = 50;
  constexpr int kTop = 60;
  const ::Window host = XCreateSimpleWindow(x, DefaultRootWindow(x), kLeft, kTop, 320, 240, 0, 0, 0x203040);
  XMapWindow(x, host);
  XSync(x, False);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // Forked after the host exists; run_embedder never returns, so the child process never reaches
  // the test code below.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    run_embedder(host, fds[1]);
  }
  close(fds[1]);
  LineReader embedder(fds[0]);

  const std::optional<std::string> shown = embedder.until("shown ");
  ASSERT_TRUE(shown) << embedder.all();
  // Skips "shown " to get the child's X id.
  const ::Window child = std::stoul(shown->substr(6));
  // Waits up to 500 times 10 ms for the child to be mapped.
  for (int i = 0; i < 500 && testing::geometry(x, child).map_state != IsViewable; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  const testing::Geometry g = testing::geometry(x, child);
  EXPECT_EQ(g.map_state, IsViewable);
  EXPECT_EQ(g.parent, host);
  // The child sits at the host's origin, so its expected position is the host's.
  EXPECT_EQ(g.x, kLeft);
  EXPECT_EQ(g.y, kTop);
  EXPECT_EQ(g.width, 320);
  EXPECT_EQ(g.height, 240);

  // A resize of the host must reach the child's size and the embedder's events.
  XResizeWindow(x, host, 400, 300);
  XSync(x, False);
  EXPECT_TRUE(embedder.until("resized 400 300")) << embedder.all();
  EXPECT_EQ(testing::geometry(x, child).width, 400);
  EXPECT_EQ(testing::geometry(x, child).height, 300);

  // The pointer at the host's origin plus (25, 35) must be reported in the child's coordinates.
  testing::move_pointer(x, kLeft + 25, kTop + 35);
  EXPECT_TRUE(embedder.until("moved 25 35")) << embedder.all();
  testing::click(x, Button1);
  EXPECT_TRUE(embedder.until("button pressed 1")) << embedder.all();
  testing::key(x, XK_a, true);
  testing::key(x, XK_a, false);
  EXPECT_TRUE(embedder.until("key pressed " + std::to_string(SDL_SCANCODE_A) + " real")) << embedder.all();

  // Destroying the host must give the embedder a Destroyed event, after which it exits with 0.
  XDestroyWindow(x, host);
  XSync(x, False);
  EXPECT_TRUE(embedder.until("destroyed")) << embedder.all();
  const std::optional<int> status = exit_status_within(pid, 20s);
  if (!status) {
    // Killed and reaped so that no process stays behind the test.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    FAIL() << "the embedding process did not end: " << embedder.all();
  }
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status << ": " << embedder.all();
}

}  // namespace
}  // namespace quorvella::window
