#include "audio/recording/waveform_bins.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace audio::recording {
namespace {

// The loudest |s| of `chunk`, as a fold from the left with std::max gives it
// (a NaN leaves the peak as it is). A single running peak is one long chain
// of dependent steps, which made the 256 bins of a fetched 30 s stereo
// preview cost milliseconds of the interface frame; eight running peaks over
// interleaved lanes are independent and fit vector registers. The largest of
// a set does not depend on the order it is looked at in, so the result is
// the same.
float chunk_peak(std::span<const float> chunk) {
  constexpr std::size_t kLanes = 8;
  std::array<float, kLanes> peaks{};
  std::size_t i = 0;
  for (; i + kLanes <= chunk.size(); i += kLanes) {
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      peaks[lane] = std::max(peaks[lane], std::fabs(chunk[i + lane]));
    }
  }
  float peak = 0.0f;
  for (; i < chunk.size(); ++i) peak = std::max(peak, std::fabs(chunk[i]));
  for (const float lane_peak : peaks) peak = std::max(peak, lane_peak);
  return peak;
}

}  // namespace

std::vector<float> compute_waveform_bins(std::span<const float> samples, std::size_t bin_count) {
  std::vector<float> bins(bin_count, 0.0f);
  if (bin_count == 0 || samples.size() < bin_count) return bins;
  const std::size_t chunk = samples.size() / bin_count;
  for (std::size_t i = 0; i < bin_count; ++i) bins[i] = std::min(chunk_peak(samples.subspan(i * chunk, chunk)), 1.0f);
  return bins;
}

}  // namespace audio::recording
