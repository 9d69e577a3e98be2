// The process's logger: levelled lines with a target (the module path of the
// call site), filtered per target, written to the standard error stream or to
// a log file.
//
// A module names its target once and logs through the macros, which format
// nothing when the level is disabled for that target:
//
//     static const log::Target kLog{"quorvella_core::settings"};
//     LOG_WARN(kLog, "{} needs {}", name, what);
//
// Every function here may be called from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace quorvella::log {

enum class Level : std::uint8_t { Off = 0, Error, Warn, Info, Debug, Trace };

// The level name in capitals ("ERROR", "WARN", ...); empty for Off.
std::string_view level_name(Level level);

// Which levels each target writes. A directive for a target covers the targets
// below it ("a::b" covers "a::b::c" but not "a::bc"); the longest one counts.
class Filter {
 public:
  // Errors only.
  Filter() = default;

  // Parses comma-separated directives: "info", "quorvella_core::view=debug",
  // "quorvella_core" (everything for that target), "off". Unknown level names
  // make a directive invalid; invalid directives are skipped and returned in
  // `rejected` when it is given.
  static Filter parse(std::string_view text, std::vector<std::string>* rejected = nullptr);

  Level level_for(std::string_view target) const;

 private:
  Level default_level_ = Level::Error;
  std::vector<std::pair<std::string, Level>> directives_;
};

enum class ColorMode { Auto, Always, Never };

// How the process logs; read from QUORVELLA_LOG (the filter),
// QUORVELLA_LOG_STYLE ("auto", "always", "never") and QUORVELLA_LOG_FILE.
struct Settings {
  std::optional<std::string> filter = std::nullopt;
  std::optional<std::string> style = std::nullopt;
  std::optional<std::string> file = std::nullopt;

  static Settings from_environment();
};

// Installs the logger for the process. A log file that cannot be opened gives
// "Cannot open log file {}: {}" on the standard error stream, and logging
// stays there. May be called again (tests do); the last call holds.
void configure(const Settings& settings);

// One log line without its line break: "[time LEVEL target] message", with the
// level padded to five characters and continuation lines indented by four blanks.
std::string format_line(std::chrono::system_clock::time_point time, Level level,
                        std::string_view target, std::string_view message);

// The time in RFC 3339 form, UTC, milliseconds: "2026-12-16T06:21:26.123Z".
std::string format_time(std::chrono::system_clock::time_point time);

class Target {
 public:
  constexpr explicit Target(const char* name) : name_(name) {}
  Target(const Target&) = delete;
  Target& operator=(const Target&) = delete;

  std::string_view name() const { return name_; }
  bool enabled(Level level) const;

 private:
  const char* name_;
  // (configuration generation << 8) | level, recomputed when the filter changes.
  mutable std::atomic<std::uint64_t> cache_{0};
};

void write(const Target& target, Level level, std::string_view message);

}  // namespace quorvella::log

#define QV_LOG(target, level, ...)                                             \
  do {                                                                         \
    if ((target).enabled(level))                                               \
      ::quorvella::log::write((target), (level), ::fmt::format(__VA_ARGS__));  \
  } while (false)

#define LOG_ERROR(target, ...) QV_LOG(target, ::quorvella::log::Level::Error, __VA_ARGS__)
#define LOG_WARN(target, ...) QV_LOG(target, ::quorvella::log::Level::Warn, __VA_ARGS__)
#define LOG_INFO(target, ...) QV_LOG(target, ::quorvella::log::Level::Info, __VA_ARGS__)
#define LOG_DEBUG(target, ...) QV_LOG(target, ::quorvella::log::Level::Debug, __VA_ARGS__)
#define LOG_TRACE(target, ...) QV_LOG(target, ::quorvella::log::Level::Trace, __VA_ARGS__)
