// The "loop-scheduler" thread: hits through the real thread, the three ways
// it ends, its start-up with and without an output, and a failed start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/notifier.hpp"
#include "logging/capture.hpp"
#include "loops/loops_fixture.hpp"
#include "loops/scheduler.hpp"

namespace {

using namespace std::chrono_literals;
using loops::LoopTriggerCommand;
using loops::SchedulerUpdate;
using loops_test::hit;

// The limit for waits that should end almost at once, so it is reached only when an expected
// message or wake-up fails to come.
constexpr auto kPatience = 10s;

// The scheduler gets copies of these shared pointers, so a store made by the test moves the time
// that the running thread reads. The counter starts at 0.
struct TestClock {
  std::shared_ptr<std::atomic<std::uint64_t>> frames = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::atomic<bool>> sounding = std::make_shared<std::atomic<bool>>(false);
  loops::SessionClockSource source() const { return {frames, sounding}; }
};

SchedulerUpdate registration(std::size_t slot, std::vector<loops::LoopEvent> events, std::uint64_t length) {
  return SchedulerUpdate::Register{loops::share_events(std::move(events)), slot, length, std::nullopt};
}

// std::get throws when the command holds another alternative, so a command that is not a hit fails
// the test instead of passing unnoticed.
std::uint8_t pad_of(const LoopTriggerCommand& command) {
  return std::get<LoopTriggerCommand::Event>(command.value).pad_index;
}

// Each name of a test of the thread's loop carries "loop_scheduler_thread",
// so that `ctest -R loop_scheduler_thread` repeats them.
TEST(LoopsSchedulerThread, loop_scheduler_thread_sends_hits_in_order_and_joins_at_once) {
  TestClock clock;
  auto scheduler = loops::start_loop_scheduler(clock.source());
  ASSERT_TRUE(scheduler) << scheduler.error().full_message();
  auto notifier = std::make_shared<core::Notifier>();
  scheduler->triggers.attach(notifier);

  // The counter is set before the registration is sent, so the thread cannot take up the loop at
  // frame 0. At 10,000 a loop of 1,000 frames stands at position 0.
  clock.frames->store(10'000);
  ASSERT_TRUE(scheduler->updates.send(registration(3, {hit(0, 0), hit(1, 100), hit(2, 200), hit(3, 900)}, 1'000)));
  std::vector<std::uint8_t> pads;
  // The count is a total over both calls, since pads keeps growing. The inner loop empties the
  // channel after a wake-up because one wake-up may stand for several commands. A timeout returns
  // with pads short, which the comparison after the waits then reports.
  const auto wait_for = [&](std::size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (pads.size() < count) {
      // Every command wakes a waiter on the main loop's notifier.
      if (!notifier->wait_until(deadline)) return;
      while (auto command = scheduler->triggers.try_recv()) pads.push_back(pad_of(*command));
    }
  };
  // Pad 0 must arrive before the clock jumps: it proves that the loop was taken up at 10,000. At
  // 10,250 the position is 250, so the hits at 100 and 200 are due and the one at 900 is not.
  wait_for(1);
  clock.frames->store(10'250);
  wait_for(3);
  EXPECT_THAT(pads, ::testing::ElementsAre(0, 1, 2));

  // Linux thread names hold at most 15 characters and a terminator; this one has 14.
  char name[16] = {};
  ASSERT_EQ(pthread_getname_np(scheduler->thread.native_handle(), name, sizeof name), 0);
  EXPECT_STREQ(name, "loop-scheduler");

  // The thread object moves into an inner block, so its destructor runs at the closing brace and
  // the measured time covers the whole stop.
  const auto before = std::chrono::steady_clock::now();
  { loops::SchedulerThread ending = std::move(scheduler->thread); }
  EXPECT_LT(std::chrono::steady_clock::now() - before, 20ms);
  // The thread has let go of the trigger channel.
  EXPECT_EQ(scheduler->triggers.recv_timeout(kPatience).error(), core::RecvTimeoutError::Disconnected);
}

// The thread body on a thread of the test's, which reports when it returns.
class LoopsSchedulerEnding : public ::testing::Test {
 protected:
  // Can run only once per test, as it moves the channel ends into the thread. Updates sent before
  // this call are already queued when the loop begins, which makes their order certain. The lambda
  // is mutable so that it can move its captures on into run_scheduler.
  void start() {
    auto [done_sender, done_receiver] = core::channel<bool>();
    done_ = std::move(done_receiver);
    thread_ = std::thread([updates = std::move(update_receiver_), triggers = std::move(trigger_sender_),
                           source = clock_.source(), done = std::move(done_sender)]() mutable {
      loops::run_scheduler(std::move(updates), std::move(triggers), std::move(source));
      (void)done.send(true);
    });
  }
  // Takes the single message sent after run_scheduler returns, so ask once per test. A timeout
  // gives false.
  bool ended() { return done_.recv_timeout(kPatience).has_value(); }
  // A loop still running needs the Shutdown, or join would wait forever; destroying a joinable
  // std::thread would end the program. The send result is ignored because the loop may have
  // returned already.
  ~LoopsSchedulerEnding() override {
    if (update_sender_) (void)update_sender_->send(SchedulerUpdate::Shutdown{});
    if (thread_.joinable()) thread_.join();
  }

  TestClock clock_;
  // Each pair must be declared before the members that move its halves out, since members are
  // initialised in declaration order.
  std::pair<core::Sender<SchedulerUpdate>, core::Receiver<SchedulerUpdate>> updates_ = core::channel<SchedulerUpdate>();
  // Optional, as is the trigger receiver below, so that a test can destroy this end of the channel
  // and let the thread see it gone.
  std::optional<core::Sender<SchedulerUpdate>> update_sender_{std::move(updates_.first)};
  core::Receiver<SchedulerUpdate> update_receiver_{std::move(updates_.second)};
  std::pair<core::Sender<LoopTriggerCommand>, core::Receiver<LoopTriggerCommand>> triggers_ =
      core::channel<LoopTriggerCommand>();
  core::Sender<LoopTriggerCommand> trigger_sender_{std::move(triggers_.first)};
  std::optional<core::Receiver<LoopTriggerCommand>> triggers_received_{std::move(triggers_.second)};
  // A placeholder whose sender is already destroyed; start() puts the real receiver here.
  core::Receiver<bool> done_ = core::channel<bool>().second;
  std::thread thread_;
};

TEST_F(LoopsSchedulerEnding, OnShutdownAfterTheQueuedUpdatesAndOneMorePass) {
  // The second registration lies behind the Shutdown in the queue, yet its pad 2 is expected too:
  // the loop must empty the queue and send what is due before it returns.
  ASSERT_TRUE(update_sender_->send(registration(0, {hit(1, 0)}, 1'000)));
  ASSERT_TRUE(update_sender_->send(SchedulerUpdate::Shutdown{}));
  ASSERT_TRUE(update_sender_->send(registration(1, {hit(2, 0)}, 1'000)));
  start();
  ASSERT_TRUE(ended());
  std::vector<std::uint8_t> pads;
  while (auto command = triggers_received_->try_recv()) pads.push_back(pad_of(*command));
  EXPECT_THAT(pads, ::testing::ElementsAre(1, 2));
}

TEST_F(LoopsSchedulerEnding, WhenEveryUpdateSenderIsGone) {
  ASSERT_TRUE(update_sender_->send(registration(0, {hit(4, 0)}, 1'000)));
  // Dropped before the start, so the loop finds one queued registration and then a closed channel.
  // The hit at time 0 must still go out.
  update_sender_.reset();
  start();
  ASSERT_TRUE(ended());
  auto command = triggers_received_->try_recv();
  ASSERT_TRUE(command);
  EXPECT_EQ(pad_of(*command), 4);
}

TEST_F(LoopsSchedulerEnding, WhenTheTriggerReceiverIsGone) {
  // The update sender stays alive and no Shutdown is sent, so only the closed trigger channel can
  // end the loop. The hit at time 0 gives it something to send.
  triggers_received_.reset();
  ASSERT_TRUE(update_sender_->send(registration(0, {hit(4, 0)}, 1'000)));
  start();
  EXPECT_TRUE(ended());
}

TEST(LoopsSchedulerStart, WithoutAnOutputTheFallbackCounterStandsStill) {
  // Must exist before the scheduler starts, to catch the warning logged during start-up.
  logging::CaptureSink logs;
  auto scheduler = loops::start_loop_scheduler(std::nullopt);
  ASSERT_TRUE(scheduler);
  EXPECT_TRUE(logs.has(logging::Level::Warn, "No audio player available for loop scheduler, using fallback tracker"));
  ASSERT_TRUE(scheduler->updates.send(registration(0, {hit(1, 0), hit(2, 1)}, 100)));
  auto first = scheduler->triggers.recv_timeout(kPatience);
  ASSERT_TRUE(first);
  EXPECT_EQ(pad_of(*first), 1);
}

TEST(LoopsSchedulerStart, AThreadThatCannotBeCreatedIsAnError) {
  // Throws the kind of error std::thread gives when the system cannot create a thread. The start
  // must turn it into a returned error that still carries the system's code.
  const core::ThreadStarter refuse = [](core::ThreadBody) -> std::jthread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  TestClock clock;
  auto scheduler = loops::start_loop_scheduler(clock.source(), refuse);
  ASSERT_FALSE(scheduler);
  EXPECT_EQ(scheduler.error().message(), "Failed to spawn scheduler thread");
  EXPECT_TRUE(scheduler.error().os_error());
}

}  // namespace
