// The log file, opened the way the OS allows other processes to read, write
// and delete it while we log.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "base/result.h"

namespace quorvella::log {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Creates or truncates the file. Error: the system's error text.
Result<UniqueFile> open_log_file(const std::string& path);

}  // namespace quorvella::log
