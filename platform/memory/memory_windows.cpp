#include "platform/memory/memory.h"

#include <malloc.h>

namespace quorvella::memory {

void give_back_free_pages() { _heapmin(); }

}  // namespace quorvella::memory
