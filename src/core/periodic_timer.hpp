#pragma once
// A delay-based periodic tick, as the main loop's engine and interface ticks
// use it. The first tick falls due one period after creation. A tick is ready
// once its instant has been reached; taking it sets the next one a full period
// after the moment it was taken, not after the instant it was due. Ticks that
// fall due while the caller is busy therefore collapse into one, the interval
// stretches by the caller's lateness, and nothing queues up to be caught up.
//
// Pure logic on instants from the caller's core::Clock; no thread, no waiting.
// The caller waits (on its Notifier) until next_deadline(). Not thread-safe:
// one owner.

#include <chrono>

namespace core {

class PeriodicTimer {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;

  // REQUIRES: period > 0
  PeriodicTimer(Duration period, TimePoint created_at) : period_(period), next_(created_at + period) {}

  Duration period() const { return period_; }
  // The instant at which the next tick becomes ready.
  TimePoint next_deadline() const { return next_; }

  // Takes the tick when it is ready at `now` (returns true) and schedules the
  // next one a period after `now`; otherwise changes nothing.
  bool poll(TimePoint now) {
    if (now < next_) return false;
    next_ = now + period_;
    return true;
  }

 private:
  Duration period_;
  TimePoint next_;
};

}  // namespace core
