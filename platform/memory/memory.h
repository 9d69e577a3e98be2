// The process's heap, and the memory of big pictures.
#pragma once

#include <cstddef>
#include <new>

namespace quorvella::memory {

// Fixes the heap's two thresholds for the rest of the process: blocks under
// 4 MiB come from the heap, and up to 8 MiB of free space at its top stays
// for the next blocks. Left to itself, glibc raises both to the largest block
// freed so far, so that how fast a step allocates would hang on what the
// process freed before it. The heap also grows ahead, by 32 MiB of address
// space, and what it spans then asks for huge pages where the system has
// them: the main thread's blocks (the GL driver's textures among them) are
// touched in a few page faults, not one per 4 KiB, which costs 10 ms for a 4
// MiB texture where page faults are slow (virtual machines). Once, at the
// start, before other threads.
void fix_heap_thresholds();

// Gives the system back the heap's free pages (after a step that freed much,
// such as replacing layers). Costs a walk over the heap; any thread.
void give_back_free_pages();

// Blocks of this size or more come straight from the system, in pages that
// the system may back with large pages where it can: a picture of the
// screen's size is then touched in a few page faults, not in thousands.
inline constexpr std::size_t kLargeBlock = std::size_t(2) << 20;

// A block of `bytes` bytes (at least kLargeBlock), zero-filled, aligned for
// any type; nullptr when the system has no memory to give. Any thread.
void* allocate_large(std::size_t bytes) noexcept;
// Gives back a block of allocate_large with the same size.
void free_large(void* block, std::size_t bytes) noexcept;

// A standard allocator for buffers of pixels: small ones come from the heap,
// large ones from allocate_large.
template <typename T>
struct PixelAllocator {
  using value_type = T;

  PixelAllocator() = default;
  template <typename U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (count > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = count * sizeof(T);
    if (bytes < kLargeBlock) return static_cast<T*>(::operator new(bytes));
    void* block = allocate_large(bytes);
    if (block == nullptr) throw std::bad_alloc();
    return static_cast<T*>(block);
  }
  void deallocate(T* block, std::size_t count) noexcept {
    const std::size_t bytes = count * sizeof(T);
    if (bytes < kLargeBlock) {
      ::operator delete(block);
    } else {
      free_large(block, bytes);
    }
  }

  template <typename U>
  friend bool operator==(const PixelAllocator&, const PixelAllocator<U>&) noexcept {
    return true;
  }
};

}  // namespace quorvella::memory
