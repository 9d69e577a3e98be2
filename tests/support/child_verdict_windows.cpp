#include "tests/support/child_verdict.h"

namespace quorvella {

// The status is the exit code; a process the system ended (a crash, an
// abort) has an error status (0xC0000000 and up) or abort()'s 3.
bool ExitedNormally(int status) { return static_cast<unsigned>(status) < 0xC0000000u && status != 3; }

}  // namespace quorvella
