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

namespace {

// Hands the text to `write` in pieces that the calls take whole (a console
// has a buffer of its own) until all is written; false when a call refuses.
template <typename Unit, typename Write>
bool write_all(std::basic_string_view<Unit> text, Write write) {
  constexpr std::size_t kPiece = 16 * 1024;
  for (std::size_t at = 0; at < text.size();) {
    const auto count = static_cast<DWORD>(std::min(kPiece, text.size() - at));
    DWORD written = 0;
    if (!write(text.data() + at, count, &written) || written == 0) return false;
    at += written;
  }
  return true;
}

}  // namespace

bool write_text(void* handle, std::string_view text) {
  if (handle == nullptr) return false;
  if (is_console(handle)) {
    const std::u16string units = text::utf8_to_utf16(text);
    return write_all(std::u16string_view(units), [&](const char16_t* data, DWORD count, DWORD* written) {
      return WriteConsoleW(handle, data, count, written, nullptr);
    });
  }
  return write_all(text, [&](const char* data, DWORD count, DWORD* written) {
    return WriteFile(handle, data, count, written, nullptr);
  });
}

}  // namespace quorvella::win32
