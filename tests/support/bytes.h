// Byte strings for tests, written as numbers: bytes({0x01, 0x00, 0xff}).
#pragma once

#include <cstddef>
#include <initializer_list>
#include <vector>

namespace quorvella {

inline std::vector<std::byte> bytes(std::initializer_list<int> values) {
  std::vector<std::byte> out;
  for (int v : values) out.push_back(static_cast<std::byte>(v));
  return out;
}

}  // namespace quorvella
