// The clock with the built-in face, full screen on a virtual X display of
// 1920 x 1080, measured from outside as a user sees it.
//
//   quorvella_clock_run [runs]
//
// For each run the program takes the time, starts itself as the clock
// (exec), and reads the screen back from the X server every millisecond
// until the loading indicator's logo shows and then the clock's colon; it
// prints the times from exec to each, per run and their medians. A last run
// lets the clock go on for 13 s and prints the CPU time that the clock's
// process (all its threads) and the X server used over its last 10 s, per
// second. It runs on a private Xvfb; needs Xvfb on the PATH.
//
//   quorvella_clock_run --program zemarot|digits runs server-pid -- command...
//
// The same for a clock program on the display that DISPLAY names (its X
// server's process given): for each run the time from exec to its first
// clock frame on the screen (zemarot: the built-in face's colon lit; digits:
// the screen's middle row crossing drawn digits, two colours or more over a
// plain ground), then, in a last run, its resident memory 10 s after exec
// and the CPU time it (all its threads) and the X server used from 3 s to
// 13 s after exec, per second. bench/compare-clocks runs it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "builtin_face.h"
#include "metadata/parser.h"
#include "platform/log/log.h"
#include "platform/window/event_loop.h"
#include "svg/bounds.h"
#include "tests/support/face_geometry.h"

// After everything else: the X headers define clashing macros.
#include "platform/window/private_display.h"

#include <X11/Xutil.h>
#undef Status

extern char** environ;

namespace quorvella {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kWidth = window::testing::kScreenWidth;
constexpr int kHeight = window::testing::kScreenHeight;

const OptionMap& clock_options() {
  static const OptionMap options{{"backgroundcolor", Rgb{0, 0, 0}},
                                 {"seconds", true},
                                 {"timeformat", TimeFormat::Hours24},
                                 {"color", Rgb{230, 244, 255}},
                                 {"size", std::int32_t{90}}};
  return options;
}

double cpu_seconds(int who) {
  rusage usage{};
  getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// ---- The clock

// Milliseconds from the exec instant (CLOCK_MONOTONIC nanoseconds in
// QUORVELLA_EXEC_NS, which the launcher sets) to the instant.
double since_exec_ms(Clock::time_point instant) {
  const char* exec = std::getenv("QUORVELLA_EXEC_NS");
  if (exec == nullptr) return -1;
  const Clock::time_point at{std::chrono::nanoseconds(std::strtoll(exec, nullptr, 10))};
  return std::chrono::duration<double, std::milli>(instant - at).count();
}

// The App; prints when its first loading frame and its first clock frame
// were presented, then, when asked, its CPU time per second from 3 s after
// the start to 3 + `seconds`.
struct ClockRun final : window::ApplicationHandler {
  ClockRun(App& app, int seconds) : app(app), seconds(seconds) {}

  void on_resume(window::ActiveEventLoop& loop) override {
    app.on_resume(loop);
    if (app.view() && app.view()->preparation()) loading = app.view()->preparation()->last_loading_frame();
    note_clock();
  }
  void on_window_event(window::ActiveEventLoop& loop, window::WindowId id, const window::WindowEvent& e) override {
    app.on_window_event(loop, id, e);
    note_clock();
  }
  void note_clock() {
    if (clock || !app.view() || app.view()->renderer() == nullptr) return;
    clock = Clock::now();  // the renderer came with a redraw, which drew its first frame
    std::printf("%.1f %.1f\n", loading ? since_exec_ms(*loading) : -1.0, since_exec_ms(*clock));
    std::fflush(stdout);
  }
  void on_idle(window::ActiveEventLoop& loop) override {
    app.on_idle(loop);
    if (seconds <= 0) return;
    const Clock::time_point now = Clock::now();
    const Clock::time_point from = start + 3s;
    const Clock::time_point to = from + std::chrono::seconds(seconds);
    if (!cpu_from && now >= from) cpu_from = cpu_seconds(RUSAGE_SELF);
    if (cpu_from && now >= to) {
      const double used = cpu_seconds(RUSAGE_SELF) - *cpu_from;
      std::printf("%.4f\n", used / std::chrono::duration<double>(now - from).count());
      std::fflush(stdout);
      loop.exit();
      return;
    }
    const Clock::time_point next = cpu_from ? to : from;
    const std::optional<Clock::time_point> wait = loop.control_flow().wait_until;
    loop.set_control_flow(window::ControlFlow::wait_until_instant(wait ? std::min(*wait, next) : next));
  }

  App& app;
  int seconds;
  Clock::time_point start = Clock::now();
  std::optional<double> cpu_from;
  std::optional<Clock::time_point> loading;
  std::optional<Clock::time_point> clock;
};

int run_clock(int seconds) {
  log::configure(log::Settings::from_environment());
  Result<window::EventLoop> loop = window::EventLoop::create();
  if (!loop.ok()) {
    std::fprintf(stderr, "no event loop: %s\n", loop.error().message.c_str());
    return 1;
  }
  App app = App::from_svg(BUILTIN_FACE_SVG, 1000);
  app.full_screen = true;
  app.set_options(clock_options());
  ClockRun run(app, seconds);
  const Result<void> ran = loop->run(run);
  return ran.ok() ? 0 : 1;
}

// ---- The launcher

// The CPU seconds a process has used (all its threads), from /proc.
double process_cpu_seconds(pid_t pid) {
  std::ifstream stat(fmt::format("/proc/{}/stat", pid));
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14 || i == 15) ticks += std::stod(field);
    if (i == 15) break;
  }
  return ticks / double(sysconf(_SC_CLK_TCK));
}

