// Our UTF-8 texts for and from the wide-character calls of Win32, and the
// system's error messages. Windows only (text_windows.cpp). Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvella::win32 {

// None when the text is not valid UTF-8.
std::optional<std::wstring> wide_from_utf8(std::string_view text);

// Each unpaired surrogate becomes U+FFFD.
std::string utf8_from_wide(std::wstring_view text);

// None when the text holds an unpaired surrogate.
std::optional<std::string> utf8_from_wide_strict(std::wstring_view text);

// The system's message for a Win32 error code (GetLastError), without the
// line break at its end: "The system cannot find the path specified.";
// "error {code}" when the system has none.
std::string error_text(unsigned long code);
// The message for the calling thread's last error.
std::string last_error_text();

}  // namespace quorvella::win32
