// One-shot channels: one message from a worker thread to whoever waits for
// it, and the detached worker threads that send them.
//
//     auto [sender, receiver] = oneshot::channel<Result<Pixmap>>();
//     spawn_worker([sender = std::move(sender)]() mutable { std::move(sender).send(render()); });
//     ...
//     if (auto* done = std::get_if<Result<Pixmap>>(&received = receiver.try_receive())) ...
//
// Either side may go first: a message sent after the receiver was dropped is
// dropped on the sender's thread without a word; a sender dropped without a
// message tells the receiver so (the job ended without an answer). Each side
// belongs to one thread at a time; the two may be on different threads.
#pragma once

#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>

#include "task.h"

namespace quorvella::oneshot {

namespace detail {

template <typename T>
struct State {
  std::mutex mutex;
  std::optional<T> message;
  bool sender_ended = false;  // sent, or dropped without sending
  bool receiver_gone = false;
  std::optional<async::Waker> waker;  // of a task that awaits the message
};

}  // namespace detail

// What try_receive gives: nothing yet, the sender ended without a message
// (or the message was taken already), or the message.
struct NothingYet {};
struct SenderEnded {};
template <typename T>
using Received = std::variant<NothingYet, SenderEnded, T>;

template <typename T>
class Receiver;

template <typename T>
class Sender {
 public:
  Sender(Sender&&) noexcept = default;
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      end();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { end(); }

  // Hands the message over; without a receiver it is dropped here.
  void send(T message) && {
    std::shared_ptr<detail::State<T>> state = std::move(state_);
    std::optional<async::Waker> waker;
    {
      std::lock_guard lock(state->mutex);
      state->sender_ended = true;
      if (state->receiver_gone) return;  // `message` goes with this frame
      state->message.emplace(std::move(message));
      waker = std::exchange(state->waker, std::nullopt);
    }
    if (waker) waker->wake();
  }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Sender(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}

  void end() {
    if (!state_) return;
    std::optional<async::Waker> waker;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_ended = true;
      waker = std::exchange(state_->waker, std::nullopt);
    }
    state_.reset();
    if (waker) waker->wake();
  }

  std::shared_ptr<detail::State<T>> state_;
};

template <typename T>
class Receiver {
 public:
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      end();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Receiver() { end(); }

  // Never blocks: whether try_receive would give the message or the
  // sender's end rather than NothingYet. Takes nothing.
  bool ready() const {
    std::lock_guard lock(state_->mutex);
    return state_->message || state_->sender_ended;
  }

  // Never blocks.
  Received<T> try_receive() {
    std::lock_guard lock(state_->mutex);
    if (state_->message) {
      Received<T> received(std::in_place_index<2>, std::move(*state_->message));
      state_->message.reset();
      return received;
    }
    if (state_->sender_ended) return SenderEnded{};
    return NothingYet{};
  }

  struct Awaiter {
    Receiver& receiver;
    bool await_ready() { return receiver.ready(); }
    template <typename Promise>
    bool await_suspend(std::coroutine_handle<Promise> handle) {
      std::lock_guard lock(receiver.state_->mutex);
      if (receiver.state_->message || receiver.state_->sender_ended) return false;
      receiver.state_->waker = async::waker_of(handle);
      return true;
    }
    std::optional<T> await_resume() {
      Received<T> received = receiver.try_receive();
      if (T* message = std::get_if<T>(&received)) return std::move(*message);
      return std::nullopt;
    }
  };

  // In a task: waits for the message; none when the sender ended without one.
  Awaiter operator co_await() & noexcept { return Awaiter{*this}; }

 private:
  template <typename U>
  friend std::pair<Sender<U>, Receiver<U>> channel();
  explicit Receiver(std::shared_ptr<detail::State<T>> state) : state_(std::move(state)) {}

  void end() {
    if (!state_) return;
    std::optional<T> message;  // dropped outside the lock
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_gone = true;
      if (state_->message) message.emplace(std::move(*state_->message));
      state_->message.reset();
    }
    state_.reset();
  }

  std::shared_ptr<detail::State<T>> state_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> channel() {
  auto state = std::make_shared<detail::State<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

namespace detail {
template <typename T>
async::Task<std::optional<T>> received(Receiver<T>& receiver) {
  co_return co_await receiver;
}
}  // namespace detail

// Waits for the message on the calling thread (a worker's: never the event
// loop's); none when the sender ended without one.
template <typename T>
std::optional<T> wait_for(Receiver<T>& receiver) {
  return async::block_on(detail::received(receiver));
}

namespace detail {
[[noreturn]] void thread_not_started(const std::system_error& error);
}

// Runs the job on a new detached thread. A thread that cannot be started
// ends the process.
template <typename Job>
void spawn_worker(Job job) {
  try {
    std::thread(std::move(job)).detach();
  } catch (const std::system_error& error) {
    detail::thread_not_started(error);
  }
}

}  // namespace quorvella::oneshot
