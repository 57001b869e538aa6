#pragma once
// A scripted term::EventSource for tests of code that reads terminal events
// (the input thread, start-up screens, the main loop's key source). The
// test queues steps (events, a failed poll, the end of input); poll() waits
// up to its timeout for the next step, in real time but never longer. Counts
// polls, and runs a callback when it is destroyed, so a test can see the
// last reader let go of it. Thread-safe: the test thread scripts while
// another thread reads.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <variant>

#include "term/event_source.hpp"

namespace test_support {

class ScriptedEventSource final : public term::EventSource {
 public:
  struct PollFailure {};
  struct EndOfInput {};
  using Step = std::variant<term::Event, PollFailure, EndOfInput>;

  ScriptedEventSource() = default;
  ~ScriptedEventSource() override {
    if (on_destroy_) on_destroy_();
  }

  void push(Step step) {
    {
      std::lock_guard lock(mutex_);
      steps_.push_back(std::move(step));
    }
    changed_.notify_all();
  }
  // When set, every poll fails at once (after counting).
  void fail_every_poll() {
    std::lock_guard lock(mutex_);
    always_fail_ = true;
  }
  void on_destroy(std::function<void()> callback) { on_destroy_ = std::move(callback); }
  std::size_t polls() const {
    std::lock_guard lock(mutex_);
    return polls_;
  }

  core::Result<bool> poll(std::chrono::milliseconds timeout) override {
    std::unique_lock lock(mutex_);
    ++polls_;
    if (always_fail_) return core::fail("scripted poll failure");
    changed_.wait_for(lock, timeout, [&] { return !steps_.empty(); });
    if (steps_.empty()) return false;
    if (std::holds_alternative<PollFailure>(steps_.front())) {
      steps_.pop_front();
      return core::fail("scripted poll failure");
    }
    return true;
  }

  core::Result<term::Event> read() override {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !steps_.empty(); });
    if (std::holds_alternative<EndOfInput>(steps_.front())) return core::fail("Terminal input closed");
    if (std::holds_alternative<PollFailure>(steps_.front())) {
      steps_.pop_front();
      return core::fail("scripted read after a failed poll");
    }
    term::Event event = std::get<term::Event>(steps_.front());
    steps_.pop_front();
    return event;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Step> steps_;     // guarded by mutex_
  std::size_t polls_ = 0;      // guarded by mutex_
  bool always_fail_ = false;   // guarded by mutex_
  std::function<void()> on_destroy_;
};

}  // namespace test_support
