// The process's heap.
#pragma once

namespace quorvella::memory {

// Gives the system back the heap's free pages (after a step that freed much,
// such as replacing layers). Costs a walk over the heap; any thread.
void give_back_free_pages();

}  // namespace quorvella::memory
