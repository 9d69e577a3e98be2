/*
 * Tests the portable parts of the logger. Line layout and timestamps are checked against a fixed
 * clock value. Filter resolution is checked as a table of filter text, target and expected level.
 * A fixture resets the logger after each output test, since configure changes process-wide state.
 */
#include "platform/log/log.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/log/log_file.h"

namespace quorvella::log {
namespace {

using std::chrono::milliseconds;
using std::chrono::sys_days;

std::chrono::system_clock::time_point fixed_time() {
  using namespace std::chrono;
  // A fixed instant with 7 ms, so the three-digit millisecond padding shows as ".007".
  return sys_days{year{2026} / December / 16} + hours{6} + minutes{21} + seconds{26} + milliseconds{7};
}

TEST(LogLine, Format) {
  struct Case {
    Level level;
    const char* message;
    const char* line;
  };
  const Case cases[] = {
      {Level::Error, "boom", "[2026-12-16T06:21:26.007Z ERROR quorvella_core::view] boom"},
      {Level::Warn, "w", "[2026-12-16T06:21:26.007Z WARN  quorvella_core::view] w"},
      {Level::Info, "i", "[2026-12-16T06:21:26.007Z INFO  quorvella_core::view] i"},
      {Level::Debug, "", "[2026-12-16T06:21:26.007Z DEBUG quorvella_core::view] "},
      {Level::Trace, "a\nb\nc", "[2026-12-16T06:21:26.007Z TRACE quorvella_core::view] a\n    b\n    c"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_line(fixed_time(), c.level, "quorvella_core::view", c.message), c.line);
  }
}

TEST(LogLine, TimeIsUtcWithMilliseconds) {
  using namespace std::chrono;
  // Microseconds are floored to .999, not rounded up to the next second.
  EXPECT_EQ(format_time(sys_days{year{1999} / January / 1} + microseconds{999'999}), "1999-01-01T00:00:00.999Z");
  EXPECT_EQ(format_time(sys_days{year{2024} / February / 29} + hours{23} + minutes{59} + seconds{59}),
            "2024-02-29T23:59:59.000Z");
}

TEST(LogFilter, Levels) {
  struct Case {
    const char* filter;
    const char* target;
    Level level;
  };
  const Case cases[] = {
      {"", "quorvella_core::view", Level::Error},
      {"info", "quorvella_core::view", Level::Info},
      {"INFO", "anything", Level::Info},
      {"quorvella_core=debug", "quorvella_core::view", Level::Debug},
      {"quorvella_core=debug", "quorvella_core", Level::Debug},
      {"quorvella_core=debug", "quorvella_core_x", Level::Error},
      {"quorvella_core=debug", "quorvella_windows", Level::Error},
      {"warn,quorvella_core::renderer=trace", "quorvella_core::renderer::svg::renderer", Level::Trace},
      {"warn,quorvella_core::renderer=trace", "quorvella_core::view", Level::Warn},
      {"quorvella_core=info,quorvella_core::view=off", "quorvella_core::view", Level::Off},
      {"quorvella_core::view=off,quorvella_core=info", "quorvella_core::view", Level::Off},
      {"quorvella_core::view=off,quorvella_core=info", "quorvella_core::timing", Level::Info},
      {"quorvella_core", "quorvella_core::timing", Level::Trace},
      {" debug , quorvella_windows = error ", "quorvella_windows", Level::Error},
      {"quorvella_core=loud", "quorvella_core", Level::Error},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Filter::parse(c.filter).level_for(c.target), c.level) << c.filter << " / " << c.target;
  }
  std::vector<std::string> rejected;
  (void)Filter::parse("quorvella_core=loud,=info,info", &rejected);
  // "info" is valid and sets the default; "=info" is rejected for its empty name.
  EXPECT_EQ(rejected, (std::vector<std::string>{"quorvella_core=loud", "=info"}));
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LogOutput : public testing::Test {
 protected:
  void TearDown() override { configure(Settings{}); }
  std::filesystem::path temp_path(const char* name) {
    return std::filesystem::path(testing::TempDir()) / name;
  }
};

// The Targets are static and keep their cache across configure calls; each call bumps the
// generation, so the next enabled() resolves the level again.
TEST_F(LogOutput, TargetsFollowTheInstalledFilter) {
  static const Target view{"quorvella_core::view"};
  static const Target timing{"quorvella_core::timing"};
  configure(Settings{});
  EXPECT_TRUE(view.enabled(Level::Error));
  EXPECT_FALSE(view.enabled(Level::Warn));

  configure(Settings{.filter = "warn,quorvella_core::timing=info"});
  EXPECT_TRUE(view.enabled(Level::Warn));
  EXPECT_FALSE(view.enabled(Level::Info));
  EXPECT_TRUE(timing.enabled(Level::Info));
  EXPECT_FALSE(timing.enabled(Level::Debug));
  EXPECT_FALSE(timing.enabled(Level::Off));
}

TEST_F(LogOutput, DisabledLevelsFormatNothing) {
  static const Target target{"quorvella_core::view"};
  configure(Settings{});
  int formatted = 0;
  auto counted = [&] { return ++formatted; };
  // The macro checks enabled() first, so the argument expression is never evaluated at a disabled
  // level.
  LOG_DEBUG(target, "{}", counted());
  EXPECT_EQ(formatted, 0);
}

TEST_F(LogOutput, FileReceivesAllLines) {
  static const Target target{"quorvella_windows"};
  auto path = temp_path("quorvella-log-test.log");
  // The old content must vanish, because the file is opened with truncation.
  std::ofstream(path) << "old content that must go\n";
  configure(Settings{.filter = "info", .file = path.string()});
  LOG_INFO(target, "first\nsecond");
  LOG_DEBUG(target, "hidden");
  // Readable without closing the file, since FileSink flushes every line.
  std::string text = read_file(path);
  EXPECT_NE(text.find(" INFO  quorvella_windows] first\n    second\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("old content"), std::string::npos);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
  EXPECT_EQ(text.front(), '[');
}

TEST_F(LogOutput, UnopenableFileFallsBackToStderr) {
  static const Target target{"quorvella_windows"};
  auto path = temp_path("no-such-folder/x.log");
  testing::internal::CaptureStderr();
  // With style never, the captured line carries no colour codes, so the plain match below holds.
  configure(Settings{.style = "never", .file = path.string()});
  LOG_ERROR(target, "still here");
  std::string err = testing::internal::GetCapturedStderr();
  // Opening the same path again gives the same system error text that configure printed.
  Result<UniqueFile> failed = open_log_file(path.string());
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(err.find("Cannot open log file " + path.string() + ": " + failed.error().message + "\n"), std::string::npos)
      << err;
  EXPECT_NE(err.find(" ERROR quorvella_windows] still here\n"), std::string::npos) << err;
}

}  // namespace
}  // namespace quorvella::log
