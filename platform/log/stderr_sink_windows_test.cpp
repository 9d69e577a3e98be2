/*
 * Configures each colour style in turn, logs one warning and checks the captured line; only
 * "always" wraps the level name in escape codes. The logger is reset at the end.
 */
#include <gtest/gtest.h>

#include "platform/log/log.h"

namespace quorvella::log {
namespace {

// Under ctest the stream is a pipe, no console: colours only when asked for.
TEST(StderrSink, ColorsOffAConsoleOnlyWhenAlways) {
  struct Case {
    const char* style;
    const char* line;
  };
  // The escape codes enclose only "WARN"; its padding blank comes after the reset.
  const Case cases[] = {
      {"never", " WARN  quorvella_platform::log] careful\n"},
      {"auto", " WARN  quorvella_platform::log] careful\n"},
      {"always", " \033[33m\033[1mWARN\033[m  quorvella_platform::log] careful\n"},
  };
  static const Target kLog{"quorvella_platform::log"};
  for (const Case& c : cases) {
    configure(Settings{.filter = "warn", .style = c.style});
    testing::internal::CaptureStderr();
    LOG_WARN(kLog, "careful");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("[")) << err;
    EXPECT_TRUE(err.ends_with(c.line)) << c.style << ": " << err;
  }
  // Restores the default logger for the tests that follow.
  configure(Settings{});
}

}  // namespace
}  // namespace quorvella::log
