#include "platform/memory/memory.h"

#include <malloc.h>
#include <windows.h>

namespace quorvella::memory {

// The Windows heap moves no thresholds with what was freed.
void fix_heap_thresholds() {}

void give_back_free_pages() { _heapmin(); }

// Large pages need a privilege that a screensaver does not hold; committed
// pages straight from the system still keep big pictures out of the heap.
void* allocate_large(std::size_t bytes) noexcept {
  return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void free_large(void* block, std::size_t /*bytes*/) noexcept {
  if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

}  // namespace quorvella::memory
