#include "audio/recording/waveform_bins.hpp"

#include <algorithm>
#include <cmath>

namespace audio::recording {

std::vector<float> compute_waveform_bins(std::span<const float> samples, std::size_t bin_count) {
  std::vector<float> bins(bin_count, 0.0f);
  if (bin_count == 0 || samples.size() < bin_count) return bins;
  const std::size_t chunk = samples.size() / bin_count;
  for (std::size_t i = 0; i < bin_count; ++i) {
    float peak = 0.0f;
    for (const float s : samples.subspan(i * chunk, chunk)) peak = std::max(peak, std::fabs(s));
    bins[i] = std::min(peak, 1.0f);
  }
  return bins;
}

}  // namespace audio::recording
