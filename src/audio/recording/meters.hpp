#pragma once
// The recorder view's meters: what the recording service's tick fills from
// the input's level and the take, and the recorder view draws. Plain
// values; main thread.

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

namespace audio::recording {

struct RecorderMeters {
  static constexpr std::size_t kHistory = 256;
  static constexpr std::size_t kWaveformBins = 512;

  std::vector<float> meter_history;  // the level of each recording tick, oldest first
  std::vector<float> take_waveform;  // 512 bins of the take while recording
  float level = 0.0f;                // instant rise, smoothed fall
  float peak = 0.0f;                 // peak hold
  std::optional<std::chrono::steady_clock::time_point> peak_at;  // when the peak was last raised
  float elapsed = 0.0f;              // seconds of the running take
};

}  // namespace audio::recording
