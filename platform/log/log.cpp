/*
 * Routes log lines from per-target checks to one shared sink. Filter::parse turns directive text
 * into a default level plus target prefixes. configure builds a filter and a sink (a flushed file
 * or the standard error stream), swaps both into one process-wide State under its lock, and bumps
 * a generation counter. Target::enabled caches its resolved level tagged with that generation and
 * resolves it again only after a configure. write hands each line to the current sink, whose
 * LineFormatter lays it out with format_line and marks the level name as the colour range.
 */
#include "platform/log/log.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include <spdlog/details/log_msg.h>
#include <spdlog/formatter.h>
#include <spdlog/sinks/base_sink.h>

#include "platform/console/console.h"
#include "platform/env/env.h"
#include "platform/log/log_file.h"
#include "platform/log/stderr_sink.h"

namespace quorvella::log {
namespace {

// Indexed by the numeric Level value, so Off (0) maps to the empty string; names are padded to
// five characters so targets line up, and level_name trims the padding off again.
constexpr std::string_view kPaddedNames[] = {"", "ERROR", "WARN ", "INFO ", "DEBUG", "TRACE"};

// Compares lengths first, then letters with ASCII upper case folded to lower, so "INFO" and "Info"
// both give Info; any other word gives nullopt.
std::optional<Level> parse_level(std::string_view word) {
  static constexpr std::pair<std::string_view, Level> kWords[] = {
      {"off", Level::Off},     {"error", Level::Error}, {"warn", Level::Warn},
      {"info", Level::Info},   {"debug", Level::Debug}, {"trace", Level::Trace},
  };
  for (auto [name, level] : kWords) {
    if (word.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < word.size() && same; ++i) {
      char c = word[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      same = c == name[i];
    }
    if (same) return level;
  }
  return std::nullopt;
}

// Strips only spaces and tabs, not line breaks or other whitespace.
std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

spdlog::level::level_enum to_spdlog(Level level) {
  switch (level) {
    case Level::Error: return spdlog::level::err;
    case Level::Warn: return spdlog::level::warn;
    case Level::Info: return spdlog::level::info;
    case Level::Debug: return spdlog::level::debug;
    case Level::Trace: return spdlog::level::trace;
    case Level::Off: break;
  }
  return spdlog::level::off;
}

// Reverses to_spdlog, except that critical also becomes Error and any other spdlog level becomes
// Off.
Level from_spdlog(spdlog::level::level_enum level) {
  switch (level) {
    case spdlog::level::critical:
    case spdlog::level::err: return Level::Error;
    case spdlog::level::warn: return Level::Warn;
    case spdlog::level::info: return Level::Info;
    case spdlog::level::debug: return Level::Debug;
    case spdlog::level::trace: return Level::Trace;
    default: return Level::Off;
  }
}

// Our line format; the colour range covers the level name.
class LineFormatter final : public spdlog::formatter {
 public:
  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    Level level = from_spdlog(msg.level);
    std::string_view target(msg.logger_name.data(), msg.logger_name.size());
    std::string_view message(msg.payload.data(), msg.payload.size());
    std::string line = format_line(msg.time, level, target, message);
    // The timestamp holds no blanks, so the first blank ends "[time" and the level starts just
    // after it: with the 24-character time that offset is 26, and for Warn the range is [26, 30),
    // covering "WARN" but not its padding.
    size_t level_at = line.find(' ') + 1;
    msg.color_range_start = level_at;
    msg.color_range_end = level_at + level_name(level).size();
    dest.append(line.data(), line.data() + line.size());
    dest.push_back('\n');
  }
  std::unique_ptr<spdlog::formatter> clone() const override { return std::make_unique<LineFormatter>(); }
};

// Writes whole lines to an open file and flushes each, so a crash loses nothing.
class FileSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit FileSink(UniqueFile file) : file_(std::move(file)) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t line;
    // configure gives this sink a LineFormatter before installing it; base_sink holds its mutex
    // around this call, so lines from several threads do not interleave.
    formatter_->format(msg, line);
    std::fwrite(line.data(), 1, line.size(), file_.get());
    // Flushing after each line lets another reader see it at once, as the tests do while the file
    // is still open.
    std::fflush(file_.get());
  }
  void flush_() override { std::fflush(file_.get()); }

