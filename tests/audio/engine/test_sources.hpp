#pragma once
// Small sources for the audio engine tests: a finite source over a vector
// that counts how often it was pulled, and helpers that pull a source.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "audio/engine/source.hpp"

namespace engine_test {

class VectorSource final : public audio::engine::Source {
 public:
  VectorSource(std::vector<float> samples, std::uint16_t channels, std::uint32_t rate)
      : samples_(std::move(samples)), channels_(channels), rate_(rate) {}

  std::optional<float> next() noexcept override {
    if (position_ >= samples_.size()) return std::nullopt;
    return samples_[position_++];
  }
  std::uint16_t channels() const noexcept override { return channels_; }
  std::uint32_t sample_rate() const noexcept override { return rate_; }
  std::optional<std::size_t> span_length() const noexcept override { return samples_.size() - position_; }

  // Samples handed out so far.
  std::size_t position() const { return position_; }

 private:
  std::vector<float> samples_;
  std::uint16_t channels_;
  std::uint32_t rate_;
  std::size_t position_ = 0;
};

inline std::unique_ptr<VectorSource> vector_source(std::vector<float> samples, std::uint16_t channels,
                                                   std::uint32_t rate) {
  return std::make_unique<VectorSource>(std::move(samples), channels, rate);
}

// Up to `limit` samples, fewer when the source ends first.
inline std::vector<float> pull(audio::engine::Source& source, std::size_t limit) {
  std::vector<float> samples;
  while (samples.size() < limit) {
    const std::optional<float> sample = source.next();
    if (!sample) break;
    samples.push_back(*sample);
  }
  return samples;
}

// One channel of a sine, `frames` long.
inline std::vector<float> sine(std::size_t frames, double hz, std::uint32_t rate, float level) {
  std::vector<float> samples(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    samples[f] =
        level * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(f) / rate));
  }
  return samples;
}

inline double rms(const std::vector<float>& samples, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  to = std::min(to, samples.size());
  if (to <= from) return 0.0;
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// Sign changes from negative to non-negative and back.
inline std::size_t zero_crossings(const std::vector<float>& samples, std::size_t from = 0,
                                  std::size_t to = SIZE_MAX) {
  to = std::min(to, samples.size());
  std::size_t crossings = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    if ((samples[i - 1] < 0.0f) != (samples[i] < 0.0f)) ++crossings;
  }
  return crossings;
}

}  // namespace engine_test
