// The settings file reader on any bytes: what it reads it writes back in a
// form that reads again undamaged, to the same values, and writes the same.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/registry/reg_file.h"

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
  using namespace quorvella::registry;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  RegFile file = RegFile::parse(bytes);
  const std::string written = file.serialize();
  RegFile again = RegFile::parse(written);
  check(!again.damaged());
  check(again.serialize() == written);
  for (const char* name : {"seconds", "size", "color", ""}) {
    check(again.value("Software\\Quorvella\\Zemarot", name) == file.value("Software\\Quorvella\\Zemarot", name));
  }
  file.set_value("Software\\Quorvella\\Zemarot", "size", {REG_DWORD, {std::byte{75}, {}, {}, {}}});
  check(RegFile::parse(file.serialize()).value("Software\\Quorvella\\Zemarot", "size") ==
        (Value{REG_DWORD, {std::byte{75}, {}, {}, {}}}));
  return 0;
}
