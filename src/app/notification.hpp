#pragma once
// The timed notification: a short message that the interface shows (as the
// status toast) from the instant it was set until its duration has passed;
// the interface tick removes it then. Setting a new one replaces text,
// instant and duration together. Plain values; main thread.
//
// The instant is on the monotonic clock. The end instant is never computed
// (shown_at + duration overflows for "until replaced"): every test compares
// the time elapsed since shown_at with the duration.

#include <chrono>
#include <cstdint>
#include <limits>
#include <string>

namespace app {

// How long a notification stays: whole seconds plus nanoseconds.
struct NotificationDuration {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  // below 1,000,000,000

  static constexpr NotificationDuration of_seconds(std::uint64_t s) { return {s, 0}; }
  // Shown until another notification replaces it.
  static constexpr NotificationDuration until_replaced() { return {std::numeric_limits<std::uint64_t>::max(), 0}; }

  // In seconds as a 32-bit float (the toast's fuse computes in float).
  float as_seconds_f32() const;

  friend bool operator==(const NotificationDuration&, const NotificationDuration&) = default;
};

struct Notification {
  using TimePoint = std::chrono::steady_clock::time_point;

  std::string text;
  TimePoint shown_at{};
  NotificationDuration duration{};

  // The time since shown_at; zero when `now` reads earlier.
  std::chrono::nanoseconds elapsed(TimePoint now) const;
  // True once the elapsed time is no longer below the duration.
  bool expired(TimePoint now) const;
  // The elapsed share of the duration, from 0 to 1, in 32-bit float; 1 for
  // a zero duration.
  float progress(TimePoint now) const;

  friend bool operator==(const Notification&, const Notification&) = default;
};

}  // namespace app
