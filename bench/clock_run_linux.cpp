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
//   quorvella_clock_run --compare runs server-pid [--style-bench path] -- clock... -- digits...
//
// Two clock programs on the display that DISPLAY names (its X server's
// process given), one after the other: the screensaver (its command line
// first) and another digital clock. For each run the time from exec to the
// first clock frame on the screen (the screensaver: the built-in face's
// colon lit; the other: the screen's middle row crossing drawn digits, two
// colours or more over a plain ground), the runs started at phases of the
// wall clock's second spread evenly over it. For the screensaver also the time to
// its full-size layers, two ways: the renderer's info line "Full size
// background ready" on its standard error stream (read with QUORVELLA_LOG set
// for that target), and the last change of the pixels around the colon
// (the preview layers, drawn at a third of the size and scaled, show soft
// edges), polled every millisecond until they kept their look for a second
// after the log line. Then, in a last run of each, the resident and
// anonymous memory 10 s after exec and the CPU time it (all its threads, and
// each thread) and the X server used from 3 s to 13 s after exec, per
// second. With a benchmark program, its benchmarks named StyleChange (those
// whose names hold Librsvg being librsvg alone drawing the same). Prints each
// figure with its ratio to the other clock's (the times to the full-size
// layers against its first digits; the style change against librsvg's
// layers and glyph frames). bench/compare-clocks runs it.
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
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app.h"
#include "base/result.h"
#include "builtin_face.h"
#include "metadata/parser.h"
#include "platform/log/log.h"
#include "platform/memory/memory.h"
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

// The CPU seconds of a process (all its threads) or thread, from its stat file in /proc.
double stat_cpu_seconds(const std::string& path) {
  std::ifstream stat(path);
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

double process_cpu_seconds(pid_t pid) { return stat_cpu_seconds(fmt::format("/proc/{}/stat", pid)); }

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

// ---- Two clock programs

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

// The pixels of a square of the screen, row by row; empty when unreadable.
std::vector<std::uint32_t> screen_square(Display* x, int cx, int cy, int half) {
  Pixels square{XGetImage(x, DefaultRootWindow(x), cx - half, cy - half, 2 * half, 2 * half, AllPlanes, ZPixmap)};
  if (square.image == nullptr) return {};
  std::vector<std::uint32_t> pixels;
  pixels.reserve(std::size_t(4 * half * half));
  for (int y = 0; y < 2 * half; ++y) {
    for (int i = 0; i < 2 * half; ++i) pixels.push_back(square.at(i, y));
  }
  return pixels;
}

// A figure of /proc/<pid>/status in MiB ("VmRSS", "RssAnon"), or -1.
double status_mib(pid_t pid, std::string_view field) {
  std::ifstream status(fmt::format("/proc/{}/status", pid));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::stod(line.substr(field.size() + 1)) / 1024;
    }
  }
  return -1;
}

// The CPU seconds of each thread of a process, by thread id, with its name.
struct ThreadTime {
  std::string name;
  double seconds = 0;
};
std::map<pid_t, ThreadTime> thread_times(pid_t pid) {
  std::map<pid_t, ThreadTime> threads;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), failed)) {
    const pid_t tid = std::atoi(entry.path().filename().c_str());
    std::ifstream comm(entry.path() / "comm");
    std::string name;
    std::getline(comm, name);
    threads[tid] = {name, stat_cpu_seconds(entry.path() / "stat")};
  }
  return threads;
}

// A program started with its standard input and output on /dev/null; its
// standard error stream through `err` when given, else the launcher's.
pid_t spawn(const std::vector<std::string>& command, int* err) {
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  int fds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (err != nullptr && pipe(fds) == 0) {
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
  }
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  if (fds[1] >= 0) close(fds[1]);
  if (err != nullptr) *err = fds[0];
  return pid;
}

