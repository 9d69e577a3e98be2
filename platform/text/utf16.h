// UTF-16 texts (the wide strings of Win32) to and from our UTF-8 texts.
// Any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvella::text {

// The text in UTF-16; none when it is not valid UTF-8 (a stray or missing
// continuation byte, an overlong form, an encoded surrogate, a code point
// above U+10FFFF).
std::optional<std::u16string> utf16_from_utf8(std::string_view text);

// The text in UTF-8, each unpaired surrogate made U+FFFD.
std::string utf8_from_utf16(std::u16string_view text);

// The text in UTF-8; none when it holds an unpaired surrogate.
std::optional<std::string> utf8_from_utf16_strict(std::u16string_view text);

}  // namespace quorvella::text
