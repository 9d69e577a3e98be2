/*
 * Wakers push their handle onto the executor's queue under its mutex and wake the sleeping thread.
 * run resumes the root, then each queued handle in turn, until the root is done.
 */
#include "task.h"

namespace quorvella::async {

void Waker::wake() const { executor_->schedule(handle_); }

namespace detail {

void ExecutorState::schedule(std::coroutine_handle<> handle) {
  {
    std::lock_guard lock(mutex_);
    ready_.push_back(handle);
  }
  woken_.notify_one();
}

void ExecutorState::run(std::coroutine_handle<> root) {
  root.resume();
  while (!root.done()) {
    std::coroutine_handle<> next;
    {
      std::unique_lock lock(mutex_);
      woken_.wait(lock, [this] { return !ready_.empty(); });
      next = ready_.front();
      ready_.pop_front();
    }
    next.resume();
  }
}

}  // namespace detail
}  // namespace quorvella::async