 private:
  UniqueFile file_;
};

// Shared by configure, Target::enabled and write; mutex guards filter and sink, while generation
// is read without it. Generation starts at 1, so a Target's initial cache of 0 never matches.
struct State {
  std::shared_mutex mutex;
  Filter filter;
  std::shared_ptr<spdlog::sinks::sink> sink;
  // Bumped by each configure(); Target caches hold the generation they were made in.
  std::atomic<std::uint64_t> generation{1};
};

State& state() {
  static State* instance = new State();  // never destroyed: logging may outlive static destructors
  return *instance;
}

std::shared_ptr<spdlog::sinks::sink> make_stderr_sink(ColorMode mode) {
  std::shared_ptr<spdlog::sinks::sink> sink = detail::stderr_sink(mode);
  sink->set_formatter(std::make_unique<LineFormatter>());
  // The sink passes every level; all filtering happens in Target::enabled, before any message is
  // formatted.
  sink->set_level(spdlog::level::trace);
  return sink;
}

// Exact, case-sensitive match; a missing value, "auto" or any other text gives Auto.
ColorMode parse_color_mode(const std::optional<std::string>& style) {
  if (!style) return ColorMode::Auto;
  if (*style == "always") return ColorMode::Always;
  if (*style == "never") return ColorMode::Never;
  return ColorMode::Auto;
}

}  // namespace

std::string_view level_name(Level level) { return trim(kPaddedNames[static_cast<int>(level)]); }

// Each comma-separated piece is trimmed and skipped if empty. A bare level word sets the default,
// and the last one wins. Any other bare word becomes a target at Trace. name=level needs a
// non-empty name and a known level, or it goes to rejected. Example: " debug , quorvella_windows =
// error " gives default Debug and one directive quorvella_windows at Error.
Filter Filter::parse(std::string_view text, std::vector<std::string>* rejected) {
  Filter filter;
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view directive = trim(text.substr(0, comma));
    // With no comma, substr(0, npos) above has already taken the rest, so the text empties and the
    // loop ends.
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (directive.empty()) continue;

    size_t equals = directive.find('=');
    if (equals == std::string_view::npos) {
      if (auto level = parse_level(directive)) {
        filter.default_level_ = *level;
      } else {
        filter.directives_.emplace_back(std::string(directive), Level::Trace);
      }
      continue;
    }
    std::string_view name = trim(directive.substr(0, equals));
    auto level = parse_level(trim(directive.substr(equals + 1)));
    if (name.empty() || !level) {
      if (rejected) rejected->emplace_back(directive);
      continue;
    }
    filter.directives_.emplace_back(std::string(name), *level);
  }
  return filter;
}

// Starts from the default and keeps the longest covering name; because of >=, a later directive of
// equal length replaces an earlier one. Otherwise order does not matter: for quorvella_core::view,
// "quorvella_core::view=off" beats "quorvella_core=info" whichever comes first.
Level Filter::level_for(std::string_view target) const {
  Level level = default_level_;
  size_t best = 0;
  bool found = false;
  for (const auto& [name, directive_level] : directives_) {
    // A name covers a target only as a prefix that ends at the target's end or at a "::", so
    // "quorvella_core" covers "quorvella_core::view" but not "quorvella_core_x".
    bool covers = target.size() >= name.size() && target.substr(0, name.size()) == name &&
                  (target.size() == name.size() || target.substr(name.size(), 2) == "::");
    if (covers && (!found || name.size() >= best)) {
      level = directive_level;
      best = name.size();
      found = true;
    }
  }
  return level;
}

Settings Settings::from_environment() {
  return Settings{env::get("QUORVELLA_LOG"), env::get("QUORVELLA_LOG_STYLE"), env::get("QUORVELLA_LOG_FILE")};
}

