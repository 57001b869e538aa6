#pragma once
// MeteredSource: the pad's level meter. It passes samples unchanged and
// stores the peak of every full 50 ms window (clamped to 0..1) into the pad's
// meter cell, which the mixer draws and other pads' ducking reads. When its
// input ends it stores 0, so a one-shot that has played out neither shows a
// level nor keeps ducking other pads. Audio render thread.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "audio/reference/stage.hpp"

#include "audio/metering/shared_meters.hpp"

namespace reference_chain {

// The window in samples: 50 ms of frames times the channel count, at least 1.
constexpr std::size_t meter_window(std::uint32_t sample_rate, std::uint16_t channels) noexcept {
  const std::size_t samples = static_cast<std::size_t>(sample_rate) * 50 / 1000 * channels;
  return samples == 0 ? 1 : samples;
}

template <typename Inner>
class MeteredSource {
 public:
  MeteredSource(Inner inner, MeterCell cell)
      : inner_(std::move(inner)),
        cell_(std::move(cell)),
        window_(meter_window(inner_.sample_rate(), inner_.channels())) {}

  bool pull(float& sample) noexcept {
    if (!inner_.pull(sample)) {
      if (!ended_) {
        ended_ = true;
        store(0.0f);
      }
      return false;
    }
    peak_ = std::max(peak_, std::fabs(sample));
    if (++counter_ >= window_) {
      store(std::clamp(peak_, 0.0f, 1.0f));
      peak_ = 0.0f;
      counter_ = 0;
    }
    return true;
  }
  std::uint16_t channels() const noexcept { return inner_.channels(); }
  std::uint32_t sample_rate() const noexcept { return inner_.sample_rate(); }
  std::optional<std::size_t> span_length() const noexcept { return inner_.span_length(); }

  std::size_t window() const noexcept { return window_; }

  Inner& inner() noexcept { return inner_; }
  const Inner& inner() const noexcept { return inner_; }

 private:
  void store(float level) noexcept {
    if (cell_) cell_->store(level, std::memory_order_relaxed);
  }

  Inner inner_;
  MeterCell cell_;
  std::size_t window_;
  std::size_t counter_ = 0;
  float peak_ = 0.0f;
  bool ended_ = false;
};

}  // namespace reference_chain