void stop(pid_t pid) {
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// The clock's log, read on a thread of its own until the clock ends: the
// instant of the first line that holds `marker`. Other lines than info lines
// go on to the launcher's standard error stream.
class LogWatch {
 public:
  LogWatch(int fd, std::string marker) : fd_(fd), marker_(std::move(marker)), reader_([this] { read(); }) {}
  ~LogWatch() {
    reader_.join();
    close(fd_);
  }
  std::optional<Clock::time_point> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void read() {
    std::string line;
    char c = 0;
    while (::read(fd_, &c, 1) == 1) {
      if (c != '\n') {
        line += c;
        continue;
      }
      std::lock_guard lock(mutex_);
      if (!seen_ && line.find(marker_) != std::string::npos) seen_ = Clock::now();
      if (line.find(" INFO ") == std::string::npos) std::fprintf(stderr, "%s\n", line.c_str());
      line.clear();
    }
  }

  int fd_;
  std::string marker_;
  mutable std::mutex mutex_;
  std::optional<Clock::time_point> seen_;
  std::thread reader_;
};

// What was measured of one program.
struct Figures {
  std::string name;
  std::vector<double> first_ms;         // exec -> the first clock frame on the screen, per run
  std::vector<double> sharp_log_ms;     // exec -> the full-size background's log line, per run (zemarot)
  std::vector<double> sharp_screen_ms;  // exec -> the colon's pixels at their last look, per run (zemarot)
  double resident_mib = -1;             // the last run, 10 s after exec
  double anonymous_mib = -1;
  double cpu = -1;  // the last run, from 3 s to 13 s after exec: shares of a core
  double server_cpu = -1;
  std::vector<ThreadTime> threads;  // the same, per thread, in seconds
};

// The full-size layers, as the renderer logs their take-over (info, its own target).
constexpr std::string_view kFullSizeLine = "Full size background ready";
constexpr const char* kRendererLog = "error,quorvella_core::renderer::svg::renderer=info";

// Waits until the wall clock is `share` of the way into a second. A clock
// that shows its first digits at a tick of the wall clock's second (as
// xdaliclock does, the first tick after it is ready) is ready sooner than
// it shows them by up to a second, by the moment it starts; runs that
// started one after another at one phase would all see one such wait.
void wait_for_phase(double share) {
  using namespace std::chrono;
  const auto into = system_clock::now().time_since_epoch() % 1s;
  auto wanted = duration_cast<system_clock::duration>(duration<double>(share));
  if (wanted < into) wanted += 1s;
  std::this_thread::sleep_for(wanted - into);
}

Result<Figures> measure_program(Display* x, bool zemarot, int runs, pid_t server,
                                const std::vector<std::string>& command) {
  Figures figures;
  figures.name = std::filesystem::path(command.back()).filename().string();
  std::function<bool()> shown = [x] { return digits_show(x); };
  std::pair<int, int> colon{0, 0};
  if (zemarot) {
    colon = colon_pixel();
    shown = [x, colon] { return lit_at(x, colon.first, colon.second); };
    setenv("QUORVELLA_LOG", kRendererLog, 1);
    setenv("QUORVELLA_LOG_STYLE", "never", 1);
  }
  if (shown()) return fail("the screen shows a clock before {} starts", figures.name);
  for (int run = 0; run <= runs; ++run) {
    std::this_thread::sleep_for(500ms);  // the last program's window is gone
    wait_for_phase(double(run % runs) / runs);  // the runs start at phases spread over the second
    int err = -1;
    const Clock::time_point exec = Clock::now();
    const pid_t pid = spawn(command, zemarot ? &err : nullptr);
    if (pid == 0) return fail("cannot start {}", command[0]);
    std::optional<LogWatch> log;
    if (zemarot) log.emplace(err, std::string(kFullSizeLine));
    auto ms = [exec](Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - exec).count(); };
    std::optional<double> first;
    while (!first && Clock::now() - exec < 20s) {
      if (shown()) first = ms(Clock::now());
      std::this_thread::sleep_for(1ms);
    }
    if (!first) {
      stop(pid);
      return fail("{} showed no clock in 20 s", command[0]);
    }
    std::optional<double> logged;
    if (zemarot && run < runs) {
      // The colon's square until it has kept its look for a second after the
      // log line (or 10 s after exec): the instant of its last change. Not
      // in the last run, whose X server time counts.
      std::vector<std::uint32_t> last = screen_square(x, colon.first, colon.second, 40);
      Clock::time_point changed = Clock::now();
      for (;;) {
        const Clock::time_point now = Clock::now();
        const std::optional<Clock::time_point> line = log->seen();
        if (now - exec > 10s || (line && now - std::max(*line, changed) > 1s)) break;
        std::vector<std::uint32_t> square = screen_square(x, colon.first, colon.second, 40);
        if (square != last) {
          last = std::move(square);
          changed = now;
        }
        std::this_thread::sleep_for(1ms);
      }
      if (const std::optional<Clock::time_point> line = log->seen()) {
        logged = ms(*line);
        figures.sharp_log_ms.push_back(*logged);
      }
      figures.sharp_screen_ms.push_back(ms(changed));
    }
    if (run < runs) {
      stop(pid);
      log.reset();
      std::printf("%s run %d: first clock frame on the screen %.1f ms after exec", figures.name.c_str(), run + 1,
                  *first);
      if (zemarot) {
        std::printf("; full-size layers: logged %s, on the screen %.1f ms",
                    logged ? fmt::format("{:.1f} ms", *logged).c_str() : "never", figures.sharp_screen_ms.back());
      }
      std::printf("\n");
      std::fflush(stdout);
      figures.first_ms.push_back(*first);
      continue;
    }
    // The last run goes on: memory at 10 s, CPU time from 3 s to 13 s.
    std::this_thread::sleep_until(exec + 3s);
    const double cpu_from = process_cpu_seconds(pid), server_from = process_cpu_seconds(server);
    const std::map<pid_t, ThreadTime> threads_from = thread_times(pid);
    const Clock::time_point from = Clock::now();
    std::this_thread::sleep_until(exec + 10s);
    figures.resident_mib = status_mib(pid, "VmRSS");
    figures.anonymous_mib = status_mib(pid, "RssAnon");
    std::this_thread::sleep_until(exec + 13s);
    const double elapsed = std::chrono::duration<double>(Clock::now() - from).count();
    figures.cpu = (process_cpu_seconds(pid) - cpu_from) / elapsed;
    figures.server_cpu = (process_cpu_seconds(server) - server_from) / elapsed;
    for (const auto& [tid, now] : thread_times(pid)) {
      const auto before = threads_from.find(tid);
      const double used = now.seconds - (before != threads_from.end() ? before->second.seconds : 0);
      if (used > 0) figures.threads.push_back({now.name, used});
    }
    stop(pid);
  }
  unsetenv("QUORVELLA_LOG");
  unsetenv("QUORVELLA_LOG_STYLE");
  return figures;
}

