#include "platform/memory/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorvella::memory {

namespace {

// Transparent huge pages are 2 MiB on the machines this runs on; a mapping
// only gets them where it covers whole, aligned 2 MiB ranges.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

// The length mapped for a block: rounded up to whole huge pages when that
// adds little, so that its tail is not thousands of small pages.
std::size_t mapped_length(std::size_t bytes) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t whole = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  if (whole - bytes <= bytes / 8) return whole;
  return (bytes + page - 1) / page * page;
}

// The heap's mappings (the main arena's, which the main thread allocates
// from) asked for huge pages.
void advise_heap_huge() {
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return;
  char line[512];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    if (std::strstr(line, "[heap]") == nullptr) continue;
    std::uintptr_t from = 0;
    std::uintptr_t to = 0;
    if (std::sscanf(line, "%" SCNxPTR "-%" SCNxPTR, &from, &to) == 2 && to > from) {
      madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);  // a hint, as for large blocks
    }
  }
  std::fclose(maps);
}

}  // namespace

void fix_heap_thresholds() {
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 8 << 20);
  // The heap grows by 32 MiB of address space at a time, and grows so now;
  // then all of it asks for huge pages.
  mallopt(M_TOP_PAD, 32 << 20);
  void* volatile grown = std::malloc(std::size_t(3) << 20);
  std::free(grown);
  advise_heap_huge();
}

// glibc keeps freed pages in every thread's arena until asked.
void give_back_free_pages() { malloc_trim(0); }

void* allocate_large(std::size_t bytes) noexcept {
  if (bytes > SIZE_MAX / 2) return nullptr;
  const std::size_t length = mapped_length(bytes);
  // One huge page more, so that the block can start on a huge page's
  // boundary; what is left over before and after goes back at once.
  const std::size_t mapped = length + kHugePage;
  void* at = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(at);
  const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
  if (aligned > start) munmap(at, aligned - start);
  if (start + mapped > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), start + mapped - aligned - length);
  auto* block = reinterpret_cast<void*>(aligned);
  madvise(block, length, MADV_HUGEPAGE);  // a hint: without it the block is just slower to touch
  return block;
}

void free_large(void* block, std::size_t bytes) noexcept {
  if (block != nullptr) munmap(block, mapped_length(bytes));
}

}  // namespace quorvella::memory
