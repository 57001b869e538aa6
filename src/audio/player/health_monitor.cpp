#include "audio/player/health_monitor.hpp"

#include <algorithm>
#include <limits>

#include "core/saturating.hpp"

namespace audio::player {
namespace {

// Whole milliseconds of a non-negative duration, capped at 32 bits.
std::uint32_t whole_ms(std::chrono::nanoseconds duration) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
  return core::clamp_cast<std::uint32_t>(ms);
}

}  // namespace

std::uint32_t HealthMonitor::poll(Instant now, const std::array<std::optional<Position>, kPads>& positions) {
  std::uint32_t max_lag = 0;
  for (std::size_t pad = 0; pad < kPads; ++pad) {
    std::optional<Sample>& sample = samples_[pad];
    const std::optional<Position>& position = positions[pad];
    if (!position) {
      sample.reset();
      continue;
    }
    // A first sight, or a new sound that started from the beginning: nothing
    // to compare with yet.
    if (sample && *position >= sample->position) {
      const auto wall = std::max(now - sample->at, std::chrono::steady_clock::duration::zero());
      const auto played = *position - sample->position;
      if (wall > played) {
        const std::uint32_t lag =
            whole_ms(std::chrono::duration_cast<std::chrono::nanoseconds>(wall - played));
        max_lag = std::max(max_lag, lag);
        if (lag > kStallLagMs) stall_count_ = core::saturating_add<std::uint64_t>(stall_count_, 1);
      }
    }
    sample = Sample{now, *position};
  }
  last_max_lag_ms_ = max_lag;
  return max_lag;
}

void HealthMonitor::clear(std::size_t pad) noexcept {
  if (pad < kPads) samples_[pad].reset();
}

}  // namespace audio::player
