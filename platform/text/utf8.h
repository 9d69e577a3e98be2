// Writing UTF-8. Any thread.
#pragma once

#include <string>

namespace quorvella::text {

// Appends the code point (at most U+10FFFF) in UTF-8.
void append_utf8(std::string& out, char32_t code_point);

}  // namespace quorvella::text
