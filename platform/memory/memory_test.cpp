#include "platform/memory/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace quorvella::memory {
namespace {

// Blocks of every kind of length: just large, with a short and a long tail
// past whole huge pages, and one of a full-HD picture.
TEST(MemoryTest, LargeBlocksAreZeroedWritableAndGoBack) {
  const std::size_t sizes[] = {kLargeBlock, kLargeBlock + 1, 3 * kLargeBlock - 4096, 3 * kLargeBlock + 4096,
                               1920 * 1080 * 4};
  for (int round = 0; round < 2; ++round)
    for (std::size_t size : sizes) {
      SCOPED_TRACE(size);
      auto* block = static_cast<std::uint8_t*>(allocate_large(size));
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u);
      for (std::size_t at = 0; at < size; at += 4096) ASSERT_EQ(block[at], 0) << at;
      EXPECT_EQ(block[size - 1], 0);
      block[0] = 1;
      block[size - 1] = 2;
      free_large(block, size);
    }
}

TEST(MemoryTest, PixelBuffersOfAnySizeHoldWhatIsWritten) {
  for (std::size_t size : {std::size_t(16), kLargeBlock - 1, kLargeBlock, 5 * kLargeBlock / 2}) {
    SCOPED_TRACE(size);
    std::vector<std::uint8_t, PixelAllocator<std::uint8_t>> pixels(size, 7);
    pixels.back() = 9;
    auto copy = pixels;
    EXPECT_EQ(copy, pixels);
    pixels.resize(size * 2, 3);
    EXPECT_EQ(pixels[size - 1], 9);
    EXPECT_EQ(pixels.back(), 3);
  }
}

}  // namespace
}  // namespace quorvella::memory
