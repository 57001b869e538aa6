/*
 * Turns a sample of any length, rate and channel count into the fixed matrix that the drum
 * classifier reads. extract_mel_features mixes to mono, resamples, cuts out the loudest stretch,
 * then windows and transforms one frame after another. Each power spectrum is weighted by the
 * filter bank, put on a log scale and stored, and the finished matrix is scaled as a whole. The
 * bank is built separately by build_mel_filterbank and passed in, so one bank can serve many
 * samples. Nothing is kept between calls.
 */
#include "audio/ml/features.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/analyze/fft.hpp"
#include "audio/analyze/mono.hpp"

namespace audio::ml::features {
namespace {

// Wherever a logarithm or a division needs a positive value.
constexpr float kFloor = 1e-10f;

// Maps 0 Hz to 0 and 1000 Hz to about 1000; mel_to_hz is its exact inverse, so the two have to
// change together.
float hz_to_mel(float hz) { return 2595.0f * std::log10(1.0f + hz / 700.0f); }
float mel_to_hz(float mel) { return 700.0f * (std::pow(10.0f, mel / 2595.0f) - 1.0f); }

// The values must not be empty, since the sum is divided by their count.
float span_rms(std::span<const float> values) {
  float sum = 0.0f;
  for (const float v : values) sum += v * v;
  return std::sqrt(sum / static_cast<float>(values.size()));
}

// Min-max scaling of every value into −1 to 1; NaN values are ignored when
// finding the range.
void scale_to_unit_range(std::vector<float>& values) {
  float lo = std::numeric_limits<float>::infinity();
  float hi = -std::numeric_limits<float>::infinity();
  for (const float v : values) {
    if (std::isnan(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  float range = hi - lo;
  // Written as a negation so that a NaN range takes the floor too. When all values are equal, v -
  // lo is 0 and each becomes −1, which is how silence ends up as a matrix of −1.
  if (!(range > kFloor)) range = kFloor;
  for (float& v : values) v = 2.0f * (v - lo) / range - 1.0f;
}

}  // namespace

MelFilterBank build_mel_filterbank(std::size_t n_fft, std::size_t n_mels, std::uint32_t sample_rate,
                                   float f_min, float f_max) {
  const std::size_t bins = n_fft / 2 + 1;
  const float mel_min = hz_to_mel(f_min);
  const float mel_max = hz_to_mel(f_max);
  // Each band needs a left edge, a centre and a right edge, and neighbours share them: 64 bands
  // use 66 points, evenly spaced in mel.
  const std::size_t points = n_mels + 2;
  std::vector<float> bin_positions(points);
  for (std::size_t i = 0; i < points; ++i) {
    const float mel =
        mel_min + (mel_max - mel_min) * static_cast<float>(i) / static_cast<float>(points - 1);
    // Positions stay fractional instead of being rounded to bins. With the default constants 8000
    // Hz lands at 8000 × 1025 / 22050, about 371.9.
    bin_positions[i] =
        mel_to_hz(mel) * static_cast<float>(n_fft + 1) / static_cast<float>(sample_rate);
  }

  MelFilterBank bank(n_mels, std::vector<float>(bins, 0.0f));
  for (std::size_t band = 0; band < n_mels; ++band) {
    const float left = bin_positions[band];
    const float centre = bin_positions[band + 1];
    const float right = bin_positions[band + 2];
    for (std::size_t k = 0; k < bins; ++k) {
      const float bin = static_cast<float>(k);
      // A bin exactly on the centre takes this rising side and gets weight 1. The floor in both
      // divisors keeps a side of zero width from dividing by zero.
      if (left <= bin && bin <= centre) {
        bank[band][k] = (bin - left) / std::max(centre - left, kFloor);
      } else if (centre <= bin && bin <= right) {
        bank[band][k] = (right - bin) / std::max(right - centre, kFloor);
      }
    }
  }
  return bank;
}

std::vector<float> resample_linear(std::span<const float> mono, std::uint32_t from_rate,
                                   std::uint32_t to_rate) {
  if (from_rate == to_rate) return {mono.begin(), mono.end()};
  const std::size_t n = mono.size();
  if (n == 0) return {};
  const double ratio = static_cast<double>(from_rate) / static_cast<double>(to_rate);
  // Rounds up so that a last partial step still gives a value: 5 samples from 44,100 to 22,050 Hz
  // have ratio 2 and give 3 values, read at positions 0, 2 and 4.
  const auto out_length = static_cast<std::size_t>(std::ceil(static_cast<double>(n) / ratio));
  std::vector<float> out(out_length);
  for (std::size_t i = 0; i < out_length; ++i) {
    const double x = static_cast<double>(i) * ratio;
    const double whole = std::floor(x);
    const auto j = static_cast<std::size_t>(whole);
    const auto a = static_cast<float>(x - whole);
    if (j + 1 < n) {
      out[i] = mono[j] * (1.0f - a) + mono[j + 1] * a;
    } else if (j < n) {
      // The last input sample has no right neighbour to blend with, so it is taken as it is;
      // position 4 of 5 in the example ends here.
      out[i] = mono[j];
    } else {
      out[i] = 0.0f;
    }
  }
  return out;
}

std::size_t loudest_span_start(std::span<const float> signal, std::size_t span) {
  if (signal.size() <= span) return 0;
  // With the default constants the span is 33,280 values and the step 8,320. Only whole spans are
  // tried, so a tail shorter than one step may stay outside the search.
  const std::size_t step = std::max<std::size_t>(64, span / 4);
  std::size_t best_start = 0;
  float best_rms = 0.0f;
  for (std::size_t start = 0; start + span <= signal.size(); start += step) {
    const float rms = span_rms(signal.subspan(start, span));
    // The strict comparison keeps the earliest of equally loud spans, leaves 0 for a silent signal
    // and never lets a NaN level win.
    if (rms > best_rms) {
      best_rms = rms;
      best_start = start;
    }
  }
  return best_start;
}

std::vector<float> extract_mel_features(std::span<const float> samples, std::uint16_t channels,
                                        std::uint32_t sample_rate, const MelFilterBank& filters,
                                        const FeatureConstants& constants) {
  const std::vector<float> mono = analyze::to_mono(samples, channels);
  const std::vector<float> signal = resample_linear(mono, sample_rate, constants.sample_rate);

  // Frames overlap, so the stretch is 63 hops plus one full window: 512 × 63 + 1024 = 33,280
  // values.
  const std::size_t span = constants.hop_length * (constants.n_frames - 1) + constants.n_fft;
  const std::size_t start = loudest_span_start(signal, span);
  const std::span<const float> segment =
      std::span(signal).subspan(start, std::min(span, signal.size() - start));

  const std::vector<float> window = analyze::hann_window(constants.n_fft);
  analyze::ForwardFft fft(constants.n_fft);
  const std::size_t bins = constants.n_fft / 2 + 1;
  std::vector<float> frame(constants.n_fft);
  std::vector<float> power(bins);
  std::vector<float> features(constants.n_mels * constants.n_frames);

  for (std::size_t t = 0; t < constants.n_frames; ++t) {
    const std::size_t frame_start = t * constants.hop_length;
    for (std::size_t k = 0; k < constants.n_fft; ++k) {
      const std::size_t index = frame_start + k;
      // Frames that run past the end of a short signal are filled with zeros, so the matrix has
      // the same size for every input, even an empty one.
      frame[k] = index < segment.size() ? segment[index] * window[k] : 0.0f;
    }
    fft.transform_real(frame);
    for (std::size_t k = 0; k < bins; ++k) power[k] = fft.power(k);

    for (std::size_t m = 0; m < constants.n_mels; ++m) {
      const std::vector<float>& weights = filters[m];
      const std::size_t shared = std::min(weights.size(), bins);
      float energy = 0.0f;
      for (std::size_t k = 0; k < shared; ++k) energy += weights[k] * power[k];
      // std::max(NaN, floor) would keep the NaN; a NaN energy takes the floor.
      const float floored = energy > kFloor ? energy : kFloor;
      features[m * constants.n_frames + t] = std::log(floored);
    }
  }
  // One range for the whole matrix, not one per band: a change of gain shifts the log energies
  // above the floor by the same amount, and this scaling takes that shift out again.
  scale_to_unit_range(features);
  return features;
}

}  // namespace audio::ml::features
