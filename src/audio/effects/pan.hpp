#pragma once
// PanSource: constant-power pan of stereo material (centre gives both sides
// 0.7071, -3 dB). Any other channel count passes unchanged: mono material is
// not panned. Audio render thread; the pan is read once per block.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <utility>

#include "audio/effects/params.hpp"
#include "audio/effects/stage.hpp"

namespace audio::effects {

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
class PanSource : public ChainStage<PanSource<Inner>, Inner> {
 public:
  PanSource(Inner inner, SharedCells cells)
      : ChainStage<PanSource<Inner>, Inner>(std::move(inner)),
        cells_(std::move(cells)),
        channels_(frame_size(this->inner_.channels())) {}

  std::size_t process(std::span<float> out) noexcept {
    const std::size_t count = this->inner_.process(out);
    if (channels_ != 2) {
      position_ = static_cast<std::uint16_t>((position_ + count) % channels_);
      return count;
    }
    // The factors only change with the cell, so they are kept between
    // blocks; the result is the same as computing them every time.
    const float pan = load_cell(cells_->pan);
    if (pan != cached_pan_) {
      cached_pan_ = pan;
      gains_ = pan_gains(pan);
    }
    std::size_t i = 0;
    if (position_ == 1 && i < count) out[i++] *= gains_.right;
    for (; i + 1 < count; i += 2) {
      out[i] *= gains_.left;
      out[i + 1] *= gains_.right;
    }
    if (i < count) out[i++] *= gains_.left;
    position_ = static_cast<std::uint16_t>((position_ + count) % 2);
    return count;
  }

 private:
  SharedCells cells_;
  std::uint16_t channels_;
  std::uint16_t position_ = 0;
  float cached_pan_ = 0.0f;
  PanGains gains_ = pan_gains(0.0f);
};

}  // namespace audio::effects
