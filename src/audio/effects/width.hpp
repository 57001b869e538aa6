#pragma once
// WidthSource: mid/side width of stereo material. Each left/right pair
// becomes mid + side, mid - side; width -1 gives both channels the mid
// signal, 0 leaves the pair unchanged and +1 doubles the side. Other channel
// counts pass unchanged. A block that ends inside a pair takes the whole
// pair and holds its right sample back for the next block. When the input
// ends between the two samples of a pair, the stage ends and the odd sample
// is dropped. Audio render thread; the width is read once per block.

#include <cstdint>
#include <span>
#include <utility>

#include "audio/effects/params.hpp"
#include "audio/effects/stage.hpp"

namespace audio::effects {

template <typename Inner>
class WidthSource : public ChainStage<WidthSource<Inner>, Inner> {
 public:
  WidthSource(Inner inner, SharedCells cells)
      : ChainStage<WidthSource<Inner>, Inner>(std::move(inner)),
        cells_(std::move(cells)),
        channels_(this->inner_.channels()) {}

  std::size_t process(std::span<float> out) noexcept {
    if (channels_ != 2) return this->inner_.process(out);
    std::size_t written = 0;
    if (has_held_right_ && !out.empty()) {
      has_held_right_ = false;
      out[written++] = held_right_;
    }
    const std::size_t wanted = out.size() - written;
    if (wanted == 0) return written;
    const float spread = 1.0f + load_cell(cells_->width);
    const std::size_t even = wanted - wanted % 2;
    const std::size_t got = this->inner_.process(out.subspan(written, even));
    const std::size_t pairs = got / 2;
    float* const pair = out.data() + written;
    for (std::size_t p = 0; p < pairs; ++p) widen(pair[2 * p], pair[2 * p + 1], spread);
    written += 2 * pairs;
    if (got < even || even == wanted) return written;
    // The block ends on a left sample: the whole pair is taken.
    float spare[2];
    if (this->inner_.process(std::span<float>(spare, 2)) < 2) return written;
    widen(spare[0], spare[1], spread);
    out[written++] = spare[0];
    held_right_ = spare[1];
    has_held_right_ = true;
    return written;
  }

 private:
  // In place: (L, R) becomes (mid + side, mid - side).
  static void widen(float& left, float& right, float spread) noexcept {
    const float mid = (left + right) * 0.5f;
    const float side = (left - right) * 0.5f * spread;
    left = mid + side;
    right = mid - side;
  }

  SharedCells cells_;
  std::uint16_t channels_;
  // The right sample of the last pair, returned at the next block.
  float held_right_ = 0.0f;
  bool has_held_right_ = false;
};

}  // namespace audio::effects
