// The screensaver's run modes, chosen by the first argument: the screensaver
// with the built-in face ("/s", "-s", "/s:123", no argument or anything
// else), the settings dialog ("/c", "/c:3344"), the preview inside another
// program's window ("/p <handle>") and a face file named by its path.
//
// The clock side (the event loop and the application object) is reached
// through ClockRuntime, so the modes are tested with a fake. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/dialog/dialog.h"
#include "platform/registry/registry.h"
#include "platform/window/event.h"
#include "platform/window/window.h"
#include "settings.h"

namespace quorvella {

// The update interval of every clock the front end runs.
inline constexpr std::uint32_t kUpdateIntervalMs = 1000;

// What the modes do with the clock: in this order, make the event loop,
// make the application object from a face, give it its options, target and
// flags, then run the loop with it.
class ClockRuntime {
 public:
  virtual ~ClockRuntime() = default;

  // window::EventLoop::create(). Error: the window system's text.
  [[nodiscard]] virtual Status create_event_loop() = 0;
  // App::from_svg with the face's SVG text.
  [[nodiscard]] virtual Status create_app_from_svg(std::string svg, std::uint32_t interval_ms) = 0;
  // App::from_path. Error: a path whose ending names no known face format.
  [[nodiscard]] virtual Status create_app_from_path(const std::string& path, std::uint32_t interval_ms) = 0;
  // App::set_options.
  virtual void set_options(OptionMap options) = 0;
  // The App's target: Preview inside that window, of that client size.
  virtual void set_preview_target(window::NativeHandle parent, window::PhysicalSize client) = 0;
  // The App's full_screen and exit_on_input flags.
  virtual void set_full_screen(bool on) = 0;
  virtual void set_exit_on_input(bool on) = 0;
  // Hides the mouse cursor: cursor::hide() (ShowCursor on Windows) and
  // EventLoop::hide_cursor() (the window layer's, on Linux).
  virtual void hide_cursor() = 0;
  // window::client_size(): the client area of another program's window.
  [[nodiscard]] virtual Result<window::PhysicalSize> client_size(window::NativeHandle handle) = 0;
  // EventLoop::run with the App until the App ends it; then the loop is
  // dropped, then the App. Error: the loop's.
  [[nodiscard]] virtual Status run() = 0;
};

// What the modes use besides the clock.
struct Frontend {
  registry::Registry& registry;
  dialog::Toolkit& toolkit;
  ClockRuntime& clock;
  // The system's hour format, for an option of Auto.
  std::function<TimeFormat()> system_time_format;
};

// The error of main: the event loop's, or an input/output error of the
// general kind (a face path of no known format).
struct MainError {
  enum class Kind : std::uint8_t { EventLoop, Io };
  Kind kind = Kind::Io;
  std::string message;

  // EventLoop("...") or Io(Other, "...") with the message quoted.
  std::string debug_text() const;
  friend bool operator==(const MainError&, const MainError&) = default;
};

using MainResult = Result<void, MainError>;

// How the process ends: its exit code, and the error to write first.
struct MainOutcome {
  int exit_code = 0;
  std::optional<MainError> error;
};

// Runs the mode the arguments (those after the program's path) name. Logging
// must be set up. Errors of the dialog and of saving are logged and give 0;
// "/p" without a handle logs "Preview mode requires window handle" and gives 1.
MainOutcome run_main(std::span<const std::string> arguments, Frontend& frontend);

// Writes "Error: {debug form}" and a line break to the standard error stream
// for an error; gives the exit code.
int finish(const MainOutcome& outcome);

// The screensaver with the built-in face, or the face file at face_path,
// full screen, ending on input.
MainResult run_screensaver(std::span<const std::string> arguments, Frontend& frontend,
                           const std::string* face_path = nullptr);

// The mode word: the first argument up to its first ":", in the case given.
std::string_view mode_word(std::string_view argument);
// At least 4 bytes ending in ".svg" or ".swf" (case matters), or a path
// that exists (a file or a folder).
bool is_face_file(const std::string& argument);
// Trimmed, an optional "+" and decimal digits within 64 bits.
std::optional<std::uint64_t> parse_preview_handle(std::string_view text);

// The options of a clock run: the stored values, the command line's
// overrides over them, the table's defaults for what is missing, and an
// Auto hour format made the system's.
OptionMap assemble_options(std::span<const std::string> arguments, Frontend& frontend);

}  // namespace quorvella
