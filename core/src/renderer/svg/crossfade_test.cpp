#include "renderer/svg/crossfade.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace quorvella {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// The share of the old frame over the fade, and when the fade is over.
TEST(Crossfade, OpacityAndEnd) {
  struct Case {
    nanoseconds elapsed;
    FadeTime duration;
    float opacity;
    bool over;
  };
  const Case cases[] = {
      {milliseconds(0), FadeTime(1000), 1, false},
      {milliseconds(500), FadeTime(1000), 0.5f, false},
      {milliseconds(999), FadeTime(1000), 0.001f, false},
      {milliseconds(1000), FadeTime(1000), 0, true},
      {milliseconds(5000), FadeTime(1000), 0, true},
      {milliseconds(150), FadeTime(300), 0.5f, false},
      {nanoseconds(999'999), FadeTime(1), 0.000001f, false},
      {milliseconds(0), FadeTime(0), 0, true},  // drawn once, then over
      {milliseconds(-5), FadeTime(1000), 1, false},
      {std::chrono::hours(1), FadeTime(UINT64_MAX), 1, false},  // no product out of range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{} ns of {} ms", c.elapsed.count(), c.duration.count()));
    EXPECT_NEAR(crossfade_opacity(c.elapsed, c.duration), c.opacity, 1e-6f);
    EXPECT_EQ(Crossfade{.duration = c.duration}.over(c.elapsed), c.over);
  }
}

}  // namespace
}  // namespace quorvella
