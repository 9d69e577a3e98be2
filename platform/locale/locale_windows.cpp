// The user's locale through the Win32 locale data, with the user's own
// changes (Region settings) applied.
#include <windows.h>

#include "platform/locale/locale.h"
#include "platform/win32/text.h"

namespace quorvella::locale {
namespace {

class WindowsLocale final : public Locale {
 public:
  // Win32 time patterns are written in the letters of time_pattern already.
  std::optional<std::string> time_pattern() const override {
    wchar_t pattern[80];
    // Fails (0) also when the pattern does not fit; the count holds the final zero.
    int count = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STIMEFORMAT, pattern, 80);
    if (count <= 0) return std::nullopt;
    return win32::utf8_from_wide(std::wstring_view(pattern, static_cast<size_t>(count - 1)));
  }
};

}  // namespace

const Locale& user_locale() {
  static const WindowsLocale locale;
  return locale;
}

}  // namespace quorvella::locale
