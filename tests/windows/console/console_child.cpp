// Started by the console tests (platform/console/console_windows_test.cpp):
// a GUI program, as the screensaver is, that attaches to its parent's console
// and writes "[{argument}]" and a line break for each of its arguments to the
// standard error stream. Its exit code is the number of arguments.
#include <string>

#include "platform/console/console.h"

int main(int argc, char** argv) {
  using namespace quorvella;
  console::attach_parent_console();
  const std::vector<std::string> arguments = console::command_line_arguments(argc, argv);
  std::string text;
  for (const std::string& argument : arguments) text += "[" + argument + "]\n";
  console::write_error(text);
  return static_cast<int>(arguments.size());
}