// The benchmarks of a style change (names holding "StyleChange" or
// "DigitColourChange"; those that also hold "Librsvg" are librsvg alone
// drawing the same), by name, in ms.
std::vector<std::pair<std::string, double>> style_change_benchmarks(const std::string& bench) {
  std::vector<std::pair<std::string, double>> found;
  if (bench.empty() || access(bench.c_str(), X_OK) != 0) return found;
  const std::string command = fmt::format("'{}' --benchmark_filter='StyleChange|DigitColourChange' --benchmark_format=csv 2>/dev/null", bench);
  FILE* out = popen(command.c_str(), "r");
  if (out == nullptr) return found;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, out) != nullptr) {
    // "name",iterations,real_time,cpu_time,time_unit,...
    std::string line(buffer);
    if (!line.starts_with('"')) continue;
    const std::size_t quote = line.find('"', 1);
    if (quote == std::string::npos) continue;
    std::vector<std::string> fields;
    std::istringstream rest(line.substr(quote + 2));
    for (std::string field; std::getline(rest, field, ',');) fields.push_back(field);
    if (fields.size() < 4 || fields[1].empty()) continue;
    const std::string unit = fields[3];
    const double scale = unit == "ns" ? 1e-6 : unit == "us" ? 1e-3 : unit == "s" ? 1e3 : 1;
    found.emplace_back(line.substr(1, quote - 1), std::stod(fields[1]) * scale);
  }
  pclose(out);
  return found;
}

