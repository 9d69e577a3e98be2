/*
 * A temporary folder holding a bus file, and an empty folder inside it, supply the runtime cases.
 * Each case sets both variables, calls the function, and compares its result and the address it
 * leaves behind.
 */
#include "platform/window/session_bus.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/support/environment_linux.h"

namespace quorvella::window {
namespace {

namespace fs = std::filesystem;

// libdbus starts a bus only where it finds none: no address, no user bus.
TEST(SessionBus, IsKeptFromStartingWhereTheSessionHasNone) {
  const ScopedVariable address("DBUS_SESSION_BUS_ADDRESS");
  const ScopedVariable runtime("XDG_RUNTIME_DIR");
  const fs::path with_bus = fs::temp_directory_path() / ("session-bus-" + std::to_string(::getpid()));
  const fs::path without_bus = with_bus / "empty";
  fs::create_directories(without_bus);
  // An empty file suffices, since only the path's existence is checked.
  std::ofstream(with_bus / "bus") << "";
  struct Case {
    const char* address;  // before, or unset
    std::optional<fs::path> runtime;
    const char* after;
  };
  // The last case has an empty address, which counts as set because only a null getenv result is
  // treated as unset, so it stays empty.
  const Case cases[] = {
      {nullptr, std::nullopt, "disabled:"},
      {nullptr, without_bus, "disabled:"},
      {nullptr, with_bus, nullptr},
      {"unix:path=/run/user/1000/bus", std::nullopt, "unix:path=/run/user/1000/bus"},
      {"", without_bus, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.address ? c.address : "unset") << ", "
                                    << (c.runtime ? c.runtime->string() : "no runtime folder"));
    address.set(c.address);
    runtime.set(c.runtime ? c.runtime->c_str() : nullptr);
    // True is expected only where the function set the variable, that is, where it was unset and
    // "disabled:" is expected after.
    EXPECT_EQ(keep_session_bus_from_starting(), c.address == nullptr && c.after != nullptr);
    const char* now = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt,
              c.after ? std::optional<std::string>(c.after) : std::nullopt);
  }
  fs::remove_all(with_bus);
}

}  // namespace
}  // namespace quorvella::window
