/*
 * Reports no thread count and leaves the environment untouched.
 */
#include "platform/gpu/software_driver.h"

namespace quorvella::gpu {

std::optional<SoftwareDriverThreads> choose_software_driver_threads() { return std::nullopt; }

}  // namespace quorvella::gpu
