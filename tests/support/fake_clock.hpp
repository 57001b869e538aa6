#pragma once
// A core::Clock for tests: time stands still until the test sets or advances
// it. Both clocks move together on advance(). Thread-safe, so a worker under
// test may read it while the test thread moves it.

#include <chrono>
#include <mutex>

#include "core/clock.hpp"

namespace test_support {

class FakeClock final : public core::Clock {
 public:
  using SteadyTime = std::chrono::steady_clock::time_point;
  using SystemTime = std::chrono::system_clock::time_point;

  // Starts far from the steady clock's epoch, so that tests can step back, and
  // at a fixed wall time (2024-01-01T00:00:00Z).
  FakeClock() = default;

  SteadyTime now() const override {
    std::lock_guard lock(mutex_);
    return steady_;
  }
  SystemTime system_now() const override {
    std::lock_guard lock(mutex_);
    return system_;
  }

  void advance(std::chrono::steady_clock::duration by) {
    std::lock_guard lock(mutex_);
    steady_ += by;
    system_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(by);
  }
  void set_now(SteadyTime at) {
    std::lock_guard lock(mutex_);
    steady_ = at;
  }
  void set_system_now(SystemTime at) {
    std::lock_guard lock(mutex_);
    system_ = at;
  }

 private:
  mutable std::mutex mutex_;
  SteadyTime steady_ = SteadyTime(std::chrono::hours(24 * 365));
  SystemTime system_ = SystemTime(std::chrono::seconds(1'704'067'200));
};

}  // namespace test_support
