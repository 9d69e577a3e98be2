/*
 * Turns the option map into NightSettings and answers which brightness the clock aims at for a
 * given hour. whole_number feeds both hour_or and the brightness percentage, so a 12- or 24-hour
 * TimeFormat counts as 12 or 24 wherever a whole number is read. read_night_settings starts from
 * the struct's defaults and replaces a field only when its option fits. night_target then needs
 * only the resulting struct.
 */
#include "night.h"

#include <algorithm>
#include <optional>

#include "platform/log/log.h"

namespace quorvella {
namespace {

const log::Target kLog{"quorvella_core::night"};

// A whole number: a Number, or the hours of a 12- or 24-hour format.
std::optional<std::int64_t> whole_number(const OptionMap& settings, std::string_view name) {
  const std::optional<OptionValue> value = get_option(settings, name);
  if (!value) return std::nullopt;
  // Only an int32 Number or an Hours12/Hours24 format counts. Any other format, such as Auto, or
  // any other type gives nullopt, and the caller keeps its default.
  if (const auto* number = std::get_if<std::int32_t>(&*value)) return *number;
  if (const auto* format = std::get_if<TimeFormat>(&*value)) {
    if (*format == TimeFormat::Hours12) return 12;
    if (*format == TimeFormat::Hours24) return 24;
  }
  return std::nullopt;
}

std::uint32_t hour_or(const OptionMap& settings, std::string_view name, std::uint32_t fallback) {
  const std::optional<std::int64_t> hour = whole_number(settings, name);
  // Values outside 0 to 23 fall back: 24 (also what Hours24 gives) or -1 keeps the default hour,
  // while Hours12 gives 12.
  return hour && *hour >= 0 && *hour <= 23 ? static_cast<std::uint32_t>(*hour) : fallback;
}

NightMode read_mode(const OptionMap& settings) {
  const std::optional<std::string_view> word = get_choice(settings, "nightmode");
  if (!word) return NightMode::Off;
  // The words must match exactly, so "Schedule" or " on" is unknown and warns; when get_choice
  // yields no word, Off comes without a warning.
  if (*word == "off") return NightMode::Off;
  if (*word == "schedule") return NightMode::Schedule;
  if (*word == "on") return NightMode::On;
  LOG_WARN(kLog, "Night mode {} is unknown, the clock does not dim", *word);
  return NightMode::Off;
}

}  // namespace

NightSettings read_night_settings(const OptionMap& settings) {
  NightSettings night;
  night.mode = read_mode(settings);
  night.start_hour = hour_or(settings, "nightstart", night.start_hour);
  night.end_hour = hour_or(settings, "nightend", night.end_hour);
  if (const std::optional<std::int64_t> percent = whole_number(settings, "nightbrightness")) {
    // The percentage is clamped to 0 to 1: 45 gives 0.45, 150 gives 1 and -5 gives 0.
    night.brightness = std::min(std::max(static_cast<float>(*percent) / 100.0f, 0.0f), 1.0f);
  }
  return night;
}

float night_target(const NightSettings& night, std::uint32_t hour) {
  switch (night.mode) {
    case NightMode::Off:
      return 1.0f;
    case NightMode::On:
      return night.brightness;
    case NightMode::Schedule:
      break;
  }
  const std::uint32_t start = night.start_hour;
  const std::uint32_t end = night.end_hour;
  // When start > end the night wraps past midnight, so 21 to 7 covers 21–23 and 0–6. When start
  // equals end the first form holds and no hour is night, so 8 to 8 never dims.
  const bool at_night = start <= end ? start <= hour && hour < end : hour >= start || hour < end;
  return at_night ? night.brightness : 1.0f;
}

}  // namespace quorvella
