#pragma once
// GainSource: the first stage of a pad chain; multiplies every sample of the
// buffer by the pad's `gain` cell, read each sample and not smoothed.
// Audio render thread.

#include <optional>
#include <utility>

#include "audio/effects/params.hpp"
#include "audio/reference/stage.hpp"
#include "audio/engine/source.hpp"

namespace reference_chain {

template <typename Inner>
class GainSource {
 public:
  GainSource(Inner inner, SharedCells cells) : inner_(std::move(inner)), cells_(std::move(cells)) {}

  bool pull(float& sample) noexcept {
    if (!inner_.pull(sample)) return false;
    sample *= load_cell(cells_->gain);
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
