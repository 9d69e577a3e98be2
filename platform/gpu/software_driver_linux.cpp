/*
 * Keeps an LP_NUM_THREADS the user set, and otherwise sets the default and reports the count the
 * driver will read.
 */
#include "platform/gpu/software_driver.h"

#include <cstdlib>

namespace quorvella::gpu {

std::optional<SoftwareDriverThreads> choose_software_driver_threads() {
  // A set but empty value still counts as chosen.
  if (const char* chosen = std::getenv("LP_NUM_THREADS")) return SoftwareDriverThreads{chosen, true};
  setenv("LP_NUM_THREADS", kSoftwareDriverThreads, 0);
  return SoftwareDriverThreads{kSoftwareDriverThreads, false};
}

}  // namespace quorvella::gpu
