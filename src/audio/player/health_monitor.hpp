#pragma once
// HealthMonitor: the stall measurement behind poll_audio_health. Between two
// polls a sounding voice's position should advance as far as the wall clock
// did; when it falls behind, the difference is the lag of that poll, and a
// lag above kStallLagMs counts one stall (positions move in 5 ms steps, so a
// few milliseconds are normal).
//
// Main thread only; pure bookkeeping on the times and positions it is given.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace audio::player {

class HealthMonitor {
 public:
  static constexpr std::size_t kPads = 10;
  static constexpr std::uint32_t kStallLagMs = 11;

  using Instant = std::chrono::steady_clock::time_point;
  using Position = std::chrono::nanoseconds;

  // One poll: `positions[pad]` is the pad voice's position when it sounds,
  // none otherwise. Returns the largest lag of this poll in whole
  // milliseconds.
  std::uint32_t poll(Instant now, const std::array<std::optional<Position>, kPads>& positions);

  // Forgets the pad's last sample (a new voice, or a stopped one).
  void clear(std::size_t pad) noexcept;

  std::uint64_t stall_count() const noexcept { return stall_count_; }
  std::uint32_t last_max_lag_ms() const noexcept { return last_max_lag_ms_; }

 private:
  struct Sample {
    Instant at;
    Position position;
  };

  std::array<std::optional<Sample>, kPads> samples_{};
  std::uint64_t stall_count_ = 0;
  std::uint32_t last_max_lag_ms_ = 0;
};

}  // namespace audio::player
