#pragma once
// WidthSource: mid/side width of stereo material. It takes a left/right pair
// from the stage inside, returns mid + side and holds mid - side back for
// the next request; width -1 gives both channels the mid signal, 0 leaves the
// pair unchanged and +1 doubles the side. Other channel counts pass
// unchanged. When the input ends between the two samples of a pair, the
// stage ends and the odd sample is dropped. Audio render thread.

#include <cstdint>
#include <optional>
#include <utility>

#include "audio/effects/params.hpp"
#include "audio/reference/stage.hpp"

namespace reference_chain {

template <typename Inner>
class WidthSource {
 public:
  WidthSource(Inner inner, SharedCells cells)
      : inner_(std::move(inner)), cells_(std::move(cells)), channels_(inner_.channels()) {}

  bool pull(float& sample) noexcept {
    if (channels_ != 2) return inner_.pull(sample);
    if (has_held_right_) {
      has_held_right_ = false;
      sample = held_right_;
      return true;
    }
    float left;
    float right;
    if (!inner_.pull(left) || !inner_.pull(right)) return false;
    const float width = load_cell(cells_->width);
    const float mid = (left + right) * 0.5f;
    const float side = (left - right) * 0.5f * (1.0f + width);
    held_right_ = mid - side;
    has_held_right_ = true;
    sample = mid + side;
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
  // The right sample of the last pair, returned at the next request.
  float held_right_ = 0.0f;
  bool has_held_right_ = false;
};

}  // namespace reference_chain
