#include "platform/memory/memory.h"

#include <malloc.h>

namespace quorvella::memory {

// glibc keeps freed pages in every thread's arena until asked.
void give_back_free_pages() { malloc_trim(0); }

}  // namespace quorvella::memory