struct Pixels {
  XImage* image = nullptr;
  ~Pixels() {
    if (image != nullptr) XDestroyImage(image);
  }
  std::uint32_t at(int x, int y) const { return XGetPixel(image, x, y) & 0xffffff; }
};

// Whether the logo's blue lies on the screen's middle row, between the rings.
bool logo_shows(Display* x) {
  Pixels row{XGetImage(x, DefaultRootWindow(x), kWidth / 2 - 360, kHeight / 2, 720, 1, AllPlanes, ZPixmap)};
  if (row.image == nullptr) return false;
  for (int i = 0; i < 720; ++i) {
    const std::uint32_t p = row.at(i, 0);
    const int r = p >> 16 & 0xff, b = p & 0xff;
    if (b > 150 && b > r + 60) return true;
  }
  return false;
}

// Whether the pixel is lit in the digit colour.
bool lit_at(Display* x, int px, int py) {
  Pixels pixel{XGetImage(x, DefaultRootWindow(x), px, py, 1, 1, AllPlanes, ZPixmap)};
  if (pixel.image == nullptr) return false;
  const std::uint32_t p = pixel.at(0, 0);
  return (p >> 16 & 0xff) > 200 && (p >> 8 & 0xff) > 200 && (p & 0xff) > 200;
}

// The window pixel of the colon's upper dot.
std::pair<int, int> colon_pixel() {
  Result<FaceMetadata> metadata = parse_metadata(BUILTIN_FACE_SVG, clock_options());
  QV_ASSERT(metadata.ok(), "the built-in face parses");
  Result<std::string> text = bounds::apply_view_box(BUILTIN_FACE_SVG, *metadata->bounds);
  QV_ASSERT(text.ok(), "the built-in face takes its bounds");
  const auto [x, y] = FaceGeometry::of(*text, {kWidth, kHeight}, 0.9f).to_window({338.5f, 90});
  return {int(x), int(y)};
}

