/*
 * Measures and strips Unicode White_Space at the ends of UTF-8 text. Each call looks at one
 * character: an ASCII byte directly, other spaces by matching their full UTF-8 form. Trimming
 * repeats this at each end.
 */
#include "unicode.h"

namespace quorvella {
namespace {

// UTF-8 forms of the White_Space characters outside ASCII.
constexpr std::string_view kWideSpaces[] = {
    "\u0085", "\u00a0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200a", "\u2028", "\u2029", "\u202f", "\u205f", "\u3000",
};

// The range from tab to carriage return also covers line feed, vertical tab and form feed.
bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::size_t space_size(std::string_view text, bool at_end) {
  if (text.empty()) return 0;
  if (is_ascii_space(at_end ? text.back() : text.front())) return 1;
  for (std::string_view space : kWideSpaces) {
    if (at_end ? text.ends_with(space) : text.starts_with(space)) return space.size();
  }
  return 0;
}

}  // namespace

std::size_t leading_white_space(std::string_view text) { return space_size(text, false); }

std::size_t trailing_white_space(std::string_view text) { return space_size(text, true); }

// Leading spaces go first; an all-space text is empty after the first loop, so the second loop
// does nothing.
std::string_view trim_white_space(std::string_view text) {
  while (std::size_t size = leading_white_space(text)) text.remove_prefix(size);
  while (std::size_t size = trailing_white_space(text)) text.remove_suffix(size);
  return text;
}

}  // namespace quorvella
