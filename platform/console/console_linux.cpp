/*
 * Linux form of the console calls: nothing to attach, text straight to stderr, arguments from
 * argv.
 */
#include "platform/console/console.h"

#include <cstdio>

namespace quorvella::console {

void attach_parent_console() {}

void write_error(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
  // Flushed so the text is out before the call returns.
  std::fflush(stderr);
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace quorvella::console