// Starts the clock; its standard output comes through `out`.
pid_t start_clock(const char* self, int seconds, Clock::time_point exec, int* out) {
  int fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (pipe(fds) == 0) {
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
  }
  const std::string exec_ns = std::to_string(std::chrono::nanoseconds(exec.time_since_epoch()).count());
  setenv("QUORVELLA_EXEC_NS", exec_ns.c_str(), 1);
  const std::string duration = std::to_string(seconds);
  const char* argv[] = {self, "--clock", duration.c_str(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, self, &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  if (fds[1] >= 0) close(fds[1]);
  *out = fds[0];
  return pid;
}

std::string read_line(int fd) {
  std::string line;
  char c = 0;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

int launch(const char* self, int runs) {
  window::testing::PrivateDisplay server;
  if (!server.ok()) {
    std::fprintf(stderr, "no Xvfb\n");
    return 1;
  }
  const auto [colon_x, colon_y] = colon_pixel();
  std::vector<double> loading_ms, clock_ms, loading_presented_ms, clock_presented_ms;
  for (int run = 0; run < runs; ++run) {
    std::this_thread::sleep_for(500ms);  // a GL client right after another one waits in XOpenDisplay
    int out = -1;
    const Clock::time_point exec = Clock::now();
    const pid_t clock = start_clock(self, 0, exec, &out);
    if (clock == 0) return 1;
    std::optional<double> loading, shown;
    while (!shown && Clock::now() - exec < 20s) {
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - exec).count();
      if (!loading && logo_shows(server.x())) loading = ms;
      if (lit_at(server.x(), colon_x, colon_y)) shown = ms;
      std::this_thread::sleep_for(1ms);
    }
    double presented[2] = {-1, -1};
    std::istringstream(read_line(out)) >> presented[0] >> presented[1];
    kill(clock, SIGTERM);
    waitpid(clock, nullptr, 0);
    close(out);
    std::printf("run %d: presented: loading frame %.1f ms, clock frame %.1f ms; visible: loading frame %.1f ms, "
                "clock frame %.1f ms after exec\n",
                run + 1, presented[0], presented[1], loading.value_or(-1), shown.value_or(-1));
    if (loading) loading_ms.push_back(*loading);
    if (shown) clock_ms.push_back(*shown);
    loading_presented_ms.push_back(presented[0]);
    clock_presented_ms.push_back(presented[1]);
  }
  std::printf("medians of %d runs after exec: presented: loading frame %.1f ms, clock frame %.1f ms; visible: loading "
              "frame %s, clock frame %.1f ms\n",
              runs, median(loading_presented_ms), median(clock_presented_ms),
              loading_ms.empty() ? "never (the clock came first)" : fmt::format("{:.1f} ms", median(loading_ms)).c_str(),
              median(clock_ms));

  std::this_thread::sleep_for(500ms);
  int out = -1;
  const pid_t clock = start_clock(self, 10, Clock::now(), &out);
  if (clock == 0) return 1;
  read_line(out);  // the frames' instants
  std::this_thread::sleep_for(3s);
  const double server_from = process_cpu_seconds(server.server());
  const Clock::time_point from = Clock::now();
  const std::string answer = read_line(out);
  const double server_used = process_cpu_seconds(server.server()) - server_from;
  const double elapsed = std::chrono::duration<double>(Clock::now() - from).count();
  close(out);
  waitpid(clock, nullptr, 0);
  if (answer.empty()) {
    std::fprintf(stderr, "the clock gave no measurement\n");
    return 1;
  }
  std::printf("running clock: %.2f %% of a core (all its threads), the X server %.2f %%, over 10 s\n",
              100 * std::stod(answer), 100 * server_used / elapsed);
  return 0;
}

// ---- A clock program

// Whether the screen's middle row shows drawn digits: at least two colours
// of 16 pixels or more each (the empty screen is one colour).
bool digits_show(Display* x) {
  Pixels row{XGetImage(x, DefaultRootWindow(x), 0, kHeight / 2, kWidth, 1, AllPlanes, ZPixmap)};
  if (row.image == nullptr) return false;
  std::vector<std::uint32_t> colours(kWidth);
  for (int i = 0; i < kWidth; ++i) colours[i] = row.at(i, 0);
  std::sort(colours.begin(), colours.end());
  int plentiful = 0;
  for (std::size_t i = 0; i < colours.size();) {
    std::size_t j = i;
    while (j < colours.size() && colours[j] == colours[i]) ++j;
    if (j - i >= 16) ++plentiful;
    i = j;
  }
  return plentiful >= 2;
}

// The resident memory of a process in MiB, from /proc.
double resident_mib(pid_t pid) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024;
  }
  return -1;
}

