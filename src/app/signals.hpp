#pragma once
// Termination requests from outside the program: SIGTERM (a system shutdown,
// `kill`), SIGHUP (the terminal window was closed) and SIGINT (sent with
// `kill`; in raw mode Ctrl-C is a key, not a signal). Left to their default
// action they would end the process with the terminal still raw and the
// session unsaved; here each becomes a message that the main loop takes as
// one more source, which sets the quit flag so that the normal shutdown runs.
//
// How: right after the terminal takeover, before any other thread exists,
// `run` blocks the three signals on the main thread (BlockedSignals). Every
// thread started later inherits the mask, so a signal sent to the process
// stays pending until the watcher's thread takes it with sigtimedwait(). No
// asynchronous handler is installed, so nothing runs in signal context.
//
// TerminationWatcher owns its thread: `run` stops and joins it at shutdown,
// on both the normal and the error path. Main thread for both classes; the
// watcher's thread only waits for signals and sends on its channel.

#include <atomic>
#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

#include "core/channel.hpp"
#include "core/termination_signals.hpp"
#include "core/thread.hpp"

namespace app::signals {

// One termination signal as it arrived.
struct TerminationRequest {
  int signal = 0;  // SIGTERM, SIGHUP or SIGINT
};

// Blocks the termination signals on the calling thread while it lives. On
// destruction it first takes any of them that are still pending (so that a
// late request cannot end the process with the default action while the
// program is closing) and then puts the previous mask back.
class BlockedSignals {
 public:
  BlockedSignals() = default;
  ~BlockedSignals();
  BlockedSignals(const BlockedSignals&) = delete;
  BlockedSignals& operator=(const BlockedSignals&) = delete;

 private:
  core::ScopedSignalBlock block_{core::termination_signals()};
};

class TerminationWatcher {
 public:
  // How long one wait for a signal lasts before the stop flag is checked
  // again; it bounds how long stop() takes.
  static constexpr std::chrono::milliseconds kWaitSlice{20};

  // Starts the watcher's thread, which sends one TerminationRequest per
  // signal taken. REQUIRES: the termination signals are blocked in every
  // thread of the process (see BlockedSignals), or a signal may take its
  // default action before the watcher sees it.
  explicit TerminationWatcher(core::Sender<TerminationRequest> requests);
  // Stops the thread (see stop()).
  ~TerminationWatcher();
  TerminationWatcher(const TerminationWatcher&) = delete;
  TerminationWatcher& operator=(const TerminationWatcher&) = delete;

  // Sets the stop flag and joins the thread, within about kWaitSlice. A
  // signal arriving afterwards stays pending. Later calls do nothing.
  void stop();

 private:
  std::shared_ptr<std::atomic<bool>> stop_flag_ = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread_;
};

}  // namespace app::signals
