/*
 * Holds no library on Windows: the function does nothing here.
 */
#include "tests/support/system_libraries.h"

namespace quorvella::testing_support {

void hold_system_libraries() {}

}  // namespace quorvella::testing_support
