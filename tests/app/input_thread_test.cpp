#include "app/input_thread.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <vector>

#include "support/fake_clock.hpp"
#include "support/tui_print.hpp"
#include "support/tui_scripted_events.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::ScriptedEventSource;

term::KeyEvent key(char32_t c, term::KeyEventKind kind = term::KeyEventKind::Press) {
  return term::KeyEvent{term::KeyCode::character(c), term::KeyModifiers::None, kind};
}

// The receiver's messages until every sender is gone (bounded by 5 s).
std::vector<term::KeyEvent> receive_until_disconnected(core::Receiver<term::KeyEvent>& rx) {
  std::vector<term::KeyEvent> out;
  while (true) {
    auto got = rx.recv_timeout(5s);
    if (!got) {
      EXPECT_EQ(got.error(), core::RecvTimeoutError::Disconnected);
      return out;
    }
    out.push_back(*got);
  }
}

TEST(AppInputThread, ForwardsEveryKeyInOrderAndDropsOtherEvents) {
  auto source = std::make_shared<ScriptedEventSource>();
  auto [tx, rx] = core::channel<term::KeyEvent>();
  app::InputThread input(source);
  input.start(std::move(tx));
  const std::vector<term::KeyEvent> keys = {key(U'a'), key(U'a', term::KeyEventKind::Repeat),
                                            key(U'a', term::KeyEventKind::Repeat),
                                            key(U'a', term::KeyEventKind::Release), key(U'b')};
  source->push(term::Event(keys[0]));
  source->push(term::Event(keys[1]));
  source->push(term::Event(term::FocusEvent{true}));
  source->push(term::Event(keys[2]));
  source->push(ScriptedEventSource::PollFailure{});  // does not end the thread
  source->push(term::Event(keys[3]));
  source->push(term::Event(keys[4]));
  source->push(ScriptedEventSource::EndOfInput{});    // ends it
  // The thread ends on its own; its sender goes, and the channel reports it
  // once the queued keys are taken.
  EXPECT_EQ(receive_until_disconnected(rx), keys);
  input.stop();
}

TEST(AppInputThread, StopEndsAnIdleThread) {
  auto source = std::make_shared<ScriptedEventSource>();
  auto [tx, rx] = core::channel<term::KeyEvent>();
  app::InputThread input(source);
  input.start(std::move(tx));
  input.stop();
  EXPECT_FALSE(input.joinable());
  EXPECT_TRUE(rx.is_disconnected());
}

TEST(AppInputThread, EndsAtTheNextKeyOnceTheReceiverIsGone) {
  std::promise<void> released;
  auto source = std::make_shared<ScriptedEventSource>();
  source->on_destroy([&] { released.set_value(); });
  std::weak_ptr<ScriptedEventSource> weak = source;
  app::InputThread input(source);
  {
    auto [tx, rx] = core::channel<term::KeyEvent>();
    input.start(std::move(tx));
  }  // the main loop's receiver is dropped
  source->push(term::Event(key(U'x')));
  source.reset();
  // The thread lets go of the source only when it ends.
  ASSERT_EQ(released.get_future().wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(weak.expired());
}

TEST(AppInputThread, DestroyingARunningOwnerStopsTheThread) {
  auto source = std::make_shared<ScriptedEventSource>();
  auto [tx, rx] = core::channel<term::KeyEvent>();
  {
    app::InputThread input(source);
    input.start(std::move(tx));
  }  // no std::terminate: the destructor stops and joins
  EXPECT_TRUE(rx.is_disconnected());
}

// A poll that fails at once is retried only after the rest of its 10 ms
// period: over one (fake) second, about 100 polls.
TEST(AppInputThread, FailingPollsArePaced) {
  auto clock = std::make_shared<test_support::FakeClock>();
  const auto start = clock->now();
  auto source = std::make_shared<ScriptedEventSource>();
  source->fail_every_poll();

  std::promise<std::size_t> polls_in_one_second;
  bool reported = false;  // input thread only
  auto wait_until = [&, clock](std::chrono::steady_clock::time_point deadline) {
    if (deadline > clock->now()) clock->set_now(deadline);
    // Without pacing the fake clock would never move: stop counting at a
    // bound far above the expected figure, so the test fails instead of
    // hanging.
    if (!reported && (clock->now() - start >= 1s || source->polls() > 10'000)) {
      reported = true;
      polls_in_one_second.set_value(source->polls());
    }
  };
  app::InputThread input(source, clock, wait_until);
  auto [tx, rx] = core::channel<term::KeyEvent>();
  auto result = polls_in_one_second.get_future();
  input.start(std::move(tx));
  ASSERT_EQ(result.wait_for(10s), std::future_status::ready);
  input.stop();
  const std::size_t polls = result.get();
  EXPECT_GE(polls, 99u);
  EXPECT_LE(polls, 101u);
}

}  // namespace
