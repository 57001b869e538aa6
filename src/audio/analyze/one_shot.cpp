/*
 * Sorts a sample into a drum kind in three steps that share no state: features, then scores, then
 * a pick. one_shot_features mixes to mono, keeps at most the first second, finds the loudest
 * window there and measures only that window. The zero crossings come from the raw segment, the
 * band shares and centroid from its windowed spectrum.
 */
#include "audio/analyze/one_shot.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "audio/analyze/fft.hpp"
#include "audio/analyze/mono.hpp"

namespace audio::analyze {
namespace {

constexpr float kLowBandTopHz = 150.0f;
constexpr float kMidBandTopHz = 2000.0f;
constexpr float kHighBandBottomHz = 5000.0f;
constexpr float kHighBandCeilingHz = 12000.0f;
constexpr float kDecisionThreshold = 2.8f;

// The transform size for `length` analysed values: the smallest of 256, 512,
// 1024, 2048 and 4096 that suits it.
std::size_t transform_size(std::size_t length) {
  // 300 values give 512 and are padded with zeros later; 1023 values also give 512, which leaves
  // loudest_segment several windows to choose from.
  if (length <= 256) return 256;
  if (length < 1024) return 512;
  if (length < 2048) return 1024;
  if (length < 4096) return 2048;
  return 4096;
}

float window_rms(std::span<const float> window) {
  float sum = 0.0f;
  for (const float v : window) sum += v * v;
  return std::sqrt(sum / static_cast<float>(window.size()));
}

// The loudest window of `n` values with a hop of n/4; the whole input when it
// is not longer than one window. The earliest window wins a tie.
std::span<const float> loudest_segment(std::span<const float> signal, std::size_t n) {
  // Empty input leaves here too, so window_rms gets only windows of n values and does not divide
  // by zero.
  if (signal.size() <= n) return signal;
  const std::size_t hop = n / 4;
  std::size_t best_start = 0;
  float best_rms = 0.0f;
  // With 1000 values and n = 512 the hop is 128 and the starts are 0, 128, 256 and 384; a start at
  // 512 would run past the end.
  for (std::size_t start = 0; start + n <= signal.size(); start += hop) {
    const float rms = window_rms(signal.subspan(start, n));
    // In silence no rms exceeds 0, so the window at the start stands.
    if (rms > best_rms) {
      best_rms = rms;
      best_start = start;
    }
  }
  return signal.subspan(best_start, n);
}

float zero_crossing_rate(std::span<const float> segment) {
  if (segment.size() < 2) return 0.0f;
  std::size_t crossings = 0;
  for (std::size_t i = 1; i < segment.size(); ++i) {
    // Zero counts as positive: -1, 0, 1 has one crossing, while 1, 0, 1 has none.
    if ((segment[i - 1] < 0.0f) != (segment[i] < 0.0f)) ++crossings;
  }
  return static_cast<float>(crossings) / static_cast<float>(segment.size() - 1);
}

}  // namespace

OneShotFeatures one_shot_features(std::span<const float> samples, std::uint16_t channels,
                                  std::uint32_t sample_rate) {
  const std::vector<float> mono = to_mono(samples, channels);
  const std::size_t analysed = std::min<std::size_t>(mono.size(), sample_rate);
  const std::size_t n = transform_size(analysed);
  const std::span<const float> segment = loudest_segment(std::span(mono).first(analysed), n);

  OneShotFeatures features;
  features.zero_crossing_rate = zero_crossing_rate(segment);

  const std::vector<float> window = hann_window(n);
  // The segment can be shorter than n; the values after it stay zero.
  std::vector<float> windowed(n, 0.0f);
  for (std::size_t i = 0; i < segment.size(); ++i) windowed[i] = segment[i] * window[i];
  ForwardFft fft(n);
  fft.transform_real(windowed);

  const float rate = static_cast<float>(sample_rate);
  const float bin_width = rate / static_cast<float>(n);
  const float high_top = std::min(rate * 0.5f, kHighBandCeilingHz);
  float total = 0.0f;
  float weighted = 0.0f;
  float low = 0.0f;
  float mid = 0.0f;
  float high = 0.0f;
  // The zero-frequency bin and the bin at half the rate are left out.
  for (std::size_t k = 1; k < n / 2; ++k) {
    // At 44,100 Hz and n = 4096 a bin is about 10.8 Hz wide, so bins 1 to 13 are low. With n = 256
    // it is about 172 Hz wide and no bin falls in the low band.
    const float frequency = static_cast<float>(k) * bin_width;
    const float power = fft.power(k);
    total += power;
    weighted += frequency * power;
    if (frequency <= kLowBandTopHz) {
      low += power;
    } else if (frequency <= kMidBandTopHz) {
      // Bins between 2000 and 5000 Hz enter only the total and the centroid, so the three shares
      // need not add up to 1.
      mid += power;
    } else if (frequency >= kHighBandBottomHz && frequency <= high_top) {
      high += power;
    }
  }
  // Silence has no energy to divide by; the features then keep their zero defaults.
  if (total > 0.0f) {
    features.centroid_hz = weighted / total;
    features.low = std::clamp(low / total, 0.0f, 1.0f);
    features.mid = std::clamp(mid / total, 0.0f, 1.0f);
    features.high = std::clamp(high / total, 0.0f, 1.0f);
  }
  return features;
}

OneShotScores one_shot_scores(const OneShotFeatures& f) {
  const float z = f.zero_crossing_rate;
  // A triangle that is 1 at a rate of 0.18 and falls to 0 at 0 and at 0.36.
  const float zc = std::clamp(1.0f - std::fabs(z - 0.18f) / 0.18f, 0.0f, 1.0f);
  const float cc = std::clamp(f.centroid_hz / 6000.0f, 0.0f, 1.0f);
  OneShotScores scores;
  // For z = 0.02, a centroid of 300 Hz and low = 0.8 this is 0.98 + 0.95 + 2.4 = 4.33.
  scores.kick = (1.0f - z) + (1.0f - cc) + 3.0f * f.low;
  scores.hihat = z + cc + 3.0f * f.high;
  scores.snare =
      zc + (1.0f - std::min(1.0f, std::fabs(f.centroid_hz - 2800.0f) / 2800.0f)) + 2.5f * f.mid;
  return scores;
}

types::SampleType decide_one_shot(const OneShotScores& scores) {
  types::SampleType pick = types::SampleType::Hihat;
  float best = scores.hihat;
  if (scores.kick > scores.hihat) {
    pick = types::SampleType::Kick;
    best = scores.kick;
  }
  // The negated test hands a tie to Snare. A NaN snare score lands here as well, then fails the
  // threshold and ends as OneShot.
  if (!(best > scores.snare)) {
    pick = types::SampleType::Snare;
    best = scores.snare;
  }
  // Silence scores 2 for kick and 0 for the others, which is below the threshold, so it becomes
  // OneShot.
  return best >= kDecisionThreshold ? pick : types::SampleType::OneShot;
}

types::SampleType classify_one_shot(std::span<const float> samples, std::uint16_t channels,
                                    std::uint32_t sample_rate) {
  return decide_one_shot(one_shot_scores(one_shot_features(samples, channels, sample_rate)));
}

}  // namespace audio::analyze
