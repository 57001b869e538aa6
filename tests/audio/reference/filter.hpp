#pragma once
// HpfSource and LpfSource: steep high-pass and low-pass filters, six one-pole
// sections in series (36 dB per octave) per channel. The coefficient follows
// the cut-off cell in one step, recomputed only when the cut-off moves by
// more than 0.1 Hz. A high-pass at 20.5 Hz or less and a low-pass at
// 19,999 Hz or more pass the signal unchanged and leave their states alone;
// the channel position advances either way. Audio render thread.

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#include "audio/effects/params.hpp"
#include "audio/reference/stage.hpp"

namespace reference_chain {

// The one-pole coefficient g for a cut-off, in single precision: the
// normalised frequency is kept within 0.0001 to 0.4999 of the sample rate.
inline float one_pole_coefficient(float cutoff_hz, float sample_rate) noexcept {
  float normalised = cutoff_hz / sample_rate;
  if (!(normalised >= 0.0001f)) normalised = 0.0001f;
  if (normalised > 0.4999f) normalised = 0.4999f;
  return std::exp(-2.0f * std::numbers::pi_v<float> * normalised);
}

enum class FilterKind { HighPass, LowPass };

// The shared body of both filters; `Kind` picks the sections' arithmetic.
template <typename Inner, FilterKind Kind>
class OnePoleFilterSource {
 public:
  static constexpr std::size_t kSections = 6;
  static constexpr float kHighPassOffAtOrBelow = 20.5f;
  static constexpr float kLowPassOffAtOrAbove = 19999.0f;

  OnePoleFilterSource(Inner inner, SharedCells cells)
      : inner_(std::move(inner)),
        cells_(std::move(cells)),
        channels_(frame_size(inner_.channels())),
        sample_rate_(static_cast<float>(inner_.sample_rate())),
        cutoff_(cutoff_cell()),
        coefficient_(one_pole_coefficient(cutoff_, sample_rate_)),
        states_(channels_) {
    for (auto& sections : states_) sections.fill(0.0f);
  }

  bool pull(float& sample) noexcept {
    if (!inner_.pull(sample)) return false;
    const float cutoff = cutoff_cell();
    if (std::fabs(cutoff - cutoff_) > 0.1f) {
      cutoff_ = cutoff;
      coefficient_ = one_pole_coefficient(cutoff, sample_rate_);
    }
    if (engaged(cutoff)) sample = filter(states_[position_], sample);
    position_ = next_position(position_, channels_);
    return true;
  }
  std::uint16_t channels() const noexcept { return inner_.channels(); }
  std::uint32_t sample_rate() const noexcept { return inner_.sample_rate(); }
  std::optional<std::size_t> span_length() const noexcept { return inner_.span_length(); }

  float coefficient() const noexcept { return coefficient_; }

  Inner& inner() noexcept { return inner_; }
  const Inner& inner() const noexcept { return inner_; }

 private:
  float cutoff_cell() const noexcept {
    if constexpr (Kind == FilterKind::HighPass) {
      return load_cell(cells_->hpf);
    } else {
      return load_cell(cells_->lpf);
    }
  }

  static bool engaged(float cutoff) noexcept {
    if constexpr (Kind == FilterKind::HighPass) {
      return cutoff > kHighPassOffAtOrBelow;
    } else {
      return cutoff < kLowPassOffAtOrAbove;
    }
  }

  float filter(std::array<float, kSections>& sections, float x) const noexcept {
    const float g = coefficient_;
    for (float& state : sections) {
      state = g * state + (1.0f - g) * x;
      if constexpr (Kind == FilterKind::HighPass) {
        x = x - state;  // what the low-pass section leaves is the high band
      } else {
        x = state;
      }
    }
    return x;
  }

  Inner inner_;
  SharedCells cells_;
  std::uint16_t channels_;
  float sample_rate_;
  float cutoff_;
  float coefficient_;
  std::vector<std::array<float, kSections>> states_;
  std::uint16_t position_ = 0;
};

template <typename Inner>
using HpfSource = OnePoleFilterSource<Inner, FilterKind::HighPass>;
template <typename Inner>
using LpfSource = OnePoleFilterSource<Inner, FilterKind::LowPass>;

}  // namespace reference_chain
