#pragma once
// The waveform of a take that grows while it is recorded: the maxima of
// fixed runs of samples are kept as blocks arrive, so that the recorder's
// bins cost the same each tick however long the take has become. A bin is
// the maximum of the whole runs it covers plus a scan of its partial ends,
// which gives exactly what compute_waveform_bins gives over the whole take.
// Main thread.

#include <cstddef>
#include <span>
#include <vector>

namespace audio::recording {

class TakeWaveform {
 public:
  static constexpr std::size_t kRun = 1024;     // samples per coarse run
  static constexpr std::size_t kFineRun = 32;   // samples per fine run

  // Forgets every run.
  void clear();
  // Records the maxima of `samples`, which were appended to the take.
  void append(std::span<const float> samples);
  // Samples seen so far.
  std::size_t size() const noexcept { return size_; }

  // compute_waveform_bins(take, bin_count), where `take` holds exactly the
  // samples appended since the last clear().
  std::vector<float> bins(std::span<const float> take, std::size_t bin_count) const;

 private:
  float range_max(std::span<const float> take, std::size_t from, std::size_t to) const;

  std::vector<float> coarse_;  // maxima of [k × kRun, (k + 1) × kRun)
  std::vector<float> fine_;    // maxima of [k × kFineRun, (k + 1) × kFineRun)
  std::size_t size_ = 0;
};

}  // namespace audio::recording
