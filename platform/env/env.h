// The process environment.
#pragma once

#include <optional>
#include <string>

namespace quorvella::env {

// The variable's value as UTF-8 text; none when it is unset or not valid Unicode.
// Any thread.
std::optional<std::string> get(const char* name);

}  // namespace quorvella::env
