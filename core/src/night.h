// Night dimming settings: when the clock darkens itself, and how much.
// Plain functions of their arguments; any thread.
#pragma once

#include <cstdint>

#include "settings.h"

namespace quorvella {

enum class NightMode : std::uint8_t { Off, Schedule, On };

struct NightSettings {
  std::uint32_t start_hour = 21;  // the first hour of the night, 0 to 23
  std::uint32_t end_hour = 7;     // the hour the night ends at, 0 to 23
  float brightness = 0.30f;       // at night, 0 to 1
  NightMode mode = NightMode::Off;

  friend bool operator==(const NightSettings&, const NightSettings&) = default;
};

// From the settings `nightmode` (a Choice: "off", "schedule" or "on"),
// `nightstart` and `nightend` (whole hours) and `nightbrightness` (a
// percentage). Missing or unfitting values give the defaults; an unknown
// mode word also logs a warning. Never fails.
NightSettings read_night_settings(const OptionMap& settings);

// The brightness the clock moves towards at the hour (0 to 23): 1 by day,
// the night brightness at night.
float night_target(const NightSettings& night, std::uint32_t hour);

}  // namespace quorvella
