#pragma once
// MuteSource: the top of a pad chain; yields 0.0 while the pad's `muted`
// cell is set. It comes after the meter, so a muted pad still shows its
// level and still keys the ducking of other pads. Audio render thread.

#include <algorithm>
#include <span>
#include <utility>

#include "audio/effects/params.hpp"
#include "audio/effects/stage.hpp"

namespace audio::effects {

template <typename Inner>
class MuteSource : public ChainStage<MuteSource<Inner>, Inner> {
 public:
  MuteSource(Inner inner, SharedCells cells)
      : ChainStage<MuteSource<Inner>, Inner>(std::move(inner)), cells_(std::move(cells)) {}

  std::size_t process(std::span<float> out) noexcept {
    const std::size_t count = this->inner_.process(out);
    if (load_cell(cells_->muted)) std::fill_n(out.begin(), count, 0.0f);
    return count;
  }

 private:
  SharedCells cells_;
};

}  // namespace audio::effects
