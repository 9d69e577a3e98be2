// The local time of day: the system's time zone applied to the wall clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace quorvella::clock {

struct LocalTime {
  std::uint32_t hour = 0;  // 0 to 23
  std::uint32_t minute = 0;
  std::uint32_t second = 0;  // 0 to 60 (a leap second)
};

// The local time of the wall-clock instant's whole second, in the time zone
// the system has now; midnight when the system cannot tell. Any thread.
LocalTime local_time(std::chrono::system_clock::time_point instant);

}  // namespace quorvella::clock
