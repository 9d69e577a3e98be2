/*
 * Bridges Win32 wide strings and UTF-8 through the UTF-16 helpers of platform/text by viewing
 * wchar_t text as char16_t units. It also turns system error codes into UTF-8 messages through
 * FormatMessageW, with a numeric fallback.
 */
#include "platform/win32/text.h"

#include <windows.h>

#include <fmt/format.h>

#include "platform/text/utf.h"

namespace quorvella::win32 {
namespace {

// The reinterpretation in units() holds only when a wchar_t is exactly one UTF-16 unit.
static_assert(sizeof(wchar_t) == sizeof(char16_t));

std::u16string_view units(std::wstring_view text) {
  return {reinterpret_cast<const char16_t*>(text.data()), text.size()};
}

}  // namespace

std::optional<std::wstring> wide_from_utf8(std::string_view text) {
  std::optional<std::u16string> converted = text::utf8_to_utf16_strict(text);
  if (!converted) return std::nullopt;
  return std::wstring(converted->begin(), converted->end());
}

std::string utf8_from_wide(std::wstring_view text) { return text::utf16_to_utf8(units(text)); }

std::optional<std::string> utf8_from_wide_strict(std::wstring_view text) {
  return text::utf16_to_utf8_strict(units(text));
}

std::string error_text(unsigned long code) {
  wchar_t* buffer = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // On failure no buffer was allocated, so there is nothing to free.
  if (length == 0 || buffer == nullptr) return fmt::format("error {}", code);
  std::wstring_view message(buffer, length);
  // System messages end in a line break; trailing CR, LF and spaces are all cut.
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.remove_suffix(1);
  std::string text = utf8_from_wide(message);
  LocalFree(buffer);
  // A message that was only whitespace also falls back to the numeric form.
  return text.empty() ? fmt::format("error {}", code) : text;
}

std::string last_error_text() { return error_text(GetLastError()); }

}  // namespace quorvella::win32
