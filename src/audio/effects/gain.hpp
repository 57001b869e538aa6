#pragma once
// GainSource: the first stage of a pad chain; multiplies every sample of the
// buffer by the pad's `gain` cell, read once per block and not smoothed.
// Audio render thread.

#include <span>
#include <utility>

#include "audio/effects/params.hpp"
#include "audio/effects/stage.hpp"

namespace audio::effects {

template <typename Inner>
class GainSource : public ChainStage<GainSource<Inner>, Inner> {
 public:
  GainSource(Inner inner, SharedCells cells)
      : ChainStage<GainSource<Inner>, Inner>(std::move(inner)), cells_(std::move(cells)) {}

  std::size_t process(std::span<float> out) noexcept {
    const std::size_t count = this->inner_.process(out);
    const float gain = load_cell(cells_->gain);
    for (std::size_t i = 0; i < count; ++i) out[i] *= gain;
    return count;
  }

 private:
  SharedCells cells_;
};

}  // namespace audio::effects
