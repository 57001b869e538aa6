/*
 * Exercises the channel between threads, first on one thread for its closing rules and then with
 * real producers racing a reader. A channel ends in two ways: when the last sender is gone the
 * receiver first empties the queue and then reports the disconnect, and when the receiver is gone
 * sends return false. An inner block that moves an end into a local destroys that end at a chosen
 * point. Later tests attach a Notifier, which signals that something may be ready, after which the
 * reader polls with try_recv.
 */
#include "core/channel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/notifier.hpp"

namespace {

using namespace std::chrono_literals;

// Long enough never to expire on a healthy machine; a hang shows as a failure.
constexpr auto kPatience = 10s;

TEST(CoreChannel, DeliversInOrderThenReportsDisconnect) {
  auto [tx, rx] = core::channel<std::string>();
  EXPECT_EQ(rx.try_recv().error(), core::RecvError::Empty);
  EXPECT_TRUE(tx.send("one"));
  EXPECT_TRUE(tx.send("two"));
  { auto gone = std::move(tx); }

  // Messages queued before the last sender left still arrive.
  EXPECT_TRUE(rx.is_disconnected());
  // Both receive calls take from the same queue, so mixing them keeps the order: try_recv gets
  // "one" and recv gets "two".
  EXPECT_EQ(rx.try_recv().value(), "one");
  EXPECT_EQ(rx.recv().value(), "two");
  EXPECT_EQ(rx.try_recv().error(), core::RecvError::Disconnected);
  EXPECT_EQ(rx.recv(), std::nullopt);
  // A disconnected, empty channel has to answer at once; if it waited, this would take the full
  // ten seconds and then give Timeout.
  EXPECT_EQ(rx.recv_timeout(kPatience).error(), core::RecvTimeoutError::Disconnected);
}

TEST(CoreChannel, DisconnectWaitsForEveryCopyOfTheSender) {
  auto [tx, rx] = core::channel<int>();
  // The optional lets reset() end this copy's life in the middle of the test, while the channel
  // stays in scope.
  std::optional<core::Sender<int>> copy(tx);
  core::Sender<int> moved = std::move(tx);
  EXPECT_FALSE(tx.send(1)) << "a moved-from sender sends nothing";

  { auto gone = std::move(moved); }
  // Two of the three sender objects no longer count, one moved from and one destroyed, but the
  // copy still holds the channel open, so an empty queue reads as Empty.
  EXPECT_FALSE(rx.is_disconnected());
  EXPECT_EQ(rx.try_recv().error(), core::RecvError::Empty);

  EXPECT_TRUE(copy->send(7));
  copy.reset();
  EXPECT_EQ(rx.try_recv().value(), 7);
  EXPECT_EQ(rx.try_recv().error(), core::RecvError::Disconnected);
}

TEST(CoreChannel, SendFailsOnceTheReceiverIsGoneAndQueuedMessagesAreFreed) {
  auto [tx, rx] = core::channel<std::shared_ptr<int>>();
  auto payload = std::make_shared<int>(5);
  // The weak pointer sees the payload without keeping it alive. After the move into send() the
  // queue holds the only owning reference, so expiry proves that the queue was emptied.
  std::weak_ptr<int> watch = payload;
  ASSERT_TRUE(tx.send(std::move(payload)));
  { auto gone = std::move(rx); }

  EXPECT_TRUE(watch.expired()) << "an unread message outlived its receiver";
  EXPECT_FALSE(tx.send(std::make_shared<int>(6)));
}

TEST(CoreChannel, MoveAssigningAReceiverClosesItsOldChannel) {
  auto [tx1, rx1] = core::channel<int>();
  auto [tx2, rx2] = core::channel<int>();
  // The assignment drops the receiver rx2 held before, so tx2 loses its reader, while tx1 now
  // feeds rx2.
  rx2 = std::move(rx1);
  EXPECT_FALSE(tx2.send(1));
  EXPECT_TRUE(tx1.send(2));
  EXPECT_EQ(rx2.try_recv().value(), 2);
}

TEST(CoreChannel, RecvTimeoutTimesOutWhileSendersRemain) {
  auto [tx, rx] = core::channel<int>();
  EXPECT_EQ(rx.recv_timeout(1ms).error(), core::RecvTimeoutError::Timeout);
  // The largest timeout must not overflow the deadline (UBSan would stop here).
  tx.send(5);
  // The 5 is already queued, so the call returns without waiting. What is tested is the deadline
  // arithmetic, since now plus the largest duration does not fit in a time point.
  EXPECT_EQ(rx.recv_timeout(std::chrono::steady_clock::duration::max()).value(), 5);
}

TEST(CoreChannel, ManyProducersLoseNothingAndKeepTheirOwnOrder) {
  constexpr int kProducers = 4;
  constexpr int kEach = 2000;
  struct Message {
    int producer;
    int sequence;
  };
  auto [tx, rx] = core::channel<Message>();
  std::vector<std::jthread> producers;
  for (int p = 0; p < kProducers; ++p) {
    // Each thread captures its own copy of the sender. The original is dropped after the loop,
    // because while it lived recv() would block forever once the producers had finished.
    producers.emplace_back([p, tx] {
      for (int i = 0; i < kEach; ++i) ASSERT_TRUE(tx.send({p, i}));
    });
  }
  { auto gone = std::move(tx); }

  std::vector<int> next(kProducers, 0);
  int total = 0;
  // recv() ends only when every producer thread has dropped its sender.
  while (std::optional<Message> message = rx.recv()) {
    // Producers may interleave freely, but each one's numbers have to arrive as 0, 1, 2 and so on,
    // so a gap, a repeat or a swap fails here.
    ASSERT_EQ(message->sequence, next[message->producer]) << "producer " << message->producer;
    ++next[message->producer];
    ++total;
  }
  EXPECT_EQ(total, kProducers * kEach);
}

// Both sides keep their senders for the whole exchange, so only the sends can
// wake a blocked receiver; a missed wake-up stalls the exchange until the
// shared deadline.
TEST(CoreChannel, BlockedReceiversWakeOnEverySend) {
  constexpr int kRounds = 1000;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  const auto remaining = [deadline] { return deadline - std::chrono::steady_clock::now(); };
  auto [to_partner, partner_rx] = core::channel<int>();
  auto [to_main, main_rx] = core::channel<int>();
  // The thread is declared after both channels, so it is joined before partner_rx, which it uses
  // by reference, goes away. If the main loop stops early, the partner still leaves when its
  // receive reaches the shared deadline.
  std::jthread partner([&partner_rx, to_main, remaining] {
    for (int i = 0; i < kRounds; ++i) {
      auto value = partner_rx.recv_timeout(remaining());
      if (!value) return;
      to_main.send(*value + 1);
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    ASSERT_TRUE(to_partner.send(i));
    // Round i sends i and expects i + 1 back; a timeout becomes -1, which equals no expected
    // value.
    ASSERT_EQ(main_rx.recv_timeout(remaining()).value_or(-1), i + 1) << "round " << i;
  }
}

TEST(CoreChannel, AttachedNotifierHearsSendsAndTheLastDeparture) {
  auto notifier = std::make_shared<core::Notifier>();
  auto [tx, rx] = core::channel<int>();
  rx.attach(notifier);
  const auto deadline = [] { return std::chrono::steady_clock::now() + kPatience; };

  std::jthread sender([tx] { tx.send(1); });
  ASSERT_TRUE(notifier->wait_until(deadline()));
  // Once the thread has ended, its copy of the sender is gone too, so tx is the last one and
  // dropping it below has to signal.
  sender.join();
  EXPECT_EQ(rx.try_recv().value(), 1);

  { auto gone = std::move(tx); }
  ASSERT_TRUE(notifier->wait_until(deadline())) << "the last sender's departure did not signal";
  EXPECT_EQ(rx.try_recv().error(), core::RecvError::Disconnected);
}

TEST(CoreChannel, AttachingToAReadyChannelSignalsAtOnce) {
  auto [tx, rx] = core::channel<int>();
  tx.send(1);
  auto notifier = std::make_shared<core::Notifier>();
  rx.attach(notifier);
  // A deadline of now leaves no time to wait, so true means the signal was already raised inside
  // attach().
  EXPECT_TRUE(notifier->wait_until(std::chrono::steady_clock::now()));

  auto [tx2, rx2] = core::channel<int>();
  { auto gone = std::move(tx2); }
  rx2.attach(notifier);
  // The wait above used up the first signal, so this one can only come from attaching to a channel
  // that is empty but disconnected.
  EXPECT_TRUE(notifier->wait_until(std::chrono::steady_clock::now()));
}

// The main loop's shape: one notifier, several channels, each drained without
// blocking after every wake-up until all of them are disconnected.
TEST(CoreChannel, OneNotifierServesSeveralChannelsWithoutLostWakeUps) {
  constexpr int kSources = 3;
  constexpr int kEach = 3000;
  auto notifier = std::make_shared<core::Notifier>();
  std::vector<core::Receiver<int>> receivers;
  std::vector<std::jthread> producers;
  for (int s = 0; s < kSources; ++s) {
    auto [tx, rx] = core::channel<int>();
    rx.attach(notifier);
    // The receiver is attached before it moves into the vector, so the attachment has to survive
    // the move.
    receivers.push_back(std::move(rx));
    // The thread takes the only sender, so its channel disconnects when the thread ends; that
    // departure is what finally closes the source in the loop below.
    producers.emplace_back([tx = std::move(tx)] {
      for (int i = 0; i < kEach; ++i) tx.send(i);
    });
  }

  std::vector<int> received(kSources, 0);
  std::vector<bool> open(kSources, true);
  int open_count = kSources;
  while (open_count > 0) {
    ASSERT_TRUE(notifier->wait_until(std::chrono::steady_clock::now() + kPatience))
        << "waiting with " << open_count << " sources open";
    for (int s = 0; s < kSources; ++s) {
      // Signals do not add up, so one wake-up may stand for many messages from several channels.
      // Each open channel is therefore read until it is empty; stopping after one message could
      // leave others waiting with no further signal to announce them.
      while (open[s]) {
        auto message = receivers[s].try_recv();
        if (message) {
          // The count received so far is also the next expected value, because each source sends
          // 0, 1, 2 and so on.
          ASSERT_EQ(*message, received[s]);
          ++received[s];
        } else {
          if (message.error() == core::RecvError::Disconnected) {
            open[s] = false;
            --open_count;
          }
          break;
        }
      }
    }
  }
  EXPECT_EQ(received, std::vector<int>(kSources, kEach));
}

}  // namespace
