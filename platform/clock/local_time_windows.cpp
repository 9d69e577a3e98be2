/*
 * Windows form of local_time, through the C runtime's localtime_s.
 */
#include "platform/clock/local_time.h"

#include <time.h>

namespace quorvella::clock {

LocalTime local_time(std::chrono::system_clock::time_point instant) {
  // Flooring makes 10:20:30.250 read as 10:20:30. A failed conversion gives midnight.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(instant);
  const time_t whole = static_cast<time_t>(seconds.time_since_epoch().count());
  tm local{};
  if (localtime_s(&local, &whole) != 0) return {};
  return {static_cast<std::uint32_t>(local.tm_hour), static_cast<std::uint32_t>(local.tm_min),
          static_cast<std::uint32_t>(local.tm_sec)};
}

}  // namespace quorvella::clock
