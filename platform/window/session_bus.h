// The session's message bus, which SDL connects to as it starts (for input
// methods and screensaver inhibition). Linux only: the window layer calls it
// before SDL starts.
#pragma once

namespace quorvella::window {

// Where the session has no bus, libdbus would fork the process to run
// dbus-launch and start one: no bus is the clock's to start, and after the
// fork every page the process writes to faults once more. So where
// DBUS_SESSION_BUS_ADDRESS is unset and there is no user bus
// ($XDG_RUNTIME_DIR/bus), it becomes "disabled:", which libdbus refuses at
// once. Says whether it was set. Main thread while it is the only one (it
// sets the environment).
bool keep_session_bus_from_starting();

}  // namespace quorvella::window
