#include "platform/console/console.h"

namespace quorvella::console {

void attach_parent_console() {}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace quorvella::console