std::string ratio_text(double ours, double theirs) {
  return ours >= 0 && theirs > 0 ? fmt::format("{:.3f} x", ours / theirs) : std::string("-");
}

std::string ms_text(const std::vector<double>& values) {
  return values.empty() ? std::string("never") : fmt::format("{:.1f} ms", median(values));
}

void print_row(std::string_view figure, const std::string& ours, const std::string& theirs, const std::string& ratio,
               std::string_view goal) {
  std::printf("| %s | %s | %s | %s | %s |\n", std::string(figure).c_str(), ours.c_str(), theirs.c_str(),
              ratio.c_str(), std::string(goal).c_str());
}

int compare(int runs, pid_t server, const std::string& bench, const std::vector<std::string>& clock_command,
            const std::vector<std::string>& digits_command) {
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr) {
    std::fprintf(stderr, "no X display\n");
    return 1;
  }
  Result<Figures> clock = measure_program(x, true, runs, server, clock_command);
  if (!clock.ok()) {
    std::fprintf(stderr, "%s\n", clock.error().message.c_str());
    return 1;
  }
  Result<Figures> digits = measure_program(x, false, runs, server, digits_command);
  XCloseDisplay(x);
  if (!digits.ok()) {
    std::fprintf(stderr, "%s\n", digits.error().message.c_str());
    return 1;
  }
  for (const Figures& f : {*clock, *digits}) {
    std::printf("%s, last run: resident %.1f MiB, anonymous %.1f MiB after 10 s; CPU %.2f %% of a core, the X server "
                "%.2f %%, over 10 s; per thread:",
                f.name.c_str(), f.resident_mib, f.anonymous_mib, 100 * f.cpu, 100 * f.server_cpu);
    std::vector<ThreadTime> threads = f.threads;
    std::stable_sort(threads.begin(), threads.end(), [](const auto& a, const auto& b) { return a.seconds > b.seconds; });
    for (const ThreadTime& t : threads) std::printf(" %s %.0f ms,", t.name.c_str(), 1000 * t.seconds);
    std::printf(" the others none\n");
  }

  const std::vector<std::pair<std::string, double>> style = style_change_benchmarks(bench);
  if (!style.empty()) {
    std::printf("style-change benchmarks:");
    for (const auto& [name, ms] : style) std::printf(" %s %.2f ms;", name.c_str(), ms);
    std::printf("\n");
  }

  const Figures& ours = *clock;
  const Figures& theirs = *digits;
  const double digits_ms = median(theirs.first_ms);
  std::printf("\n| figure | %s | %s | ratio | goal |\n|---|---|---|---|---|\n", ours.name.c_str(),
              theirs.name.c_str());
  print_row("CPU of the running clock, seconds shown, all threads, over 10 s", fmt::format("{:.2f} %", 100 * ours.cpu),
            fmt::format("{:.2f} %", 100 * theirs.cpu), ratio_text(ours.cpu, theirs.cpu), "at most 0.025 x");
  print_row(fmt::format("exec -> first clock frame on screen (median of {})", runs), ms_text(ours.first_ms),
            ms_text(theirs.first_ms), ratio_text(median(ours.first_ms), digits_ms), "at most 0.3 x");
  print_row("exec -> full-size layers on screen: the renderer's log line", ms_text(ours.sharp_log_ms),
            ms_text(theirs.first_ms) + " (first digits)",
            ours.sharp_log_ms.empty() ? std::string("-") : ratio_text(median(ours.sharp_log_ms), digits_ms),
            "at most 0.5 x");
  print_row("exec -> full-size layers on screen: the colon's pixels settled", ms_text(ours.sharp_screen_ms),
            ms_text(theirs.first_ms) + " (first digits)", ratio_text(median(ours.sharp_screen_ms), digits_ms),
            "at most 0.5 x");
  // The figure is the digit colour change against librsvg drawing the same layers and glyph frames;
  // failing those, any style change against any librsvg one.
  const auto is_reference = [](const auto& b) { return b.first.find("Librsvg") != std::string::npos; };
  const auto named = [&](std::string_view name) {
    return std::find_if(style.begin(), style.end(), [&](const auto& b) { return b.first.starts_with(name); });
  };
  auto reference = named("BM_DigitColourChangeByLibrsvg");
  if (reference == style.end()) reference = named("BM_StyleChangeLayersAndGlyphsByLibrsvg");
  if (reference == style.end()) reference = std::find_if(style.begin(), style.end(), is_reference);
  auto job = named("BM_DigitColourChange/");
  if (job == style.end()) job = std::find_if_not(style.begin(), style.end(), is_reference);
  const auto style_row = [&](auto job, std::string_view goal) {
    print_row(fmt::format("style change, job start -> the frame that shows it ({})", job->first),
              fmt::format("{:.2f} ms", job->second),
              reference != style.end() ? fmt::format("{:.2f} ms ({})", reference->second, reference->first)
                                       : std::string("not measured"),
              reference != style.end() ? ratio_text(job->second, reference->second) : std::string("-"),
              goal);
  };
  if (job == style.end()) {
    print_row("style change, job start -> the frame that shows it", "not measured", "-", "-", "at most 1.3 x librsvg");
  } else {
    style_row(job, "at most 1.3 x librsvg");
  }
  // The same change to a look whose digits were never drawn: every glyph
  // frame is drawn anew, where the goal's change finds them drawn before.
  if (auto new_look = named("BM_DigitColourChangeToANewLook/"); new_look != style.end()) {
    style_row(new_look, "- (no drawn digits to take over)");
  }
  print_row("resident memory after 10 s", fmt::format("{:.1f} MiB", ours.resident_mib),
            fmt::format("{:.1f} MiB", theirs.resident_mib), ratio_text(ours.resident_mib, theirs.resident_mib),
            "at most 0.9 x");
  print_row("anonymous memory after 10 s (RssAnon)", fmt::format("{:.1f} MiB", ours.anonymous_mib),
            fmt::format("{:.1f} MiB", theirs.anonymous_mib), ratio_text(ours.anonymous_mib, theirs.anonymous_mib),
            "at most 57 MiB");
  return 0;
}

}  // namespace
}  // namespace quorvella

