// Child processes, the console and the desktop for the Windows tests. Windows
// only; no <windows.h> here.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorvella {

// Runs the command line (UTF-8) and waits for the program to end: its exit
// code, or -1 (and a test failure) when it cannot start. With `error` (a
// HANDLE) the child inherits it as its standard error stream; `flags` are
// CreateProcessW's creation flags.
int run_and_wait(const std::string& command_line, void* error = nullptr, unsigned long flags = 0);

// Variables to set (a value) or to remove (none) in a child's environment.
using ChildEnvironment = std::map<std::string, std::optional<std::string>>;

// A program started as a child process with this process's environment
// changed by `env`, its standard error stream in a file. Killed when it
// still runs as this goes.
class ChildProcess {
 public:
  ChildProcess(const std::string& command_line, const ChildEnvironment& env, std::filesystem::path stderr_file);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return process_ != nullptr; }
  unsigned long id() const { return id_; }
  // The exit code once it has ended within `patience`, or none while it runs.
  std::optional<int> ended_within(std::chrono::milliseconds patience);
  // The exit code, or -1 when it did not end in time (it is then killed).
  int wait(std::chrono::seconds patience = std::chrono::seconds(30));
  // What it wrote to its standard error stream so far.
  std::string errors() const;

 private:
  void* process_ = nullptr;
  unsigned long id_ = 0;
  std::filesystem::path stderr_file_;
  std::optional<int> code_;
};

// This process, under a console of its own for as long as this lives; the
// standard handles it had come back afterwards.
class OwnConsole {
 public:
  OwnConsole();
  ~OwnConsole();
  OwnConsole(const OwnConsole&) = delete;
  OwnConsole& operator=(const OwnConsole&) = delete;

  bool ready() const;
  // The screen's first rows, each without the blanks at its end.
  std::vector<std::string> rows(int count) const;

 private:
  void* input_;
  void* output_;
  void* error_;
  bool made_ = false;
  void* screen_;
};

// The desktop's pixels in the rectangle as 0xRRGGBB words, rows from the top;
// empty when they cannot be read.
std::vector<std::uint32_t> screen_pixels(int left, int top, int width, int height);
// The desktop's size.
std::pair<int, int> screen_size();

// Input as the system queues it for the window under the pointer or with the
// focus (SendInput).
void move_pointer(int x, int y);
void click();
void press_key(unsigned short virtual_key);

// The visible top-level windows of the process, in the system's order.
std::vector<std::uintptr_t> windows_of(unsigned long process);

}  // namespace quorvella
