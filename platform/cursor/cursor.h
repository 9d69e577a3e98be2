// The mouse cursor of the process's windows.
#pragma once

namespace quorvella::cursor {

// Hides the mouse cursor over this thread's windows, also those made later,
// for the rest of the run (the system shows it again when the process ends).
// On Windows ShowCursor(FALSE); on Linux nothing: the window layer hides it
// there (window::EventLoop::hide_cursor). The thread that makes the windows.
void hide();

}  // namespace quorvella::cursor
