#include <dlfcn.h>

#include "tests/support/system_libraries.h"

namespace quorvella::testing_support {

void hold_system_libraries() {
#if defined(__SANITIZE_ADDRESS__)
  // Never closed: RTLD_NODELETE keeps it mapped whatever closes it later.
  dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
#endif
}

}  // namespace quorvella::testing_support
