/*
 * Sets DBUS_SESSION_BUS_ADDRESS to "disabled:" only where it is unset and XDG_RUNTIME_DIR holds no
 * bus entry.
 */
#include "platform/window/session_bus.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace quorvella::window {

bool keep_session_bus_from_starting() {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS") != nullptr) return false;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != '\0') {
    std::error_code error;
    // With the error_code overload, a failed check does not throw and counts as no bus.
    if (std::filesystem::exists(std::filesystem::path(runtime) / "bus", error)) return false;
  }
  return ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0) == 0;
}

}  // namespace quorvella::window
