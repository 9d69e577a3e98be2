/*
 * Creates or truncates the file with fopen "wb"; on failure returns the errno text.
 */
#include <cerrno>
#include <cstring>

#include "platform/log/log_file.h"

namespace quorvella::log {

Result<UniqueFile> open_log_file(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return fail(std::strerror(errno));
  return UniqueFile(file);
}

}  // namespace quorvella::log
