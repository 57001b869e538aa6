#include "audio/decode/peaks.hpp"

#include <algorithm>
#include <cmath>

namespace audio::decode {

std::vector<float> compute_peaks(std::span<const float> samples, std::uint16_t channels,
                                 std::size_t requested) {
  const std::uint64_t buckets = std::max(requested, kMinimumPeakCount);
  std::vector<float> peaks(buckets, 0.0f);
  const std::uint64_t frames = samples.size() / channels;
  if (frames == 0) return peaks;

  // Frame m belongs to bucket m × N ÷ F (64-bit, since the product overflows
  // 32 bits for long files). Walking bucket by bucket, bucket b holds the
  // frames from ceil(b × F ÷ N) up to the next bucket's first frame, which
  // saves a division per frame.
  const auto first_frame_of = [&](std::uint64_t b) { return (b * frames + buckets - 1) / buckets; };
  for (std::uint64_t b = 0; b < buckets; ++b) {
    const std::uint64_t end = first_frame_of(b + 1);
    const float* first = samples.data() + first_frame_of(b) * channels;
    const float* last = samples.data() + end * channels;
    // Like std::fmax (NaN never wins, since a comparison with NaN is false),
    // but inlined: the library call cost more than the rest of the decode
    // of a WAV file.
    float loudest = 0.0f;
    for (const float* s = first; s < last; ++s) {
      const float magnitude = std::fabs(*s);
      loudest = magnitude > loudest ? magnitude : loudest;
    }
    peaks[b] = std::clamp(loudest, 0.0f, 1.0f);
  }
  return peaks;
}

}  // namespace audio::decode
