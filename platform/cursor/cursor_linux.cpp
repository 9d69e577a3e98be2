/*
 * Linux form of cursor hiding, which does nothing here.
 */
#include "platform/cursor/cursor.h"

namespace quorvella::cursor {

void hide() {}

}  // namespace quorvella::cursor
