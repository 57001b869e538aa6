#pragma once
// PanSource: constant-power pan of stereo material (centre gives both sides
// 0.7071, -3 dB). Any other channel count passes unchanged: mono material is
// not panned. Audio render thread.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <utility>

#include "audio/effects/params.hpp"
#include "audio/reference/stage.hpp"

namespace reference_chain {

// Left and right factors for a pan position, in single precision.
struct PanGains {
  float left;
  float right;
};
inline PanGains pan_gains(float pan) noexcept {
  const float angle = (pan + 1.0f) * 0.25f * std::numbers::pi_v<float>;
  return {std::cos(angle), std::sin(angle)};
}

template <typename Inner>
class PanSource {
 public:
  PanSource(Inner inner, SharedCells cells)
      : inner_(std::move(inner)),
        cells_(std::move(cells)),
        channels_(frame_size(inner_.channels())) {}

  bool pull(float& sample) noexcept {
    if (!inner_.pull(sample)) return false;
    if (channels_ == 2) {
      // The factors only change with the cell, so they are kept between
      // samples; the result is the same as computing them every sample.
      const float pan = load_cell(cells_->pan);
      if (pan != cached_pan_) {
        cached_pan_ = pan;
        gains_ = pan_gains(pan);
      }
      sample *= position_ == 0 ? gains_.left : gains_.right;
    }
    position_ = next_position(position_, channels_);
    return true;
  }
  std::uint16_t channels() const noexcept { return inner_.channels(); }
  std::uint32_t sample_rate() const noexcept { return inner_.sample_rate(); }
  std::optional<std::size_t> span_length() const noexcept { return inner_.span_length(); }

  Inner& inner() noexcept { return inner_; }
  const Inner& inner() const noexcept { return inner_; }

 private:
  Inner inner_;
  SharedCells cells_;
  std::uint16_t channels_;
  std::uint16_t position_ = 0;
  float cached_pan_ = 0.0f;
  PanGains gains_ = pan_gains(0.0f);
};

}  // namespace reference_chain
