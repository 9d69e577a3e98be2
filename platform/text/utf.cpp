/*
 * Converts between UTF-8 and UTF-16 using one UTF-8 reader, next_utf8, and one writer,
 * append_utf8, which the two private decoders and is_utf8 share. Each public conversion picks a
 * decoder and a mode. The lenient ones replace bad input with U+FFFD, so their optional is never
 * empty and is unwrapped at once. The strict ones return none at the first bad sequence or
 * unpaired surrogate.
 */
#include "platform/text/utf.h"

namespace quorvella::text {
namespace {

constexpr char32_t kReplacement = 0xfffd;

// Code points from U+10000 up are split into a high and a low surrogate from the 20 bits of c -
// 0x10000: U+1F600 gives 0xF600, so 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
void append_utf16(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    out.push_back(static_cast<char16_t>(0xd800 + ((c - 0x10000) >> 10)));
    out.push_back(static_cast<char16_t>(0xdc00 + ((c - 0x10000) & 0x3ff)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

// An unpaired surrogate gives U+FFFD, or none when `strict`.
std::optional<std::string> decode_utf16(std::u16string_view text, bool strict) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate joins only a low one directly after it; a low one first, or a high one at
    // the end of the text, falls to the stray branch below.
    if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.size() && text[i + 1] >= 0xdc00 && text[i + 1] <= 0xdfff) {
      c = 0x10000 + ((c - 0xd800) << 10) + (text[i + 1] - 0xdc00);
      ++i;
    } else if (c >= 0xd800 && c <= 0xdfff) {
      if (strict) return std::nullopt;
      c = kReplacement;
    }
    append_utf8(out, c);
  }
  return out;
}

// A byte that begins no UTF-8 sequence gives U+FFFD, or none when `strict`.
std::optional<std::u16string> decode_utf8(std::string_view text, bool strict) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    std::optional<char32_t> c = next_utf8(text, at);
    // next_utf8 leaves `at` in place on failure, so the lenient path steps past one byte itself:
    // "\xc3\x28" gives U+FFFD and then "(".
    if (!c) {
      if (strict) return std::nullopt;
      c = kReplacement;
      ++at;
    }
    append_utf16(out, *c);
  }
  return out;
}

}  // namespace

std::optional<char32_t> next_utf8(std::string_view text, std::size_t& at) {
  if (at >= text.size()) return std::nullopt;
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  char32_t c = 0;
  char32_t least = 0;
  if (lead < 0x80) {
    ++at;
    return lead;
  } else if ((lead & 0xe0) == 0xc0) {
    length = 2, c = lead & 0x1f, least = 0x80;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3, c = lead & 0x0f, least = 0x800;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    return std::nullopt;
  }
  // `at` is below the size here, so the subtraction cannot wrap; a sequence cut off at the end,
  // such as "\xe2\x82", is refused before any byte past the end is read.
  if (text.size() - at < length) return std::nullopt;
  for (std::size_t k = 1; k < length; ++k) {
    const auto byte = static_cast<unsigned char>(text[at + k]);
    if ((byte & 0xc0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte & 0x3f);
  }
  // An overlong form decodes below its length's least value: "\xc0\xaf" gives 0x2f, which is under
  // 0x80, so it is refused like an encoded surrogate or a value above U+10FFFF.
  if (c < least || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return std::nullopt;
  at += length;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xc0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
  }
}

bool is_utf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (!next_utf8(text, at)) return false;
  }
  return true;
}

std::u16string utf8_to_utf16(std::string_view text) { return *decode_utf8(text, false); }

std::optional<std::u16string> utf8_to_utf16_strict(std::string_view text) { return decode_utf8(text, true); }

std::string utf16_to_utf8(std::u16string_view text) { return *decode_utf16(text, false); }

std::optional<std::string> utf16_to_utf8_strict(std::u16string_view text) { return decode_utf16(text, true); }

}  // namespace quorvella::text
