#pragma once
// The waveform envelope of decoded samples: one mono line of bucket maxima
// for drawing. Pure; runs on the decoding thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace audio::decode {

// The fewest buckets an envelope has: a request of 0 to 8 gives 8.
inline constexpr std::size_t kMinimumPeakCount = 8;

// N = max(requested, 8) buckets over the F whole frames: frame m goes to
// bucket m × N ÷ F (so with fewer frames than buckets some stay 0) and each
// bucket keeps the largest absolute sample of any channel, a NaN never
// winning over a number; the buckets are then clamped to 0..1.
// REQUIRES: channels >= 1.
std::vector<float> compute_peaks(std::span<const float> samples, std::uint16_t channels,
                                 std::size_t requested);

}  // namespace audio::decode
