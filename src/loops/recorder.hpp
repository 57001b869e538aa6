#pragma once
// The recorded-length rule of loop takes, the conversions between clock time
// and frames that the loop manager's alignment arithmetic shares with it,
// and the process-wide flags that carry loop milestones to the interface
// tick.
//
// get_quantized_duration is called on the main thread by
// LoopManager::stop_recording and by the engine tick, which stops a take once
// its frames reach the overrun limit. The flags are read and reset by the
// interface tick, always by swapping (exchange), so a set is never lost.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "loops/state.hpp"

namespace loops {

class LoopManager;

// Onboarding progress from the loop manager to the interface tick.
// True once the first-loop milestone was reported; set from the settings at
// start-up.
inline std::atomic<bool> FIRST_LOOP_MILESTONE_SENT{false};
// The settings must record that the first loop was completed.
inline std::atomic<bool> FIRST_LOOP_MILESTONE_NEEDS_SAVE{false};
// A loop was completed.
inline std::atomic<bool> LOOP_COMPLETED_FOR_ONBOARDING{false};

// Clears all three flags, for tests, which share them within one process.
void reset_onboarding_flags_for_testing();

// Frames in a span of clock time: floor(seconds × rate) in double, 0 for a
// negative span, saturating.
std::uint64_t frames_in(std::chrono::steady_clock::duration span, std::uint32_t sample_rate);
// The clock time of `frames` frames, rounded up to whole nanoseconds so that
// an instant this far ahead is never before the frame; saturating. REQUIRES:
// a non-zero rate.
std::chrono::steady_clock::duration duration_of_frames(std::uint64_t frames, std::uint32_t sample_rate);

struct QuantizedDuration {
  std::uint64_t length = 0;         // the committed cycle length in frames
  std::uint64_t overrun_limit = 0;  // the take's frame count at which it stops by itself
  bool is_subdivision = false;      // the length is a fraction of the reference cycle

  friend bool operator==(const QuantizedDuration&, const QuantizedDuration&) = default;
};

// The length of a take that began at `started_at` and ends at `now`, from
// the reference cycle: the shortest loop playing since before the take began
// (the lowest slot among equals), else the manager's default cycle length
// with the take's own start as the reference start. None when that cycle is
// 0: the take keeps its raw length.
//
// A take shorter than the cycle gets the largest of a sixteenth, an eighth,
// a quarter or a half of the cycle that it does not exceed (at least a
// sixteenth); otherwise the shortest power-of-two multiple of the cycle that
// ends, counted from the start of the reference cycle in which the take
// began, no more than two seconds before the take's end. The overrun limit
// is never below the take's length at `now`.
std::optional<QuantizedDuration> get_quantized_duration(const LoopManager& manager, Instant started_at,
                                                        Instant now);
// The same at the manager's clock's current reading.
std::optional<QuantizedDuration> get_quantized_duration(const LoopManager& manager, Instant started_at);

}  // namespace loops
