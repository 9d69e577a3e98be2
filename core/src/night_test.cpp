/*
 * Table-driven checks of read_night_settings and night_target. The first test pairs option maps
 * with the expected struct and the exact warnings logged. Its cases cover defaults, out-of-range
 * and wrongly typed values, and case-sensitive mode words. The second test walks all 24 hours for
 * each case, expecting the night brightness at exactly the listed hours and 1 elsewhere.
 */
#include "night.h"

#include <gtest/gtest.h>

#include "tests/support/captured_log.h"

namespace quorvella {
namespace {

TEST(NightTest, ReadsTheFourSettingsWithTheirDefaultsAndLimits) {
  struct Case {
    OptionMap settings;
    NightSettings night;
    std::vector<std::string> warnings;
  };
  const NightSettings defaults;
  // Each expected NightSettings is given in field order: start hour, end hour, brightness, mode.
  const Case cases[] = {
      {{}, defaults, {}},
      {{{"nightmode", std::string("schedule")}, {"nightstart", 22}, {"nightend", 6}, {"nightbrightness", 45}},
       {22, 6, 0.45f, NightMode::Schedule},
       {}},
      {{{"nightmode", std::string("on")}}, {21, 7, 0.30f, NightMode::On}, {}},
      {{{"nightmode", std::string("Schedule")}}, defaults, {"Night mode Schedule is unknown, the clock does not dim"}},
      {{{"nightmode", std::string(" on")}}, defaults, {"Night mode  on is unknown, the clock does not dim"}},
      {{{"nightmode", true}}, defaults, {}},
      {{{"nightmode", std::int32_t{1}}}, defaults, {}},
      {{{"nightstart", 24}, {"nightend", -1}}, defaults, {}},
      {{{"nightstart", 0}, {"nightend", 23}}, {0, 23, 0.30f, NightMode::Off}, {}},
      {{{"nightstart", TimeFormat::Hours12}, {"nightend", TimeFormat::Hours24}}, {12, 7, 0.30f, NightMode::Off}, {}},
      {{{"nightstart", TimeFormat::Auto}, {"nightend", std::string("5")}}, defaults, {}},
      {{{"nightbrightness", 150}}, {21, 7, 1.0f, NightMode::Off}, {}},
      {{{"nightbrightness", -5}}, {21, 7, 0.0f, NightMode::Off}, {}},
      {{{"nightbrightness", TimeFormat::Hours24}}, {21, 7, 0.24f, NightMode::Off}, {}},
      {{{"nightbrightness", Rgb{1, 2, 3}}}, defaults, {}},
  };
  for (const Case& c : cases) {
    // A fresh capture for each case, so each case's warnings are compared on their own.
    CapturedLog log("warn");
    // The expected warnings are streamed on failure to show which case failed; the defaulted
    // operator== compares all four fields.
    EXPECT_EQ(read_night_settings(c.settings), c.night) << ::testing::PrintToString(c.warnings);
    EXPECT_EQ(log.messages(), c.warnings);
  }
}

TEST(NightTest, TargetByModeAndHour) {
  struct Case {
    NightSettings night;
    std::vector<std::uint32_t> night_hours;
  };
  // Under Schedule, {8, 8} has no night hours, while On dims every hour whatever the start and
  // end.
  const Case cases[] = {
      {{21, 7, 0.3f, NightMode::Schedule}, {0, 1, 2, 3, 4, 5, 6, 21, 22, 23}},
      {{1, 5, 0.3f, NightMode::Schedule}, {1, 2, 3, 4}},
      {{8, 8, 0.3f, NightMode::Schedule}, {}},
      {{21, 7, 0.3f, NightMode::Off}, {}},
      {{8, 8, 0.3f, NightMode::On}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
  };
  for (const Case& c : cases) {
    for (std::uint32_t hour = 0; hour < 24; ++hour) {
      const bool at_night = std::find(c.night_hours.begin(), c.night_hours.end(), hour) != c.night_hours.end();
      // Exact float equality holds because night_target returns either the stored brightness or
      // the literal 1, unchanged.
      EXPECT_EQ(night_target(c.night, hour), at_night ? 0.3f : 1.0f)
          << c.night.start_hour << " to " << c.night.end_hour << " at " << hour;
    }
  }
}

}  // namespace
}  // namespace quorvella
