#pragma once
// The program's source of time, injected wherever behaviour depends on it
// (timers, cache ages, hold thresholds, timed notifications) so that tests can
// use a fake clock instead of sleeping.
//
// now() is monotonic and measures intervals; system_now() is the wall clock,
// for time stamps and ages that outlive the process. Implementations are
// thread-safe.

#include <chrono>

namespace core {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::steady_clock::time_point now() const = 0;
  virtual std::chrono::system_clock::time_point system_now() const = 0;
};

// The real clocks.
class SystemClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() const override;
  std::chrono::system_clock::time_point system_now() const override;
};

}  // namespace core
