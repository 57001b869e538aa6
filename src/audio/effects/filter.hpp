#pragma once
// HpfSource and LpfSource: steep high-pass and low-pass filters, six one-pole
// sections in series (36 dB per octave) per channel. The cut-off cell is read
// once per block; the coefficient follows it in one step, recomputed only
// when it has moved by more than 0.1 Hz. A high-pass at 20.5 Hz or less and
// a low-pass at 19,999 Hz or more pass the signal unchanged and leave their
// states alone; the channel position advances either way. Audio render
// thread.

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <span>
#include <utility>
#include <vector>

#include "audio/effects/params.hpp"
#include "audio/effects/stage.hpp"

namespace audio::effects {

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
class OnePoleFilterSource : public ChainStage<OnePoleFilterSource<Inner, Kind>, Inner> {
 public:
  static constexpr std::size_t kSections = 6;
  static constexpr float kHighPassOffAtOrBelow = 20.5f;
  static constexpr float kLowPassOffAtOrAbove = 19999.0f;

  OnePoleFilterSource(Inner inner, SharedCells cells)
      : ChainStage<OnePoleFilterSource<Inner, Kind>, Inner>(std::move(inner)),
        cells_(std::move(cells)),
        channels_(frame_size(this->inner_.channels())),
        sample_rate_(static_cast<float>(this->inner_.sample_rate())),
        cutoff_(cutoff_cell()),
        coefficient_(one_pole_coefficient(cutoff_, sample_rate_)),
        states_(channels_) {
    for (auto& sections : states_) sections.fill(0.0f);
  }

  std::size_t process(std::span<float> out) noexcept {
    const std::size_t count = this->inner_.process(out);
    if (count == 0) return 0;
    const float cutoff = cutoff_cell();
    if (std::fabs(cutoff - cutoff_) > 0.1f) {
      cutoff_ = cutoff;
      coefficient_ = one_pole_coefficient(cutoff, sample_rate_);
    }
    if (engaged(cutoff)) {
      if (channels_ == 2) {
        filter_stereo(out.first(count));
      } else {
        for (std::size_t i = 0; i < count; ++i) {
          out[i] = filter(states_[position_], out[i], coefficient_);
          position_ = next_position(position_, channels_);
        }
      }
      return count;
    }
    position_ = static_cast<std::uint16_t>((position_ + count) % channels_);
    return count;
  }

  float coefficient() const noexcept { return coefficient_; }

 private:
  using Sections = std::array<float, kSections>;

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

  // Four floats stepped as one: the left side in lane 0, the right in
  // lane 1 (lanes 2 and 3 carry zeros). Each lane's arithmetic is the
  // scalar `filter`'s, operation for operation.
  using Lanes = float __attribute__((vector_size(16)));

  // The two sides' sections run side by side in the lanes of one register
  // per section, so that their states stay in registers for the whole block.
  void filter_stereo(std::span<float> samples) noexcept {
    Sections left = states_[0];
    Sections right = states_[1];
    const float g = coefficient_;
    std::size_t i = 0;
    const std::size_t count = samples.size();
    if (position_ == 1 && i < count) {
      samples[i] = filter(right, samples[i], g);
      ++i;
    }
    if (i + 1 < count) {
      std::array<Lanes, kSections> lanes;
      for (std::size_t k = 0; k < kSections; ++k) lanes[k] = Lanes{left[k], right[k], 0.0f, 0.0f};
      const Lanes gain = Lanes{g, g, g, g};
      const Lanes rest = Lanes{1.0f - g, 1.0f - g, 1.0f - g, 1.0f - g};
      for (; i + 1 < count; i += 2) {
        Lanes x = Lanes{samples[i], samples[i + 1], 0.0f, 0.0f};
        for (Lanes& state : lanes) {
          state = gain * state + rest * x;
          if constexpr (Kind == FilterKind::HighPass) {
            x = x - state;
          } else {
            x = state;
          }
        }
        samples[i] = x[0];
        samples[i + 1] = x[1];
      }
      for (std::size_t k = 0; k < kSections; ++k) {
        left[k] = lanes[k][0];
        right[k] = lanes[k][1];
      }
    }
    if (i < count) samples[i] = filter(left, samples[i], g);
    position_ = static_cast<std::uint16_t>((position_ + count) % 2);
    states_[0] = left;
    states_[1] = right;
  }

  static float filter(Sections& sections, float x, float g) noexcept {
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

  SharedCells cells_;
  std::uint16_t channels_;
  float sample_rate_;
  float cutoff_;
  float coefficient_;
  std::vector<Sections> states_;
  std::uint16_t position_ = 0;
};

template <typename Inner>
using HpfSource = OnePoleFilterSource<Inner, FilterKind::HighPass>;
template <typename Inner>
using LpfSource = OnePoleFilterSource<Inner, FilterKind::LowPass>;

}  // namespace audio::effects
