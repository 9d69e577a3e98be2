/*
 * Checks what PhaseTimer writes to stderr: one info line per phase and one for the total when its
 * target is enabled at info, and nothing under the default log settings.
 */
#include "timing.h"

#include <regex>

#include <gtest/gtest.h>

#include "platform/log/log.h"

namespace quorvella {
namespace {

TEST(PhaseTimer, LogsPhasesAndTotalAtInfo) {
  log::configure(log::Settings{.filter = "quorvella_core::timing=info", .style = "never"});
  testing::internal::CaptureStderr();
  PhaseTimer timer("Startup");
  timer.phase("Parse metadata");
  timer.phase("GPU");
  timer.total();
  std::string err = testing::internal::GetCapturedStderr();
  // Restores the default settings so that later tests do not inherit this filter.
  log::configure(log::Settings{});

  std::regex lines(
      R"(\[[^\]]* INFO  quorvella_core::timing\] Startup: Parse metadata took [0-9.]+(ns|µs|ms|s)\n)"
      R"(\[[^\]]* INFO  quorvella_core::timing\] Startup: GPU took [0-9.]+(ns|µs|ms|s)\n)"
      R"(\[[^\]]* INFO  quorvella_core::timing\] Startup: total [0-9.]+(ns|µs|ms|s)\n)");
  EXPECT_TRUE(std::regex_match(err, lines)) << err;
}

TEST(PhaseTimer, SilentWithoutInfo) {
  // The test expects the default settings not to show info lines for this target.
  log::configure(log::Settings{});
  testing::internal::CaptureStderr();
  PhaseTimer timer("Resize");
  timer.phase("Layers");
  timer.total();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace quorvella
