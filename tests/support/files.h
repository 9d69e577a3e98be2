// Files for tests, on every system.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace quorvella {

// The file's bytes as they are stored; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace quorvella
