// Unicode White_Space in UTF-8 text.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvella {

// The byte count of the White_Space character that begins the text; 0 for none.
std::size_t leading_white_space(std::string_view text);
// The byte count of the White_Space character that ends the text; 0 for none.
std::size_t trailing_white_space(std::string_view text);
// The text without the White_Space characters at both ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace quorvella
