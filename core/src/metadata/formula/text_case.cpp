/*
 * Maps text to upper or lower case one scalar at a time, using two kinds of tables: runs, where
 * code points at a stride shift by a fixed delta, and specials, where one code point becomes a
 * UTF-8 string. change_case tries the specials before the runs and leaves unmapped scalars and
 * stray bytes unchanged.
 */
#include "metadata/formula/text_case.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

#include "metadata/formula/lexical.h"
#include "platform/text/utf.h"

namespace quorvella::formula {
namespace {

struct CaseRun {
  char32_t first;
  char32_t last;
  std::uint8_t stride;
  std::int32_t delta;
};

struct CaseSpecial {
  char32_t value;
  const char* utf8;
};

#include "metadata/formula/case_tables.inc"

template <std::size_t N>
std::optional<char32_t> map_by_runs(const CaseRun (&runs)[N], char32_t c) {
  // upper_bound finds the first run that starts after c, so the run before it is the only one that
  // can hold c; the runs must be sorted by first. Example: for a run from 100 to 110 with stride 2
  // and delta 1, 104 maps to 105 and 105 maps to nothing.
  auto it = std::upper_bound(std::begin(runs), std::end(runs), c,
                             [](char32_t value, const CaseRun& run) { return value < run.first; });
  if (it == std::begin(runs)) return std::nullopt;
  const CaseRun& run = *(it - 1);
  if (c > run.last || (c - run.first) % run.stride != 0) return std::nullopt;
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + run.delta);
}

template <std::size_t N>
const char* map_special(const CaseSpecial (&specials)[N], char32_t c) {
  auto it = std::lower_bound(std::begin(specials), std::end(specials), c,
                             [](const CaseSpecial& special, char32_t value) { return special.value < value; });
  return it != std::end(specials) && it->value == c ? it->utf8 : nullptr;
}

// A scalar counts as cased when it has a mapping in either direction.
bool is_cased(char32_t c) { return map_by_runs(kLowerRuns, c) || map_by_runs(kUpperRuns, c); }

}  // namespace

std::string change_case(std::string_view text, bool upper) {
  std::string out;
  out.reserve(text.size());
  char32_t previous = 0;
  for (std::size_t i = 0; i < text.size();) {
    Scalar s = decode(text, i);
    if (s.value == 0xfffd && s.size == 1) {
      out.push_back(text[i]);  // a stray byte stays as it is
    } else if (!upper && s.value == 0x3a3) {
      bool next_cased = i + s.size < text.size() && is_cased(decode(text, i + s.size).value);
      text::append_utf8(out, previous != 0 && is_cased(previous) && !next_cased ? 0x3c2 : 0x3c3);
    } else if (const char* special = upper ? map_special(kUpperSpecial, s.value) : map_special(kLowerSpecial, s.value)) {
      out += special;
    } else {
      auto mapped = upper ? map_by_runs(kUpperRuns, s.value) : map_by_runs(kLowerRuns, s.value);
      text::append_utf8(out, mapped.value_or(s.value));
    }
    previous = s.value;
    i += s.size;
  }
  return out;
}

}  // namespace quorvella::formula
