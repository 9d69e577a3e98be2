// The drawing threads of Mesa's software GL driver (llvmpipe), which by
// default draws with one thread per core: a clock's few small rectangles
// keep them waking for little. Other drivers do not read the setting.
#pragma once

#include <optional>
#include <string>

namespace quorvella::gpu {

// The number of threads the process gives the software driver where the
// user chose none.
inline constexpr const char* kSoftwareDriverThreads = "2";

struct SoftwareDriverThreads {
  std::string count;            // as the driver reads it
  bool chosen_by_user = false;  // LP_NUM_THREADS was set before
};

// Gives the software driver kSoftwareDriverThreads threads unless
// LP_NUM_THREADS is set; says what it draws with. None where the system's
// GL driver is not Mesa's (Windows), which is left as it is. Before the GL
// driver loads, on the main thread while it is the only one (it sets the
// environment).
std::optional<SoftwareDriverThreads> choose_software_driver_threads();

}  // namespace quorvella::gpu
