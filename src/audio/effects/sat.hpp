#pragma once
// SatSource: the saturation stage, a Jiles-Atherton magnetic hysteresis
// model stepped once per sample (second-order Runge-Kutta) with one state per
// channel. Its state, the model and its parameters are double precision; only
// the output M x G is single precision. An amount below 0.001 bypasses it.
// Audio render thread. The amount is read once per block; the parameter
// update (a power function and a few divisions) runs at most once per 64
// processed samples and at most once per block.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <utility>
#include <vector>

#include <emmintrin.h>

#include "audio/effects/params.hpp"
#include "audio/effects/stage.hpp"

namespace audio::effects {

// The amount-dependent values of the model.
struct SaturationParams {
  double ms = 0.0;              // saturation magnetisation
  double a = 1.0;               // shape of the anhysteretic curve
  double gain = 0.0;            // output gain G
  double ms_over_a = 0.0;
  double alpha_ms_over_a = 0.0;
  double inverse_a = 1.0;
};

// Ms, a and G for an amount m in 0..1.
SaturationParams saturation_parameters(double amount) noexcept;

// One channel's magnetic state and the model's per-sample step.
struct SaturationChannel {
  static constexpr double kAlpha = 0.0016;
  static constexpr double kK = 0.47875;
  static constexpr double kC = 0.7071067811865476;  // 1 / sqrt(2)

  double m = 0.0;      // magnetisation
  double h = 0.0;      // last input field
  double h_dot = 0.0;  // last rate of change of the field

  void reset() noexcept { m = h = h_dot = 0.0; }

  // Feeds one input sample; returns the new magnetisation. `t` = 1 / rate.
  double step(double input, double t, const SaturationParams& p) noexcept {
    const double h_dot_new = (1.75 / t) * (input - h) - 0.75 * h_dot;
    const double k1 = t * slope(m, h, h_dot, p);
    const double k2 = t * slope(m + k1 / 2.0, (input + h) / 2.0, (h_dot_new + h_dot) / 2.0, p);
    double m_new = m + k2;
    if (!(std::fabs(m_new) <= 20.0)) m_new = 0.0;  // diverged or NaN: recover at once
    m = m_new;
    h = input;
    h_dot = h_dot_new;
    return m_new;
  }

  // The Jiles-Atherton magnetisation slope dM/dt.
  static double slope(double mag, double field, double field_rate,
                      const SaturationParams& p) noexcept {
    const double q = (field + kAlpha * mag) * p.inverse_a;
    double langevin;
    double langevin_slope;
    if (std::fabs(q) < 0.0001) {
      langevin = q / 3.0;
      langevin_slope = 1.0 / 3.0;
    } else {
      const double coth = coth_of(q);
      const double inverse_q = 1.0 / q;
      langevin = coth - inverse_q;
      langevin_slope = inverse_q * inverse_q - coth * coth + 1.0;
    }
    const double d = p.ms * langevin - mag;
    const double delta = (field_rate < 0.0 || std::isnan(field_rate)) ? -1.0 : 1.0;
    const double den = (1.0 - kC) * delta * kK - kAlpha * d;
    if (std::fabs(den) < 1e-12) return 0.0;
    // Ḣ ((1 - c) D / den + c (Ms/a) L') / max(1 - c α (Ms/a) L', 1e-12), with
    // the two divisions made one.
    const double limit = std::max(1.0 - kC * p.alpha_ms_over_a * langevin_slope, 1e-12);
    const double num = (1.0 - kC) * d + kC * p.ms_over_a * langevin_slope * den;
    return field_rate * num / (den * limit);
  }

  // coth q = 1 / tanh q = 1 + 2 / (e^2|q| - 1), signed. Tiny arguments use
  // expm1; from |q| = 0.005 on, the much cheaper exp loses at most a few
  // parts in 10^14, far below what the single-precision output can show.
  // Beyond |q| = 22 the value is 1 to double precision.
  static double coth_of(double q) noexcept {
    const double x = 2.0 * std::fabs(q);
    double value = 1.0;
    if (x < 0.01) {
      value = 1.0 + 2.0 / std::expm1(x);
    } else if (x < 44.0) {
      value = 1.0 + 2.0 / (std::exp(x) - 1.0);
    }
    return q < 0.0 ? -value : value;
  }
};

// The two channels of a stereo stage stepped as one: the left side in lane
// 0, the right in lane 1 of SSE2 registers (GCC/Clang vector extension), so
// that the processor runs both sides' dependent chains with half the
// instructions. Each lane does `SaturationChannel::step`'s operations in its
// order, and IEEE arithmetic gives it the same bits as the scalar step; only
// the exponentials are taken one lane at a time. The sameness matters: where
// loud sound drives the model to its reset, one rounding more or less
// changes later samples by up to 1e-4.
struct SaturationPair {
  using Lanes = double __attribute__((vector_size(16)));
  using Mask = std::int64_t __attribute__((vector_size(16)));

