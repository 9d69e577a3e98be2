#include "platform/memory/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace quorvella::memory {
namespace {

// The flags the kernel keeps for the mapping that holds `address`.
std::string mapping_flags(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= at && at < to;
    } else if (inside && line.starts_with("VmFlags:")) {
      return line;
    }
  }
  return "";
}

// The whole block asks for huge pages and starts on one's boundary, or the
// kernel gives it small pages after all.
TEST(MemoryLinuxTest, LargeBlocksAskForHugePagesFromABoundary) {
  const std::size_t size = 1920 * 1080 * 4;
  void* block = allocate_large(size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kLargeBlock, 0u);
  EXPECT_NE(mapping_flags(block).find(" hg"), std::string::npos) << mapping_flags(block);
  EXPECT_NE(mapping_flags(static_cast<char*>(block) + size - 1).find(" hg"), std::string::npos);
  free_large(block, size);
}

// After the fix the heap spans its growth ahead, all of it asking for huge
// pages: a texture-sized block of the main thread's heap gets them too.
TEST(MemoryLinuxTest, TheFixedHeapAsksForHugePages) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer's allocator has no glibc heap";
#endif
  if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled")) GTEST_SKIP() << "no huge pages here";
  fix_heap_thresholds();
  const std::size_t size = 972 * 972 * 4;
  void* volatile block = std::malloc(size);
  ASSERT_NE(block, nullptr);
  EXPECT_NE(mapping_flags(block).find(" hg"), std::string::npos) << mapping_flags(block);
  EXPECT_NE(mapping_flags(static_cast<char*>(block) + size - 1).find(" hg"), std::string::npos);
  std::free(block);
}

}  // namespace
}  // namespace quorvella::memory
