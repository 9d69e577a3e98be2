// Timing of the named phases of a long step ("Startup", "Resume", "Resize").
// One timer belongs to one thread at a time.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace quorvella {

class PhaseTimer {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PhaseTimer(std::string name);

  // Logs "{name}: {label} took {time since the last phase}" at info on
  // quorvella_core::timing when that is enabled; starts the next phase either way.
  void phase(std::string_view label);
  // The same with the phase's own length, for a phase that ran beside
  // another one (on a worker, or before its line could be written).
  void phase(std::string_view label, Clock::duration took);
  // Logs "{name}: total {time since the start}" at info.
  void total() const;

 private:
  std::string name_;
  Clock::time_point start_;
  Clock::time_point last_;
};

}  // namespace quorvella