  Lanes m;
  Lanes h;
  Lanes h_dot;

  static SaturationPair load(const SaturationChannel& left, const SaturationChannel& right) noexcept {
    return {Lanes{left.m, right.m}, Lanes{left.h, right.h}, Lanes{left.h_dot, right.h_dot}};
  }

  void store(SaturationChannel& left, SaturationChannel& right) const noexcept {
    left.m = m[0];
    left.h = h[0];
    left.h_dot = h_dot[0];
    right.m = m[1];
    right.h = h[1];
    right.h_dot = h_dot[1];
  }

  // Feeds one input frame; returns the new magnetisations.
  Lanes step(Lanes input, double t, const SaturationParams& p) noexcept {
    const Lanes h_dot_new = (1.75 / t) * (input - h) - 0.75 * h_dot;
    const Lanes k1 = t * slope(m, h, h_dot, p);
    const Lanes k2 = t * slope(m + k1 / 2.0, (input + h) / 2.0, (h_dot_new + h_dot) / 2.0, p);
    Lanes m_new = m + k2;
    const Mask within = magnitude(m_new) <= 20.0;
    // Diverged or NaN: recover at once.
    if (!all(within)) [[unlikely]] m_new = within ? m_new : Lanes{0.0, 0.0};
    m = m_new;
    h = input;
    h_dot = h_dot_new;
    return m_new;
  }

  // `SaturationChannel::slope` and its `coth_of`, lane by lane. The rare
  // cases (a tiny |q|, coth 1, NaN, a vanishing denominator) are branches
  // rather than per-lane selects, which would add work to every sample and
  // lengthen its chain of dependent operations.
  static Lanes slope(Lanes mag, Lanes field, Lanes field_rate, const SaturationParams& p) noexcept {
    constexpr double kAlpha = SaturationChannel::kAlpha;
    constexpr double kK = SaturationChannel::kK;
    constexpr double kC = SaturationChannel::kC;
    const Lanes q = (field + kAlpha * mag) * p.inverse_a;
    const Lanes x = 2.0 * magnitude(q);
    const Lanes e_minus_one = {exp_minus_one(x[0]), exp_minus_one(x[1])};
    const Lanes inverse_q = 1.0 / q;
    Lanes langevin;
    Lanes langevin_slope;
    // Neither tiny (x = 2|q| is exact, so x < 2 * 0.0001 is |q| < 0.0001)
    // nor beyond 44 nor NaN.
    const Mask regular = (x >= 2.0 * 0.0001) & (x < 44.0);
    if (all(regular)) [[likely]] {
      // q is neither 0 nor NaN here, so its sign bit is `q < 0`.
      const Lanes coth = reinterpret_cast<Lanes>(reinterpret_cast<Mask>(1.0 + 2.0 / e_minus_one) ^
                                                 (reinterpret_cast<Mask>(q) & kSignBit));
      langevin = coth - inverse_q;
      langevin_slope = inverse_q * inverse_q - coth * coth + 1.0;
    } else {
      const Mask tiny = magnitude(q) < 0.0001;
      const Mask below_one = x < 44.0;  // coth |q| is 1 to double precision beyond
      const Lanes coth_magnitude = below_one ? 1.0 + 2.0 / e_minus_one : Lanes{1.0, 1.0};
      const Lanes coth = q < 0.0 ? -coth_magnitude : coth_magnitude;
      langevin = tiny ? q / 3.0 : coth - inverse_q;
      langevin_slope = tiny ? Lanes{1.0 / 3.0, 1.0 / 3.0} : inverse_q * inverse_q - coth * coth + 1.0;
    }
    const Lanes d = p.ms * langevin - mag;
    const Lanes delta = field_rate >= 0.0 ? Lanes{1.0, 1.0} : Lanes{-1.0, -1.0};  // NaN falls
    const Lanes den = (1.0 - kC) * delta * kK - kAlpha * d;
    const Lanes unlimited = 1.0 - kC * p.alpha_ms_over_a * langevin_slope;
    // max(unlimited, 1e-12) as std::max takes it: NaN stays NaN.
    const Lanes limit = _mm_max_pd(Lanes{1e-12, 1e-12}, unlimited);
    const Lanes num = (1.0 - kC) * d + kC * p.ms_over_a * langevin_slope * den;
    const Lanes f = field_rate * num / (den * limit);
    const Mask vanishing = magnitude(den) < 1e-12;
    if (any(vanishing)) [[unlikely]] return vanishing ? Lanes{0.0, 0.0} : f;
    return f;
  }

  static bool all(Mask mask) noexcept { return _mm_movemask_pd(reinterpret_cast<__m128d>(mask)) == 3; }
  static bool any(Mask mask) noexcept { return _mm_movemask_pd(reinterpret_cast<__m128d>(mask)) != 0; }

