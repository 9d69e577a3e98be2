#include "platform/clock/local_time.h"

#include <gtest/gtest.h>

namespace quorvella::clock {
namespace {

using namespace std::chrono;

// Whatever the machine's time zone: zones are whole minutes off UTC, and no
// zone changes its offset in the middle of January or of July.
TEST(LocalTime, FollowsTheWallClockInTheSystemsZone) {
  for (const sys_seconds day : {sys_days{2026y / January / 15}, sys_days{2026y / July / 15}}) {
    const sys_seconds instant = day + 10h + 20min + 30s;
    const LocalTime t = local_time(instant + 250ms);
    EXPECT_EQ(t.second, 30u);
    EXPECT_LT(t.hour, 24u);
    EXPECT_LT(t.minute, 60u);
    const LocalTime later = local_time(instant + 1h + 1min + 1s);
    EXPECT_EQ(later.hour, (t.hour + 1) % 24);
    EXPECT_EQ(later.minute, (t.minute + 1) % 60);
    EXPECT_EQ(later.second, 31u);
  }
}

}  // namespace
}  // namespace quorvella::clock
