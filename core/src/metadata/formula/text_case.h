// Unicode case mapping of formula texts, for str::to_lowercase and
// str::to_uppercase.
//
// Internal to the formula modules. Pure functions, for any thread.
#pragma once

#include <string>
#include <string_view>

namespace quorvella::formula {

// The text in upper or lower case by the full mappings (one character may
// become several); Σ becomes ς at the end of a word. Bytes that are not
// UTF-8 stay as they are.
std::string change_case(std::string_view text, bool upper);

}  // namespace quorvella::formula
