#include "platform/win32/console.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/text/utf.h"

namespace quorvella::win32 {

void* standard_error() {
  HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return nullptr;
  // A handle left over from a parent that gave none (or a closed one).
  SetLastError(NO_ERROR);
  if (GetFileType(handle) == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return nullptr;
  return handle;
}

bool is_console(void* handle) {
  DWORD mode = 0;
  return handle != nullptr && GetConsoleMode(handle, &mode);
}

bool write_text(void* handle, std::string_view text) {
  if (handle == nullptr) return false;
  // In pieces that the calls take whole (a console has a buffer of its own).
  constexpr std::size_t kPiece = 16 * 1024;
  if (is_console(handle)) {
    const std::u16string units = text::utf8_to_utf16(text);
    for (std::size_t at = 0; at < units.size();) {
      const auto count = static_cast<DWORD>(std::min(kPiece, units.size() - at));
      DWORD written = 0;
      if (!WriteConsoleW(handle, units.data() + at, count, &written, nullptr) || written == 0) return false;
      at += written;
    }
    return true;
  }
  for (std::size_t at = 0; at < text.size();) {
    const auto count = static_cast<DWORD>(std::min(kPiece, text.size() - at));
    DWORD written = 0;
    if (!WriteFile(handle, text.data() + at, count, &written, nullptr) || written == 0) return false;
    at += written;
  }
  return true;
}

}  // namespace quorvella::win32
