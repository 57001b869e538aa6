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
#include <span>
#include <utility>

#include "audio/effects/stage.hpp"
#include "audio/metering/shared_meters.hpp"

namespace audio::metering {

// The window in samples: 50 ms of frames times the channel count, at least 1.
constexpr std::size_t meter_window(std::uint32_t sample_rate, std::uint16_t channels) noexcept {
  const std::size_t samples = static_cast<std::size_t>(sample_rate) * 50 / 1000 * channels;
  return samples == 0 ? 1 : samples;
}

template <typename Inner>
class MeteredSource : public effects::ChainStage<MeteredSource<Inner>, Inner> {
 public:
  MeteredSource(Inner inner, MeterCell cell)
      : effects::ChainStage<MeteredSource<Inner>, Inner>(std::move(inner)),
        cell_(std::move(cell)),
        window_(meter_window(this->inner_.sample_rate(), this->inner_.channels())) {}

  std::size_t process(std::span<float> out) noexcept {
    const std::size_t count = this->inner_.process(out);
    for (std::size_t done = 0; done < count;) {
      const std::size_t run = std::min(window_ - counter_, count - done);
      float peak = peak_;
      for (std::size_t i = done; i < done + run; ++i) peak = std::max(peak, std::fabs(out[i]));
      peak_ = peak;
      counter_ += run;
      done += run;
      if (counter_ >= window_) {
        store(std::clamp(peak_, 0.0f, 1.0f));
        peak_ = 0.0f;
        counter_ = 0;
      }
    }
    if (count < out.size() && !ended_) {
      ended_ = true;
      store(0.0f);
    }
    return count;
  }

  std::size_t window() const noexcept { return window_; }

 private:
  void store(float level) noexcept {
    if (cell_) cell_->store(level, std::memory_order_relaxed);
  }

  MeterCell cell_;
  std::size_t window_;
  std::size_t counter_ = 0;
  float peak_ = 0.0f;
  bool ended_ = false;
};

}  // namespace audio::metering
