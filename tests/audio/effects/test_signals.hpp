#pragma once
// Generated test signals (impulse, DC, sine, noise) as interleaved sample
// vectors, and helpers that pull a stage or a source to its end. For the
// audio effect, metering and chain tests.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <random>
#include <vector>

#include "audio/effects/sample_buffers.hpp"

namespace test_signals {

// `frames` frames of `channels` channels, each sample `level`.
inline std::vector<float> dc(std::size_t frames, std::uint16_t channels, float level = 1.0f) {
  return std::vector<float>(frames * channels, level);
}

// A single sample of `level` at frame 0 in every channel, then silence.
inline std::vector<float> impulse(std::size_t frames, std::uint16_t channels, float level = 1.0f) {
  std::vector<float> samples(frames * channels, 0.0f);
  for (std::size_t c = 0; c < channels && c < samples.size(); ++c) samples[c] = level;
  return samples;
}

inline std::vector<float> sine(std::size_t frames, std::uint16_t channels, double hz,
                               std::uint32_t rate, float level = 0.5f) {
  std::vector<float> samples;
  samples.reserve(frames * channels);
  for (std::size_t f = 0; f < frames; ++f) {
    const float v = level * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz *
                                                        static_cast<double>(f) / rate));
    for (std::uint16_t c = 0; c < channels; ++c) samples.push_back(v);
  }
  return samples;
}

// Uniform noise in [-level, level], the same for a given seed.
inline std::vector<float> noise(std::size_t frames, std::uint16_t channels, float level = 0.5f,
                                std::uint32_t seed = 7) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> distribution(-level, level);
  std::vector<float> samples(frames * channels);
  for (float& s : samples) s = distribution(random);
  return samples;
}

inline audio::effects::SamplesBuffer buffer(std::vector<float> samples, std::uint16_t channels,
                                            std::uint32_t rate = 44100) {
  return audio::effects::SamplesBuffer(channels, rate, std::move(samples));
}

// One sample of a stage (pull) or of a type-erased source (next).
template <typename Pullable>
std::optional<float> next_sample(Pullable& source) {
  if constexpr (requires(float& sample) { source.pull(sample); }) {
    float sample;
    if (!source.pull(sample)) return std::nullopt;
    return sample;
  } else {
    return source.next();
  }
}

// Pulls until the end, at most `limit` samples.
template <typename Pullable>
std::vector<float> pull_all(Pullable& source, std::size_t limit = 10'000'000) {
  std::vector<float> out;
  while (out.size() < limit) {
    const std::optional<float> sample = next_sample(source);
    if (!sample) break;
    out.push_back(*sample);
  }
  return out;
}

template <typename Pullable>
std::vector<float> pull(Pullable& source, std::size_t count) {
  std::vector<float> out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<float> sample = next_sample(source);
    if (!sample) break;
    out.push_back(*sample);
  }
  return out;
}

}  // namespace test_signals
