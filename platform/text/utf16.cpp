/*
 * Converts between UTF-16 and UTF-8 without utf.h's reader, writing UTF-8 through append_utf8 from
 * utf8.h. UTF-8 input is read by a single strict loop that returns none at the first bad byte;
 * there is no lenient UTF-8 path here. UTF-16 input goes through `decode`, which either replaces
 * unpaired surrogates with U+FFFD or refuses them.
 */
#include "platform/text/utf16.h"

#include "platform/text/utf8.h"

namespace quorvella::text {
namespace {

constexpr char32_t kReplacement = 0xfffd;

bool is_high_surrogate(char16_t unit) { return unit >= 0xd800 && unit <= 0xdbff; }
bool is_low_surrogate(char16_t unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

// Decodes UTF-16; an unpaired surrogate gives U+FFFD, or none when `strict`.
std::optional<std::string> decode(std::u16string_view text, bool strict) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t unit = text[i];
    char32_t c = unit;
    // A pair needs a low surrogate right after the high one; any other surrogate is a stray, so a
    // low one before a high one gives two strays.
    if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
      c = 0x10000 + ((char32_t(unit) - 0xd800) << 10) + (char32_t(text[i + 1]) - 0xdc00);
      ++i;
    } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
      if (strict) return std::nullopt;
      c = kReplacement;
    }
    append_utf8(out, c);
  }
  return out;
}

}  // namespace

std::optional<std::u16string> utf16_from_utf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    size_t length = 0;
    char32_t c = 0;
    char32_t lowest = 0;
    if (lead < 0x80) {
      length = 1;
      c = lead;
    } else if ((lead & 0xe0) == 0xc0) {
      length = 2;
      c = lead & 0x1f;
      lowest = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
      length = 3;
      c = lead & 0x0f;
      lowest = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
      length = 4;
      c = lead & 0x07;
      lowest = 0x10000;
    } else {
      return std::nullopt;
    }
    // Refuses a sequence that its lead byte says runs past the end of the text, before any
    // continuation byte is read.
    if (i + length > text.size()) return std::nullopt;
    for (size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xc0) != 0x80) return std::nullopt;
      c = (c << 6) | (byte(i + k) & 0x3f);
    }
    // Overlong forms, encoded surrogates and values above U+10FFFF are refused here, so only real
    // code points reach the surrogate split below.
    if (c < lowest || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return std::nullopt;
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(0xd800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xdc00 + ((c - 0x10000) & 0x3ff)));
    }
    i += length;
  }
  return out;
}

std::string utf8_from_utf16(std::u16string_view text) { return *decode(text, false); }

std::optional<std::string> utf8_from_utf16_strict(std::u16string_view text) { return decode(text, true); }

}  // namespace quorvella::text
