#pragma once
// MuteSource: the top of a pad chain; yields 0.0 while the pad's `muted`
// cell is set. It comes after the meter, so a muted pad still shows its
// level and still keys the ducking of other pads. Audio render thread.

#include <optional>
#include <utility>

#include "audio/effects/params.hpp"
#include "audio/reference/stage.hpp"

namespace reference_chain {

template <typename Inner>
class MuteSource {
 public:
  MuteSource(Inner inner, SharedCells cells) : inner_(std::move(inner)), cells_(std::move(cells)) {}

  bool pull(float& sample) noexcept {
    if (!inner_.pull(sample)) return false;
    if (load_cell(cells_->muted)) sample = 0.0f;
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
};

}  // namespace reference_chain
