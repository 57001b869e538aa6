#pragma once
// The input thread: polls the terminal for events every 10 ms and forwards
// every key event (press, repeat and release, unchanged and unmerged) on the
// key channel that the main loop waits on; other events (resize, focus) are
// dropped. It is the last thing started before the main loop and the first
// thing stopped at shutdown.
//
// The thread ends when the stop flag is seen, when a read fails (the
// terminal hung up or cannot be read; the key channel then disconnects and
// the main loop ends), or when a send fails because the main loop's receiver
// is gone. A failed poll does not end it: it waits out the rest of its 10 ms
// period and polls again, so a poll that fails at once cannot spin.
//
// InputThread is the owner, used on the main thread: start() it once, then
// stop() (set the flag, join) at shutdown, on either path: the thread sees
// the flag within one poll period, so the join is short. Destroying an owner
// whose thread still runs stops it, so no path ends in std::terminate.
// start() hands the event source and the clock to the thread, which
// releases them when it ends.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "core/channel.hpp"
#include "core/clock.hpp"
#include "core/thread.hpp"
#include "term/event_source.hpp"
#include "term/key.hpp"

namespace app {

class InputThread {
 public:
  static constexpr std::chrono::milliseconds kPollPeriod{10};

  // Blocks the input thread until `deadline` (on the owner's clock); the
  // default sleeps on the steady clock.
  using WaitUntil = std::function<void(std::chrono::steady_clock::time_point deadline)>;

  explicit InputThread(std::shared_ptr<term::EventSource> source);
  // With the clock and the wait the thread paces its failed polls by.
  InputThread(std::shared_ptr<term::EventSource> source, std::shared_ptr<const core::Clock> clock,
              WaitUntil wait_until);
  ~InputThread();

  InputThread(const InputThread&) = delete;
  InputThread& operator=(const InputThread&) = delete;

  // Starts the thread, which then owns `keys`. REQUIRES: not started before.
  void start(core::Sender<term::KeyEvent> keys);
  // Sets the stop flag and joins the thread (within about one poll period).
  void stop();

  bool joinable() const { return thread_.joinable(); }

 private:
  std::shared_ptr<term::EventSource> source_;
  std::shared_ptr<const core::Clock> clock_;
  WaitUntil wait_until_;
  std::shared_ptr<std::atomic<bool>> stop_flag_ = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread_;
};

}  // namespace app