void configure(const Settings& settings) {
  // Without a filter setting the default Filter applies, which passes errors only; no rejected
  // list is passed, so invalid directives are dropped silently.
  Filter filter = settings.filter ? Filter::parse(*settings.filter) : Filter();
  std::shared_ptr<spdlog::sinks::sink> sink;
  // The file and its sink are built before the lock is taken, so opening the file and reporting a
  // failure never block loggers.
  if (settings.file) {
    auto file = open_log_file(*settings.file);
    if (file.ok()) {
      sink = std::make_shared<FileSink>(std::move(file).value());
      sink->set_formatter(std::make_unique<LineFormatter>());
      sink->set_level(spdlog::level::trace);
    } else {
      console::write_error(fmt::format("Cannot open log file {}: {}\n", *settings.file, file.error().message));
    }
  }
  // Reached when no file is set or when the file failed to open.
  if (!sink) sink = make_stderr_sink(parse_color_mode(settings.style));

  State& s = state();
  std::unique_lock lock(s.mutex);
  s.filter = std::move(filter);
  s.sink = std::move(sink);
  // Bumped under the lock after the new filter is in place, so a Target that sees the new
  // generation and then resolves again under the shared lock reads the new filter.
  s.generation.fetch_add(1);
}

std::string format_time(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  // Both steps floor, so sub-millisecond parts are cut, not rounded: 999999 µs after midnight
  // gives .999.
  auto ms = floor<milliseconds>(time);
  auto day = floor<days>(ms);
  year_month_day date{day};
  hh_mm_ss clock{ms - day};
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(date.year()),
                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                     clock.hours().count(), clock.minutes().count(), clock.seconds().count(),
                     clock.subseconds().count());
}

std::string format_line(std::chrono::system_clock::time_point time, Level level, std::string_view target,
                        std::string_view message) {
  std::string line = fmt::format("[{} {} {}] ", format_time(time), kPaddedNames[static_cast<int>(level)], target);
  line.reserve(line.size() + message.size());
  // A line break in the message is followed by four blanks: "a\nb" becomes "a\n    b".
  for (char c : message) {
    line.push_back(c);
    if (c == '\n') line.append("    ");
  }
  return line;
}

bool Target::enabled(Level level) const {
  State& s = state();
  // The cache keeps the generation above its low 8 bits and the level in them; generation 3 with
  // Info (3) is stored as 0x303.
  std::uint64_t generation = s.generation.load(std::memory_order_acquire);
  std::uint64_t cached = cache_.load(std::memory_order_relaxed);
  if ((cached >> 8) != generation) {
    // On a miss the generation is read again under the shared lock, because configure changes
    // filter and generation together under the exclusive lock, so the stored pair matches.
    std::shared_lock lock(s.mutex);
    generation = s.generation.load(std::memory_order_acquire);
    cached = (generation << 8) | static_cast<std::uint64_t>(s.filter.level_for(name_));
    cache_.store(cached, std::memory_order_relaxed);
  }
  // Off is never enabled, and a resolved level of Off (0) disables every real level, since all of
  // them are above it.
  return level != Level::Off && static_cast<std::uint8_t>(level) <= (cached & 0xff);
}

void write(const Target& target, Level level, std::string_view message) {
  State& s = state();
  std::shared_ptr<spdlog::sinks::sink> sink;
  {
    std::shared_lock lock(s.mutex);
    // Before any configure, the first write installs a stderr sink with automatic colour. The
    // shared lock is dropped before the exclusive one is taken, so the null check is repeated in
    // case another thread installed a sink in between.
    if (!s.sink) {
      lock.unlock();
      std::unique_lock write_lock(s.mutex);
      if (!s.sink) s.sink = make_stderr_sink(ColorMode::Auto);
      sink = s.sink;
    } else {
      sink = s.sink;
    }
  }
  spdlog::details::log_msg msg(spdlog::string_view_t(target.name().data(), target.name().size()),
                               to_spdlog(level), spdlog::string_view_t(message.data(), message.size()));
  // The sink runs outside the State lock on its own shared_ptr copy, so a concurrent configure can
  // replace the sink without freeing it in the middle of a write.
  sink->log(msg);
}

}  // namespace quorvella::log
