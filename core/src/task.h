// Asynchronous work as C++20 coroutines, and an executor that runs one on
// the calling thread, sleeping while it waits.
//
//     Task<int> answer() { co_return 42; }
//     Task<int> twice() { co_return 2 * co_await answer(); }
//     int four_two = block_on(twice());
//
// A task starts when it is awaited or given to block_on, and runs on that
// thread. It suspends where it awaits something that is not there yet (a
// message of a one-shot channel, channel.h); whoever fulfils it, on any
// thread, fires the task's waker, and the executor resumes the task on its
// own thread. Exceptions are not used: one that leaves a task ends the
// process.
#pragma once

#include <condition_variable>
#include <coroutine>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quorvella::async {

namespace detail {
struct ExecutorState;
}

// Tells the executor that a suspended task can go on. Fire it once; any thread.
class Waker {
 public:
  void wake() const;

 private:
  friend struct detail::ExecutorState;
  Waker(std::shared_ptr<detail::ExecutorState> executor, std::coroutine_handle<> handle)
      : executor_(std::move(executor)), handle_(handle) {}

  std::shared_ptr<detail::ExecutorState> executor_;
  std::coroutine_handle<> handle_;
};

namespace detail {

// The run queue of block_on: handles to resume, and the sleep until there is one.
struct ExecutorState : std::enable_shared_from_this<ExecutorState> {
  // The waker that resumes `handle` on the executor's thread.
  Waker waker_for(std::coroutine_handle<> handle) { return Waker(shared_from_this(), handle); }
  // Any thread.
  void schedule(std::coroutine_handle<> handle);
  // Resumes `root`, then whatever is woken, until `root` is done; sleeps
  // while nothing is woken.
  void run(std::coroutine_handle<> root);

 private:
  std::mutex mutex_;
  std::condition_variable woken_;
  std::deque<std::coroutine_handle<>> ready_;
};

// What every task's promise carries: the executor it runs on and the task
// that awaits it.
struct PromiseBase {
  ExecutorState* executor = nullptr;
  std::coroutine_handle<> continuation{};

  std::suspend_always initial_suspend() noexcept { return {}; }
  auto final_suspend() noexcept {
    struct Final {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<>) noexcept { return next; }
      void await_resume() noexcept {}
      std::coroutine_handle<> next;
    };
    return Final{continuation ? continuation : std::noop_coroutine()};
  }
  void unhandled_exception() noexcept { std::terminate(); }
};

}  // namespace detail

// The waker of the task that is suspending in `handle`, for awaitables.
template <typename Promise>
Waker waker_of(std::coroutine_handle<Promise> handle) {
  return handle.promise().executor->waker_for(handle);
}

template <typename T>
class [[nodiscard]] Task {
 public:
  struct promise_type : detail::PromiseBase {
    std::optional<T> value;

    Task get_return_object() { return Task(std::coroutine_handle<promise_type>::from_promise(*this)); }
    template <typename U>
    void return_value(U&& result) {
      value.emplace(std::forward<U>(result));
    }
  };

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() {
    if (handle_) handle_.destroy();
  }

  struct Awaiter {
    std::coroutine_handle<promise_type> child;
    bool await_ready() noexcept { return false; }
    template <typename Promise>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> parent) noexcept {
      child.promise().executor = parent.promise().executor;
      child.promise().continuation = parent;
      return child;
    }
    T await_resume() { return std::move(*child.promise().value); }
  };

  // Runs the task on the awaiting task's executor; gives its result.
  Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }

 private:
  template <typename U>
  friend U block_on(Task<U> task);
  explicit Task(std::coroutine_handle<promise_type> handle) : handle_(handle) {}

  std::coroutine_handle<promise_type> handle_;
};

// Runs the task to its end on the calling thread and gives its result. The
// thread sleeps whenever the task waits, until its waker fires.
template <typename T>
T block_on(Task<T> task) {
  auto executor = std::make_shared<detail::ExecutorState>();
  task.handle_.promise().executor = executor.get();
  executor->run(task.handle_);
  return std::move(*task.handle_.promise().value);
}

}  // namespace quorvella::async
