/*
 * Reads the death test's wait status with POSIX WIFEXITED.
 */
#include "tests/support/child_verdict.h"

#include <sys/wait.h>

namespace quorvella {

bool ExitedNormally(int status) { return WIFEXITED(status); }

}  // namespace quorvella
