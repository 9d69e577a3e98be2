/*
 * Tests the one-shot channel and the task executor. It checks what try_receive and ready report
 * before and after a send or a dropped sender. It checks that a message sent after its receiver is
 * gone is destroyed on the worker's thread. It checks that block_on runs nested tasks until the
 * workers answer, sleeping rather than spinning meanwhile.
 */
#include "channel.h"

#include <time.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "task.h"

namespace quorvella {
namespace {

using namespace std::chrono_literals;

// Turns a received value into the short phrases the cases compare against, such as "message 7"; T
// must be accepted by std::to_string.
template <typename T>
std::string describe(const oneshot::Received<T>& received) {
  if (std::holds_alternative<oneshot::NothingYet>(received)) return "nothing yet";
  if (std::holds_alternative<oneshot::SenderEnded>(received)) return "sender ended";
  return "message " + std::to_string(std::get<T>(received));
}

TEST(OneShotTest, TryReceiveTellsNothingYetFromAnEndedSender) {
  enum class Step { Send, DropSender };
  struct Case {
    std::vector<Step> steps;  // before each step and after the last, one try_receive
    std::vector<std::string> seen;
  };
  const Case cases[] = {
      {{Step::Send}, {"nothing yet", "message 7"}},
      {{Step::DropSender}, {"nothing yet", "sender ended"}},
      {{Step::Send, Step::DropSender}, {"nothing yet", "message 7", "sender ended"}},
  };
  for (const Case& c : cases) {
    auto [sender, receiver] = oneshot::channel<int>();
    // The sender sits in an optional so that a step can end it with reset, which runs its
    // destructor before the end of the scope.
    std::optional<oneshot::Sender<int>> held(std::move(sender));
    std::vector<std::string> seen{describe(receiver.try_receive())};
    for (Step step : c.steps) {
      if (step == Step::Send) std::move(*held).send(7);
      // Reset after Send too: a sent sender no longer holds the state, so in the third case the
      // second try_receive sees the taken message as "sender ended".
      held.reset();
      seen.push_back(describe(receiver.try_receive()));
    }
    EXPECT_EQ(seen, c.seen);
  }
}

TEST(OneShotTest, ReadyTellsWhetherTryReceiveWouldGiveSomething) {
  {
    auto [sender, receiver] = oneshot::channel<int>();
    EXPECT_FALSE(receiver.ready());
    std::move(sender).send(7);
    EXPECT_TRUE(receiver.ready());
    EXPECT_TRUE(receiver.ready()) << "asking takes nothing";
    EXPECT_EQ(describe(receiver.try_receive()), "message 7");
    EXPECT_TRUE(receiver.ready()) << "the sender has ended";
  }
  auto [sender, receiver] = oneshot::channel<int>();
  std::optional<oneshot::Sender<int>> held(std::move(sender));
  // Dropping the sender without a message marks it ended, so ready is true although there is no
  // message.
  held.reset();
  EXPECT_TRUE(receiver.ready());
  EXPECT_EQ(describe(receiver.try_receive()), "sender ended");
}

// Records the thread that destroys it.
struct Tracked {
  explicit Tracked(std::promise<std::thread::id>* gone) : gone(gone) {}
  // The move empties the source so that only the last owner fulfils the promise; a promise set
  // twice would throw.
  Tracked(Tracked&& other) noexcept : gone(std::exchange(other.gone, nullptr)) {}
  ~Tracked() {
    if (gone != nullptr) gone->set_value(std::this_thread::get_id());
  }
  std::promise<std::thread::id>* gone;
};

TEST(OneShotTest, AMessageWithoutReceiverIsDroppedOnTheSendersThread) {
  std::promise<std::thread::id> gone;
  auto [sender, receiver] = oneshot::channel<Tracked>();
  { auto dropped = std::move(receiver); }
  std::promise<std::thread::id> worker;
  oneshot::spawn_worker([&, sender = std::move(sender)]() mutable {
    worker.set_value(std::this_thread::get_id());
    std::move(sender).send(Tracked(&gone));
  });
  const std::thread::id sent_on = worker.get_future().get();
  // The thread that ran Tracked's destructor must be the one that sent it, not the test thread.
  EXPECT_EQ(gone.get_future().get(), sent_on);
  EXPECT_NE(sent_on, std::this_thread::get_id());
}

// CPU time used by the calling thread alone, so time spent asleep in block_on does not count.
double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

async::Task<std::optional<int>> await_message(oneshot::Receiver<int> receiver) {
  co_return co_await receiver;
}

async::Task<int> sum_of_nested(oneshot::Receiver<int> first, oneshot::Receiver<int> second) {
  const std::optional<int> a = co_await await_message(std::move(first));
  const std::optional<int> b = co_await await_message(std::move(second));
  // A missing first answer counts -100 and a missing second -1000, so the sum shows which sender
  // ended: none and 5 give -95.
  co_return a.value_or(-100) + b.value_or(-1000);
}

TEST(TaskTest, BlockOnSleepsUntilAWorkerAnswersAndNestsTasks) {
  struct Case {
    std::optional<int> first;  // none: the sender ends without a message
    std::optional<int> second;
    std::chrono::milliseconds delay;
    int sum;
  };
  const Case cases[] = {
      {1, 2, 0ms, 3},
      {1, 2, 200ms, 3},
      {std::nullopt, 5, 0ms, -95},
      {4, std::nullopt, 200ms, -996},
  };
  for (const Case& c : cases) {
    auto [first_sender, first] = oneshot::channel<int>();
    auto [second_sender, second] = oneshot::channel<int>();
    auto answer = [](oneshot::Sender<int> sender, std::optional<int> value, std::chrono::milliseconds delay) {
      oneshot::spawn_worker([sender = std::move(sender), value, delay]() mutable {
        std::this_thread::sleep_for(delay);
        if (value) std::move(sender).send(*value);
      });
    };
    answer(std::move(first_sender), c.first, c.delay);
    answer(std::move(second_sender), c.second, c.delay);
    const double cpu = thread_cpu_seconds();
    EXPECT_EQ(async::block_on(sum_of_nested(std::move(first), std::move(second))), c.sum);
    // A wait that polled would spend the delay on the processor.
    if (c.delay > 0ms) {
      // The limit is a quarter of the 200 ms delay, leaving room for setup but not for a wait that
      // polls.
      EXPECT_LT(thread_cpu_seconds() - cpu, 0.05) << "the executor did not sleep";
    }
  }
}

}  // namespace
}  // namespace quorvella
