#include "platform/env/env.h"

#include <cstdlib>

#include "platform/text/utf.h"

namespace quorvella::env {

std::optional<std::string> get(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !text::is_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace quorvella::env
