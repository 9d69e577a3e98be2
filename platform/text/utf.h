// UTF-8 and UTF-16 text: checks and conversions. Pure functions, any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvella::text {

// The code point that begins `text` at `at`, with `at` moved past it; none
// (and `at` unchanged) for a byte sequence that is not UTF-8: overlong forms,
// surrogates and values above U+10FFFF are refused.
std::optional<char32_t> next_utf8(std::string_view text, std::size_t& at);

bool is_utf8(std::string_view text);
// Appends the code point's UTF-8 bytes.
void append_utf8(std::string& out, char32_t c);

// Each byte that begins no UTF-8 sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
// None when the text is not UTF-8 (see next_utf8).
std::optional<std::u16string> utf8_to_utf16_strict(std::string_view text);
// An unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);
// None when the text holds an unpaired surrogate.
std::optional<std::string> utf16_to_utf8_strict(std::u16string_view text);

}  // namespace quorvella::text
