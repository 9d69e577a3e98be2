// The log file through CreateFileW, so that other programs may read, write,
// rename and delete it while the clock logs (a plain fopen shuts them out).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "platform/log/log_file.h"
#include "platform/win32/text.h"

namespace quorvella::log {

Result<UniqueFile> open_log_file(const std::string& path) {
  std::optional<std::wstring> wide_path = win32::wide_from_utf8(path);
  if (!wide_path) return fail("the path is not valid UTF-8");
  HANDLE handle = CreateFileW(wide_path->c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(win32::last_error_text());
  // From here the descriptor owns the handle, and then the stream the descriptor.
  int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (descriptor == -1) {
    CloseHandle(handle);
    return fail("the file handle cannot be given a descriptor");
  }
  std::FILE* file = _fdopen(descriptor, "wb");
  if (file == nullptr) {
    _close(descriptor);
    return fail("the file descriptor cannot be given a stream");
  }
  return UniqueFile(file);
}

}  // namespace quorvella::log
