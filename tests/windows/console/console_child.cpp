// Started by the console tests (platform/console/console_windows_test.cpp):
// a GUI program, as the screensaver is, that attaches to its parent's console
// and writes "[{argument}]" and a line break for each of its arguments to the
// standard error stream, then logs the error "{count} arguments" there. Its
// exit code is the number of arguments.
#include <string>

#include "platform/console/console.h"
#include "platform/log/log.h"

int main(int argc, char** argv) {
  using namespace quorvella;
  console::attach_parent_console();
  log::configure(log::Settings{});
  const std::vector<std::string> arguments = console::command_line_arguments(argc, argv);
  std::string text;
  for (const std::string& argument : arguments) text += "[" + argument + "]\n";
  console::write_error(text);
  static const log::Target kLog{"quorvella_windows"};
  LOG_ERROR(kLog, "{} arguments", arguments.size());
  return static_cast<int>(arguments.size());
}
