#include "platform/cursor/cursor.h"

#include <windows.h>

namespace quorvella::cursor {

// The thread's display count goes below 0: the cursor no longer shows.
void hide() { ShowCursor(FALSE); }

}  // namespace quorvella::cursor
