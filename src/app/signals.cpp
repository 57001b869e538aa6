#include "app/signals.hpp"

#include <cerrno>
#include <ctime>
#include <utility>

namespace app::signals {
namespace {

timespec as_timespec(std::chrono::nanoseconds duration) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration);
  return timespec{.tv_sec = static_cast<std::time_t>(seconds.count()),
                  .tv_nsec = static_cast<long>((duration - seconds).count())};
}

// One wait of at most `slice`; the signal taken, or 0 after a time-out or an
// interruption.
int take_signal(const sigset_t& set, std::chrono::nanoseconds slice) {
  const timespec timeout = as_timespec(slice);
  const int taken = sigtimedwait(&set, nullptr, &timeout);
  return taken > 0 ? taken : 0;
}

void watch(const std::shared_ptr<std::atomic<bool>>& stop_flag, const core::Sender<TerminationRequest>& requests) {
  const sigset_t set = core::termination_signals();
  while (!stop_flag->load(std::memory_order_relaxed)) {
    const int signal = take_signal(set, TerminationWatcher::kWaitSlice);
    // A failed send means the main loop is gone and shutdown is under way;
    // the watcher keeps taking signals until it is stopped.
    if (signal != 0) (void)requests.send(TerminationRequest{signal});
  }
}

}  // namespace

BlockedSignals::~BlockedSignals() {
  // Still blocked here: the block member puts the previous mask back after.
  const sigset_t set = core::termination_signals();
  while (take_signal(set, std::chrono::nanoseconds(0)) != 0) {
  }
}

TerminationWatcher::TerminationWatcher(core::Sender<TerminationRequest> requests)
    : thread_(core::spawn_thread({"signal-watcher", "signal watcher"},
                                 [stop_flag = stop_flag_, requests = std::move(requests)] { watch(stop_flag, requests); })) {}

TerminationWatcher::~TerminationWatcher() { stop(); }

void TerminationWatcher::stop() {
  stop_flag_->store(true, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
}

}  // namespace app::signals
