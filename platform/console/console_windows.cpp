// A screensaver is a GUI program: Windows gives it no standard streams of its
// own, so the standard error stream is the parent's console (CONOUT$) once
// attached to it, unless the parent handed over a stream.
#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "platform/console/console.h"
#include "platform/win32/console.h"
#include "platform/win32/text.h"

namespace quorvella::console {

void attach_parent_console() {
  // Fails when the parent has no console, or when this process has one.
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  // Attaching sets the standard handles that were unset; where it leaves
  // them so, the console's screen buffer.
  if (win32::standard_error() != nullptr) return;
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  if (console != INVALID_HANDLE_VALUE) SetStdHandle(STD_ERROR_HANDLE, console);
}

void write_error(std::string_view text) { (void)win32::write_text(win32::standard_error(), text); }

std::vector<std::string> command_line_arguments(int, char**) {
  struct LocalFreer {
    void operator()(LPWSTR* list) const { LocalFree(list); }
  };
  int count = 0;
  std::unique_ptr<LPWSTR, LocalFreer> list(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::string> arguments;
  if (!list) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(win32::utf8_from_wide(list.get()[i]));
  return arguments;
}

}  // namespace quorvella::console
