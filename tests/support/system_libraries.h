// What the test processes do with the system's libraries before the tests.
#pragma once

namespace quorvella::testing_support {

// Under the leak checker, keeps Mesa's software GL driver loaded until the
// process ends: the GLX library unloads it when its display closes, and the
// blocks the driver keeps for the process would then be reported from an
// unknown module, past the suppressions in tests/lsan.supp. Nothing elsewhere.
void hold_system_libraries();

}  // namespace quorvella::testing_support
