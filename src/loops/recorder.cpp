/*
 * Turns the clock times of a take into a cycle length and an overrun limit in frames.
 * get_quantized_duration picks a reference cycle, measures the take and its offset within that
 * cycle, then asks subdivision and, when that has no answer, whole_cycles. The reference cycle
 * must not be 0, since both the offset and the doubling depend on it.
 */
#include "loops/recorder.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/saturating.hpp"
#include "loops/manager.hpp"

namespace loops {
namespace {

__extension__ typedef unsigned __int128 U128;

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;

struct Reference {
  std::uint64_t cycle = 0;
  Instant start;
};

// The shortest loop playing since before `started_at`; an equal instant
// does not count.
std::optional<Reference> reference_loop(const LoopManager& manager, Instant started_at) {
  std::optional<Reference> best;
  for (const LoopSlot& slot : manager.slots()) {
    const auto* playing = slot.state.get<LoopState::Playing>();
    if (playing == nullptr || playing->length == 0 || !(playing->started_at < started_at)) continue;
    // Strictly shorter, so the first slot visited stays the reference among equal lengths.
    if (!best || playing->length < best->cycle) best = Reference{playing->length, playing->started_at};
  }
  return best;
}

// Tries the finest part first, and has no answer for a take longer than half the cycle. With a
// cycle of 96000 frames at 48000 Hz, a take of 10000 exceeds a sixteenth (6000) but fits an eighth
// (12000); the grace is min(24000, 9600), so the limit is 21600.
std::optional<QuantizedDuration> subdivision(std::uint64_t take, std::uint64_t cycle, std::uint32_t rate) {
  for (const std::uint64_t parts : {16u, 8u, 4u, 2u}) {
    // The first test keeps a very short cycle from giving a length of 0.
    if (cycle >= parts && take <= cycle / parts) {
      const std::uint64_t length = cycle / parts;
      const std::uint64_t grace = std::min<std::uint64_t>(rate / 2, cycle / 10);
      return QuantizedDuration{length, core::saturating_add(length, grace), true};
    }
  }
  return std::nullopt;
}

// The shortest c × 2^k whose end, from the start of the reference cycle in
// which the take began, lies at most two seconds before the take's end.
QuantizedDuration whole_cycles(std::uint64_t take, std::uint64_t cycle, std::uint64_t offset, std::uint32_t rate) {
  constexpr U128 kMax = std::numeric_limits<std::uint64_t>::max();
  const U128 grace = U128{2} * rate;
  // With cycle 96000, offset 24000 and rate 48000, a take of 200000 is over the first limit of
  // 168000 and within the second of 264000, so the length is 192000.
  for (U128 length = cycle;; length *= 2) {
    const U128 limit = length - offset + grace;  // offset < cycle <= length
    // limit grows without bound and take fits 64 bits, so this ends; a
    // length past the 64-bit range saturates.
    if (take <= limit) {
      return QuantizedDuration{static_cast<std::uint64_t>(std::min(length, kMax)),
                               static_cast<std::uint64_t>(std::min(limit, kMax)), false};
    }
  }
}

}  // namespace

void reset_onboarding_flags_for_testing() {
  FIRST_LOOP_MILESTONE_SENT.exchange(false);
  FIRST_LOOP_MILESTONE_NEEDS_SAVE.exchange(false);
  LOOP_COMPLETED_FOR_ONBOARDING.exchange(false);
}

std::uint64_t frames_in(std::chrono::steady_clock::duration span, std::uint32_t sample_rate) {
  const double seconds = std::chrono::duration<double>(span).count();
  if (!(seconds > 0.0)) return 0;
  return core::saturating_cast<std::uint64_t>(std::floor(seconds * static_cast<double>(sample_rate)));
}

std::chrono::steady_clock::duration duration_of_frames(std::uint64_t frames, std::uint32_t sample_rate) {
  // Adding the rate less one rounds the division up: one frame at 48000 Hz gives 20834 ns, not
  // 20833.
  const U128 nanos = (U128{frames} * kNanosPerSecond + sample_rate - 1) / sample_rate;
  constexpr U128 kMaxNanos = std::numeric_limits<std::chrono::nanoseconds::rep>::max();
  const std::chrono::nanoseconds span(static_cast<std::chrono::nanoseconds::rep>(std::min(nanos, kMaxNanos)));
  return std::chrono::ceil<std::chrono::steady_clock::duration>(span);
}

std::optional<QuantizedDuration> get_quantized_duration(const LoopManager& manager, Instant started_at,
                                                        Instant now) {
  const std::uint32_t rate = manager.sample_rate();
  const std::optional<Reference> reference = reference_loop(manager, started_at);
  const std::uint64_t cycle = reference ? reference->cycle : manager.default_cycle_length();
  if (cycle == 0) return std::nullopt;
  // Without a reference loop the span below is zero, so the offset is 0.
  const Instant reference_start = reference ? reference->start : started_at;

  const std::uint64_t offset = frames_in(started_at - reference_start, rate) % cycle;
  const std::uint64_t take = frames_in(now - started_at, rate);
  if (take < cycle) {
    if (std::optional<QuantizedDuration> part = subdivision(take, cycle, rate)) return part;
  }
  return whole_cycles(take, cycle, offset, rate);
}

std::optional<QuantizedDuration> get_quantized_duration(const LoopManager& manager, Instant started_at) {
  return get_quantized_duration(manager, started_at, manager.clock().now());
}

}  // namespace loops
