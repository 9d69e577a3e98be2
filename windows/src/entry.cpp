/*
 * Picks a run mode from the mode word of the first argument and runs it: the settings dialog, a
 * preview inside another program's window, or the full-screen screensaver with the built-in face
 * or a face file. The clock modes go through prepare, which makes the event loop, then the App,
 * then its options, so a failure stops before any later step. Failures travel as MainResult;
 * outcome_of turns them into exit code 1 carrying the error, and finish writes that error's debug
 * text.
 */
#include "entry.h"

#include <filesystem>

#include "builtin_face.h"
#include "config_dialog.h"
#include "format.h"
#include "platform/console/console.h"
#include "platform/log/log.h"
#include "settings_store.h"
#include "unicode.h"
#include "version.h"

namespace quorvella {
namespace {

const log::Target kLog{"quorvella_windows"};

MainResult event_loop_error(Status status) {
  return fail_with(MainError{MainError::Kind::EventLoop, std::move(status).error().message});
}

MainResult io_error(Status status) {
  return fail_with(MainError{MainError::Kind::Io, std::move(status).error().message});
}

// Make the loop, then the App from the face file or the built-in face, then its options.
MainResult prepare(std::span<const std::string> arguments, Frontend& frontend, const std::string* face_path) {
  // If the loop cannot be made, no App is created, and the recorded calls stop at the loop.
  if (Status made = frontend.clock.create_event_loop(); !made.ok()) return event_loop_error(std::move(made));
  // A null face_path selects the built-in SVG; either face updates every kUpdateIntervalMs.
  Status app = face_path ? frontend.clock.create_app_from_path(*face_path, kUpdateIntervalMs)
                         : frontend.clock.create_app_from_svg(std::string(BUILTIN_FACE_SVG), kUpdateIntervalMs);
  if (!app.ok()) return io_error(std::move(app));
  frontend.clock.set_options(assemble_options(arguments, frontend));
  return {};
}

// Only the screensaver sets these; a preview runs inside its parent window without them.
void enter_screensaver(Frontend& frontend) {
  frontend.clock.hide_cursor();
  frontend.clock.set_full_screen(true);
  frontend.clock.set_exit_on_input(true);
}

MainResult run_clock(Frontend& frontend) {
  if (Status ran = frontend.clock.run(); !ran.ok()) return event_loop_error(std::move(ran));
  return {};
}

void run_settings(Frontend& frontend) {
  OptionMap current = load_settings(frontend.registry, BUILTIN_FACE_NAME, BUILTIN_OPTIONS);
  auto chosen = show_settings_dialog(frontend.toolkit, BUILTIN_FACE_NAME, VERSION_TEXT, COPYRIGHT_TEXT,
                                     BUILTIN_OPTIONS, current);
  // A dialog failure is only logged, so settings mode still ends with code 0.
  if (!chosen.ok()) {
    LOG_ERROR(kLog, "Cannot show settings dialog: {}", chosen.error().message);
    return;
  }
  if (!chosen.value()) return;
  if (Status saved = save_settings(frontend.registry, BUILTIN_FACE_NAME, BUILTIN_OPTIONS, *chosen.value());
      !saved.ok()) {
    LOG_ERROR(kLog, "Cannot save settings: {}", saved.error().message);
  }
}

MainResult run_preview(std::span<const std::string> arguments, Frontend& frontend) {
  TRY(prepare(arguments, frontend, nullptr));
  const std::string& argument = arguments[1];
  bool placed = false;
  // A handle that fails to parse, or whose window size cannot be read, is logged, and the clock
  // still runs without a preview target.
  if (auto handle = parse_preview_handle(argument)) {
    if (auto size = frontend.clock.client_size(*handle); size.ok()) {
      // Each zero dimension is raised to 1, so a 0x0 window becomes 1x1 and a 0x30 window becomes
      // 1x30.
      frontend.clock.set_preview_target(
          *handle, {std::max<std::uint32_t>(size->width, 1), std::max<std::uint32_t>(size->height, 1)});
      placed = true;
    }
  }
  if (!placed) LOG_ERROR(kLog, "Invalid preview window handle: {}", argument);
  return run_clock(frontend);
}

MainOutcome outcome_of(MainResult result) {
  if (result.ok()) return {0, std::nullopt};
  return {1, std::move(result).error()};
}

}  // namespace

std::string MainError::debug_text() const {
  switch (kind) {
    case Kind::EventLoop: return fmt::format("EventLoop({})", quorvella::quoted(message));
    case Kind::Io: return fmt::format("Io(Other, {})", quorvella::quoted(message));
  }
  return quorvella::quoted(message);
}

// With no colon, find gives npos and substr keeps the whole argument; "/s:123" gives "/s".
std::string_view mode_word(std::string_view argument) { return argument.substr(0, argument.find(':')); }

bool is_face_file(const std::string& argument) {
  // The suffix test is case-sensitive, so "Face.SVG" counts only if that path exists.
  if (argument.size() >= 4 && (argument.ends_with(".svg") || argument.ends_with(".swf"))) return true;
  std::error_code error;
  // The bytes go through u8string so the path is read as UTF-8; the error_code overload turns a
  // failed check into false instead of throwing.
  const std::u8string path(argument.begin(), argument.end());
  return std::filesystem::exists(std::filesystem::path(path), error);
}

std::optional<std::uint64_t> parse_preview_handle(std::string_view text) {
  // One "+" is dropped after trimming, so "+" alone becomes empty and is rejected; "-42" and "4 2"
  // fail the digit test.
  text = trim_white_space(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // value*10+digit fits only if value <= (max-digit)/10. For 18446744073709551616 the last step
    // has value 1844674407370955161 and digit 6, with bound 1844674407370955160, so it fails; with
    // digit 5 the bound is 1844674407370955161 and it passes.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

OptionMap assemble_options(std::span<const std::string> arguments, Frontend& frontend) {
  OptionMap stored = load_settings(frontend.registry, BUILTIN_FACE_NAME, BUILTIN_OPTIONS);
  OptionMap overrides = parse_option_overrides(arguments, BUILTIN_OPTIONS);
  OptionMap merged = merge_options(std::move(stored), std::move(overrides));
  return resolve_time_format(add_option_defaults(std::move(merged), BUILTIN_OPTIONS), frontend.system_time_format);
}

MainResult run_screensaver(std::span<const std::string> arguments, Frontend& frontend, const std::string* face_path) {
  TRY(prepare(arguments, frontend, face_path));
  enter_screensaver(frontend);
  return run_clock(frontend);
}

MainOutcome run_main(std::span<const std::string> arguments, Frontend& frontend) {
  if (arguments.empty()) return outcome_of(run_screensaver(arguments, frontend));
  // Only ASCII letters lower-case into the words that pick a mode, so an
  // ASCII comparison decides as full Unicode would.
  const std::string_view word = mode_word(arguments[0]);
  auto is = [word](std::string_view lower) { return equals_ignoring_ascii_case(word, lower); };
  // Only two-character words can name a mode, so "/sx" falls through to the face-file check.
  if (word.size() == 2) {
    if (is("/s") || is("-s")) return outcome_of(run_screensaver(arguments, frontend));
    if (is("/c") || is("-c")) {
      run_settings(frontend);
      return {0, std::nullopt};
    }
    if (is("/p") || is("-p")) {
      // The argument count is checked, not a ":" suffix, so "-p:5" alone still fails; no MainError
      // is set, so finish writes nothing.
      if (arguments.size() < 2) {
        LOG_ERROR(kLog, "Preview mode requires window handle");
        return {1, std::nullopt};
      }
      return outcome_of(run_preview(arguments, frontend));
    }
  }
  if (is_face_file(arguments[0])) return outcome_of(run_screensaver(arguments, frontend, &arguments[0]));
  // Anything else, such as "/x" or a name with no face suffix that does not exist, runs the
  // built-in screensaver.
  return outcome_of(run_screensaver(arguments, frontend));
}

int finish(const MainOutcome& outcome) {
  if (outcome.error) {
    console::write_error(fmt::format("Error: {}\n", outcome.error->debug_text()));
  }
  return outcome.exit_code;
}

}  // namespace quorvella