int main(int argc, char** argv) {
  if (argc >= 2 && std::string_view(argv[1]) == "--clock") {
    quorvella::memory::fix_heap_thresholds();  // as the program does
    return quorvella::run_clock(argc >= 3 ? std::atoi(argv[2]) : 0);
  }
  if (argc >= 2 && std::string_view(argv[1]) == "--compare") {
    // --compare runs server-pid [--style-bench path] -- clock command... -- digits command...
    std::vector<std::string> args(argv + 2, argv + argc);
    std::string bench;
    if (args.size() >= 4 && args[2] == "--style-bench") {
      bench = args[3];
      args.erase(args.begin() + 2, args.begin() + 4);
    }
    const auto split = std::find(args.begin() + std::min<std::ptrdiff_t>(3, std::ssize(args)), args.end(), "--");
    if (args.size() < 6 || args[2] != "--" || split == args.end() || split + 1 == args.end()) {
      std::fprintf(stderr,
                   "usage: quorvella_clock_run --compare runs server-pid [--style-bench path] -- clock command... -- "
                   "digits command...\n");
      return 2;
    }
    return quorvella::compare(std::max(1, std::atoi(args[0].c_str())), std::atoi(args[1].c_str()), bench,
                              std::vector<std::string>(args.begin() + 3, split),
                              std::vector<std::string>(split + 1, args.end()));
  }
  char self[4096] = {};
  if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
  return quorvella::launch(self, argc >= 2 ? std::max(1, std::atoi(argv[1])) : 5);
}
