// Pieces of the Linux locale reader, open for tests.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvella::locale {

// A strftime time pattern written in the letters of Locale::time_pattern:
// %I and %l give h, %H and %k H, %M mm, %S ss, %p and %P tt, %r h:mm:ss tt,
// %T HH:mm:ss, %R HH:mm; %%, %n and %t give their character; flags, widths
// and the E and O modifiers are dropped, and so is every other conversion.
std::string time_pattern_from_strftime(std::string_view pattern);

// The text converted from the character set `codeset` to UTF-8; none when it
// cannot be converted.
std::optional<std::string> to_utf8(std::string_view text, const char* codeset);

}  // namespace quorvella::locale
