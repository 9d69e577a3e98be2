// A program run as a child process, as a user starts it: its command line,
// this process's environment with some variables changed, standard input
// from /dev/null and its standard error stream in a file.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"

extern char** environ;

namespace quorvella {

// Variables to set (a value) or to remove (none).
using Environment = std::map<std::string, std::optional<std::string>>;

class Program {
 public:
  // command[0] is looked up on the PATH.
  Program(const std::vector<std::string>& command, const Environment& env, std::filesystem::path stderr_file)
      : stderr_file_(std::move(stderr_file)) {
    std::map<std::string, std::string> variables;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry = *e;
      auto equals = entry.find('=');
      variables[entry.substr(0, equals)] = equals == std::string::npos ? "" : entry.substr(equals + 1);
    }
    for (const auto& [name, value] : env) {
      if (value) {
        variables[name] = *value;
      } else {
        variables.erase(name);
      }
    }
    std::vector<std::string> entries;
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = command;
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, stderr_file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }

  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  // A program still running is killed.
  ~Program() { (void)wait(std::chrono::seconds(0)); }

  // The exit code once it has ended within `patience` (-1 for a signal), or
  // none while it still runs.
  std::optional<int> ended_within(std::chrono::milliseconds patience) {
    const auto give_up = std::chrono::steady_clock::now() + patience;
    while (pid_ > 0) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        break;
      }
      if (std::chrono::steady_clock::now() > give_up) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return code_;
  }

  // The exit code, or -1 when it did not end in time (it is then killed).
  int wait(std::chrono::seconds patience = std::chrono::seconds(30)) {
    if (std::optional<int> code = ended_within(patience)) return *code;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
    code_ = -1;
    return -1;
  }

  std::string errors() const { return read_file(stderr_file_); }
  // The process while it runs; -1 when it could not be started.
  pid_t pid() const { return pid_; }

 private:
  std::filesystem::path stderr_file_;
  pid_t pid_ = -1;
  int code_ = -1;
};

}  // namespace quorvella
