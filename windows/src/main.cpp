// The process's entry: the console, logging, then the mode the command line names.
#include "clock_runtime.h"
#include "entry.h"
#include "platform/console/console.h"
#include "platform/dialog/dialog.h"
#include "platform/log/log.h"
#include "platform/memory/memory.h"
#include "platform/registry/registry.h"
#include "settings/system.h"

int main(int argc, char** argv) {
  using namespace quorvella;
  memory::fix_heap_thresholds();
  console::attach_parent_console();
  // Logging is set up only after the parent's console is attached, so from here on its lines can
  // reach that console.
  log::configure(log::Settings::from_environment());
  const std::vector<std::string> arguments = console::command_line_arguments(argc, argv);
  WindowClockRuntime clock;
  Frontend frontend{registry::current_user(), dialog::system_toolkit(), clock, [] { return system_time_format(); }};
  // The result of the mode the arguments chose becomes the process's exit code through finish.
  return finish(run_main(arguments, frontend));
}
