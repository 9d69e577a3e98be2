// XML texts whose entities expand far beyond their size.
#pragma once

#include <string>
#include <string_view>

#include <fmt/format.h>

namespace quorvella::fixtures {

// Ten levels of ten references each, 10^10 copies of "lol", as the content
// between root_start and root_end.
inline std::string billion_laughs(std::string_view root_start, std::string_view root_end) {
  std::string text = "<!DOCTYPE svg [<!ENTITY a0 'lol'>";
  for (int i = 1; i <= 10; ++i) {
    text += fmt::format("<!ENTITY a{} '", i);
    for (int k = 0; k < 10; ++k) text += fmt::format("&a{};", i - 1);
    text += "'>";
  }
  return fmt::format("{}]>{}&a10;{}", text, root_start, root_end);
}

// One entity of 100,000 characters referenced 10,000 times, as the content
// between root_start and root_end.
inline std::string quadratic_blowup(std::string_view root_start, std::string_view root_end) {
  std::string text = fmt::format("<!DOCTYPE svg [<!ENTITY big '{}'>]>{}", std::string(100'000, 'x'), root_start);
  for (int i = 0; i < 10'000; ++i) text += "&big;";
  return text += root_end;
}

}  // namespace quorvella::fixtures
