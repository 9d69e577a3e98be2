// A private virtual X display for a process and its children (Xvfb, one
// screen of 1920 x 1080 x 24), so that tests and benchmarks that move the
// pointer, cover the screen or read it back cannot disturb each other.
// Include it after every other header, and undefine Status after the last X
// header: the X headers define clashing macros.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <X11/Xlib.h>

extern char** environ;

namespace quorvella::window::testing {

constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

// An Xvfb of our own, named by DISPLAY for this process and its children,
// with a connection for the test. Ends with the object (in the process that
// made it).
class PrivateDisplay {
 public:
  // `extra` goes to Xvfb: {"-extension", "GLX"} makes a display without OpenGL.
  explicit PrivateDisplay(const std::vector<std::string>& extra = {}) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
    std::vector<const char*> argv = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
                                     "tcp"};
    for (const std::string& argument : extra) argv.push_back(argument.c_str());
    argv.push_back(nullptr);
    const int spawned =
        posix_spawnp(&server_, "Xvfb", &actions, nullptr, const_cast<char**>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) {
      server_ = 0;
      close(fds[0]);
      return;
    }
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (poll(&ready, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) return;
    name_ = ":" + number;
    setenv("DISPLAY", name_.c_str(), 1);
    x_ = XOpenDisplay(name_.c_str());
  }

  ~PrivateDisplay() {
    if (getpid() != owner_) return;
    if (x_ != nullptr) XCloseDisplay(x_);
    if (server_ > 0) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }

  PrivateDisplay(const PrivateDisplay&) = delete;
  PrivateDisplay& operator=(const PrivateDisplay&) = delete;

  Display* x() const { return x_; }
  bool ok() const { return x_ != nullptr; }
  // The server's process.
  pid_t server() const { return server_; }

 private:
  pid_t owner_ = getpid();
  pid_t server_ = 0;
  std::string name_;
  Display* x_ = nullptr;
};

}  // namespace quorvella::window::testing
