#pragma once
// The classifier's input picture: a 64 × 64 matrix of log mel energies of a
// sample's loudest stretch (about 1.5 s at 22,050 Hz), scaled into −1 to 1,
// and the bank of 64 triangular mel filters that it needs. The model in
// models/drum_classifier.onnx is trained on exactly these values (the trainer
// takes them from `velko-analyze features`), so every step here, including the
// resampler without a low-pass filter, is part of the model's contract.
//
// Pure: runs on the classifying thread (decode workers, batch analysis, the
// stem service) outside the classifier's lock; the filter bank is read-only.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace audio::ml::features {

// The fixed feature constants.
struct FeatureConstants {
  std::uint32_t sample_rate = 22050;  // analysis rate, Hz
  std::size_t n_fft = 1024;           // transform size and window length
  std::size_t hop_length = 512;
  std::size_t n_mels = 64;    // rows of the matrix
  std::size_t n_frames = 64;  // columns of the matrix
  float f_min = 20.0f;        // Hz
  float f_max = 8000.0f;      // Hz
};

inline constexpr FeatureConstants kConstants{};
inline constexpr std::size_t kFeatureCount = kConstants.n_mels * kConstants.n_frames;  // 4,096

// One row per band, low to high, each with n_fft / 2 + 1 weights.
using MelFilterBank = std::vector<std::vector<float>>;

// Triangular filters on the HTK mel scale between `f_min` and `f_max`, peaking
// at 1 where a band's centre falls on a whole bin; not area-normalised.
MelFilterBank build_mel_filterbank(std::size_t n_fft, std::size_t n_mels, std::uint32_t sample_rate,
                                   float f_min, float f_max);

// The 4,096 values, band-major (band m, frame t at m × 64 + t), each in −1 to
// 1. Never fails: an empty or silent input gives 4,096 values of −1.
// REQUIRES: channels >= 1; `filters` built for kConstants.
std::vector<float> extract_mel_features(std::span<const float> samples, std::uint16_t channels,
                                        std::uint32_t sample_rate, const MelFilterBank& filters,
                                        const FeatureConstants& constants = kConstants);

// The steps of extract_mel_features that reshape the signal, for the tests.
// Linear interpolation from `from_rate` to `to_rate` without low-pass filtering.
std::vector<float> resample_linear(std::span<const float> mono, std::uint32_t from_rate,
                                   std::uint32_t to_rate);
// The start of the loudest span of `span` values, searched in steps of
// max(64, span / 4); 0 when the signal is not longer than one span.
std::size_t loudest_span_start(std::span<const float> signal, std::size_t span);

}  // namespace audio::ml::features
