/*
 * Keeps the peaks of a growing take at two run lengths and answers waveform queries from them.
 * `append` folds new samples into both levels, and `bins` has `range_max` build each chunk's peak.
 * Runs are found by sample index, so `append` must see the take's samples in order.
 */
#include "audio/recording/take_waveform.hpp"

#include <algorithm>
#include <cmath>

namespace audio::recording {
namespace {

// As compute_waveform_bins folds a sample: a NaN leaves the maximum alone.
float fold(float peak, float sample) { return std::max(peak, std::fabs(sample)); }

void fold_into(std::vector<float>& runs, std::size_t run, std::size_t index, float sample) {
  if (index % run == 0) runs.push_back(0.0f);
  runs.back() = fold(runs.back(), sample);
}

}  // namespace

void TakeWaveform::clear() {
  coarse_.clear();
  fine_.clear();
  size_ = 0;
}

void TakeWaveform::append(std::span<const float> samples) {
  for (const float sample : samples) {
    fold_into(coarse_, kRun, size_, sample);
    fold_into(fine_, kFineRun, size_, sample);
    ++size_;
  }
}

// Reads raw samples only at the ragged ends: for 1000 to 3000 it scans 24 samples to 1024, takes
// one coarse run to 2048 and 29 fine runs to 2976, then scans the last 24.
float TakeWaveform::range_max(std::span<const float> take, std::size_t from, std::size_t to) const {
  float peak = 0.0f;
  std::size_t at = from;
  while (at < to && at % kFineRun != 0) peak = fold(peak, take[at++]);
  while (at + kFineRun <= to && at % kRun != 0) {
    peak = std::max(peak, fine_[at / kFineRun]);
    at += kFineRun;
  }
  while (at + kRun <= to) {
    peak = std::max(peak, coarse_[at / kRun]);
    at += kRun;
  }
  while (at + kFineRun <= to) {
    peak = std::max(peak, fine_[at / kFineRun]);
    at += kFineRun;
  }
  while (at < to) peak = fold(peak, take[at++]);
  return peak;
}

std::vector<float> TakeWaveform::bins(std::span<const float> take, std::size_t bin_count) const {
  std::vector<float> bins(bin_count, 0.0f);
  // The smaller count keeps the indexes inside both the samples and the stored runs.
  const std::size_t size = std::min(take.size(), size_);
  if (bin_count == 0 || size < bin_count) return bins;
  const std::size_t chunk = size / bin_count;
  for (std::size_t i = 0; i < bin_count; ++i) {
    bins[i] = std::min(range_max(take, i * chunk, (i + 1) * chunk), 1.0f);
  }
  return bins;
}

}  // namespace audio::recording