pid_t spawn(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

int measure_program(bool zemarot, int runs, pid_t server, const std::vector<std::string>& command) {
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  std::function<bool()> shown = [x] { return digits_show(x); };
  if (zemarot) {
    const auto [colon_x, colon_y] = colon_pixel();
    shown = [x, colon_x, colon_y] { return lit_at(x, colon_x, colon_y); };
  }
  if (shown()) {
    std::fprintf(stderr, "the screen shows a clock before the program starts\n");
    return 1;
  }
  std::vector<double> first_ms;
  for (int run = 0; run <= runs; ++run) {
    std::this_thread::sleep_for(500ms);  // the last program's window is gone
    const Clock::time_point exec = Clock::now();
    const pid_t pid = spawn(command);
    if (pid == 0) {
      std::fprintf(stderr, "cannot start %s\n", command[0].c_str());
      return 1;
    }
    std::optional<double> first;
    while (!first && Clock::now() - exec < 20s) {
      if (shown()) first = std::chrono::duration<double, std::milli>(Clock::now() - exec).count();
      std::this_thread::sleep_for(1ms);
    }
    if (!first) {
      stop(pid);
      std::fprintf(stderr, "%s showed no clock in 20 s\n", command[0].c_str());
      return 1;
    }
    if (run < runs) {
      stop(pid);
      std::printf("run %d: first clock frame on the screen %.1f ms after exec\n", run + 1, *first);
      first_ms.push_back(*first);
      continue;
    }
    // The last run goes on: memory at 10 s, CPU time from 3 s to 13 s.
    std::this_thread::sleep_until(exec + 3s);
    const double cpu_from = process_cpu_seconds(pid), server_from = process_cpu_seconds(server);
    const Clock::time_point from = Clock::now();
    std::this_thread::sleep_until(exec + 10s);
    const double resident = resident_mib(pid);
    std::this_thread::sleep_until(exec + 13s);
    const double elapsed = std::chrono::duration<double>(Clock::now() - from).count();
    const double cpu = (process_cpu_seconds(pid) - cpu_from) / elapsed;
    const double server_cpu = (process_cpu_seconds(server) - server_from) / elapsed;
    stop(pid);
    std::printf("%s: first clock frame on the screen %.1f ms after exec (median of %d); resident memory after 10 s "
                "%.1f MiB; CPU %.2f %% of a core (all its threads), the X server %.2f %%, over 10 s\n",
                command[0].c_str(), median(first_ms), runs, resident, 100 * cpu, 100 * server_cpu);
  }
  XCloseDisplay(x);
  return 0;
}

}  // namespace
}  // namespace quorvella

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--clock") {
    return quorvella::run_clock(argc >= 3 ? std::atoi(argv[2]) : 0);
  }
  if (argc >= 2 && std::string_view(argv[1]) == "--program") {
    if (argc < 7 || std::string_view(argv[5]) != "--") {
      std::fprintf(stderr, "usage: quorvella_clock_run --program zemarot|digits runs server-pid -- command...\n");
      return 2;
    }
    return quorvella::measure_program(std::string_view(argv[2]) == "zemarot", std::max(1, std::atoi(argv[3])),
                                      std::atoi(argv[4]), std::vector<std::string>(argv + 6, argv + argc));
  }
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
  return quorvella::launch(self, argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5);
}