  // e^x - 1 for x = 2|q| as `coth_of` takes it; 1 (unused) where the lane
  // needs none: a tiny |q|, 44 or more, NaN.
  static double exp_minus_one(double x) noexcept {
    if (x < 2.0 * 0.0001 || !(x < 44.0)) return 1.0;
    return x < 0.01 ? std::expm1(x) : std::exp(x) - 1.0;
  }

  static constexpr std::int64_t kSignBit = std::numeric_limits<std::int64_t>::min();

  static Lanes magnitude(Lanes x) noexcept {
    return reinterpret_cast<Lanes>(reinterpret_cast<Mask>(x) & ~kSignBit);
  }
};

template <typename Inner>
class SatSource : public ChainStage<SatSource<Inner>, Inner> {
 public:
  static constexpr float kBypassBelow = 0.001f;

  SatSource(Inner inner, SharedCells cells)
      : ChainStage<SatSource<Inner>, Inner>(std::move(inner)),
        cells_(std::move(cells)),
        channels_(frame_size(this->inner_.channels())),
        time_step_(1.0 / static_cast<double>(this->inner_.sample_rate())),
        states_(channels_) {}

  std::size_t process(std::span<float> out) noexcept {
    const std::size_t count = this->inner_.process(out);
    if (count == 0) return 0;
    const float amount = load_cell(cells_->sat);
    if (amount < kBypassBelow) {
      bypass();
      return count;
    }
    // The amount is the same for the whole block, so at most one of its
    // samples recomputes the parameters: the samples before it run with the
    // old values, the rest with the new ones.
    const std::span<float> samples = out.first(count);
    const std::size_t before = samples_before_recompute(amount, count);
    saturate(samples.first(before));
    if (before < count) {
      params_ = saturation_parameters(amount);
      last_amount_ = amount;
      saturate(samples.subspan(before));
    }
    update_counter_ = static_cast<std::uint32_t>((update_counter_ + count) % kUpdateEvery);
    return count;
  }

  // The amount the parameters were last computed for; -1 when none is.
  float computed_amount() const noexcept { return last_amount_; }

 private:
  static constexpr std::uint32_t kUpdateEvery = 64;
  static constexpr float kAmountStep = 0.001f;

  // Every processed sample first advances the update counter (wrapping
  // after 63). A moved amount is picked up when the counter wraps, or at
  // once after creation or a bypass: this says how many of the next
  // `count` samples come before the sample that recomputes (`count` when
  // none does). The first processed sample after creation or a bypass
  // therefore always recomputes; later changes wait at most 64 samples.
  std::size_t samples_before_recompute(float amount, std::size_t count) const noexcept {
    const bool moved = std::fabs(amount - last_amount_) > kAmountStep;
    if (!moved) return count;
    if (last_amount_ < 0.0f) return 0;
    return std::min<std::size_t>(count, kUpdateEvery - 1 - update_counter_);
  }

  // Steps the model over `samples` with the current parameters.
  void saturate(std::span<float> samples) noexcept {
    SaturationChannel* const states = states_.data();
    const SaturationParams params = params_;
    const double t = time_step_;
    std::size_t i = 0;
    const std::size_t count = samples.size();
    if (channels_ == 2) {
      if (position_ == 1 && i < count) saturate_one(states, samples[i++], params);
      // Whole frames: left and right side by side.
      if (i + 1 < count) {
        SaturationPair pair = SaturationPair::load(states[0], states[1]);
        for (; i + 1 < count; i += 2) {
          const SaturationPair::Lanes m = pair.step(
              SaturationPair::Lanes{samples[i], samples[i + 1]}, t, params);
          samples[i] = static_cast<float>(m[0] * params.gain);
          samples[i + 1] = static_cast<float>(m[1] * params.gain);
        }
        pair.store(states[0], states[1]);
      }
    }
    for (; i < count; ++i) saturate_one(states, samples[i], params);
  }

  void saturate_one(SaturationChannel* states, float& sample, const SaturationParams& params) noexcept {
    const double magnetisation = states[position_].step(sample, time_step_, params);
    position_ = next_position(position_, channels_);
    sample = static_cast<float>(magnetisation * params.gain);
  }

  void bypass() noexcept {
    if (last_amount_ < kBypassBelow) return;
    for (SaturationChannel& state : states_) state.reset();
    last_amount_ = -1.0f;
  }

  SharedCells cells_;
  std::uint16_t channels_;
  double time_step_;
  std::vector<SaturationChannel> states_;
  SaturationParams params_{};
  std::uint16_t position_ = 0;
  float last_amount_ = -1.0f;
  std::uint32_t update_counter_ = 0;
};

}  // namespace audio::effects
