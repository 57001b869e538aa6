#pragma once
// SatSource: the saturation stage, a Jiles-Atherton magnetic hysteresis
// model stepped once per sample (second-order Runge-Kutta) with one state per
// channel. Its state, the model and its parameters are double precision; only
// the output M x G is single precision. An amount below 0.001 bypasses it.
// Audio render thread. The amount is read once per block; the parameter
// update (a power function and a few divisions) runs at most once per 64
// processed samples.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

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

  // Two independent channels stepped side by side, each exactly as `step`
  // would: the processor overlaps the two chains of dependent operations.
  static void step_two(SaturationChannel& first, double first_input, const SaturationParams& first_params,
                       SaturationChannel& second, double second_input,
                       const SaturationParams& second_params, double t, double& first_out,
                       double& second_out) noexcept {
    const double first_h_dot = (1.75 / t) * (first_input - first.h) - 0.75 * first.h_dot;
    const double second_h_dot = (1.75 / t) * (second_input - second.h) - 0.75 * second.h_dot;
    const double first_k1 = t * slope(first.m, first.h, first.h_dot, first_params);
    const double second_k1 = t * slope(second.m, second.h, second.h_dot, second_params);
    const double first_k2 = t * slope(first.m + first_k1 / 2.0, (first_input + first.h) / 2.0,
                                      (first_h_dot + first.h_dot) / 2.0, first_params);
    const double second_k2 = t * slope(second.m + second_k1 / 2.0, (second_input + second.h) / 2.0,
                                       (second_h_dot + second.h_dot) / 2.0, second_params);
    first_out = first.settle(first.m + first_k2, first_input, first_h_dot);
    second_out = second.settle(second.m + second_k2, second_input, second_h_dot);
  }

  // Stores the new state; a diverged or NaN magnetisation recovers at once.
  double settle(double m_new, double input, double h_dot_new) noexcept {
    if (!(std::fabs(m_new) <= 20.0)) m_new = 0.0;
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
    SaturationChannel* const states = states_.data();
    std::size_t i = 0;
    if (channels_ == 2) {
      if (position_ == 1) saturate_one(states, out[i++], amount);
      // Whole frames: left and right side by side. A parameter update due
      // at the right sample leaves the left one with the values before it.
      for (; i + 1 < count; i += 2) {
        update_parameters(amount);
        const SaturationParams left_params = params_;
        update_parameters(amount);
        double left = 0.0;
        double right = 0.0;
        SaturationChannel::step_two(states[0], out[i], left_params, states[1], out[i + 1], params_,
                                    time_step_, left, right);
        out[i] = static_cast<float>(left * left_params.gain);
        out[i + 1] = static_cast<float>(right * params_.gain);
      }
    }
    for (; i < count; ++i) saturate_one(states, out[i], amount);
    return count;
  }

  // The amount the parameters were last computed for; -1 when none is.
  float computed_amount() const noexcept { return last_amount_; }

 private:
  static constexpr std::uint32_t kUpdateEvery = 64;
  static constexpr float kAmountStep = 0.001f;

  void saturate_one(SaturationChannel* states, float& sample, float amount) noexcept {
    update_parameters(amount);
    const double magnetisation = states[position_].step(sample, time_step_, params_);
    position_ = next_position(position_, channels_);
    sample = static_cast<float>(magnetisation * params_.gain);
  }

  void bypass() noexcept {
    if (last_amount_ < kBypassBelow) return;
    for (SaturationChannel& state : states_) state.reset();
    last_amount_ = -1.0f;
  }

  // The first processed sample after creation or a bypass always
  // recomputes; later changes are picked up at most every 64 samples.
  void update_parameters(float amount) noexcept {
    const bool moved = std::fabs(amount - last_amount_) > kAmountStep;
    bool recompute = false;
    if (++update_counter_ > kUpdateEvery - 1) {
      update_counter_ = 0;
      recompute = moved;
    } else {
      recompute = last_amount_ < 0.0f && moved;
    }
    if (!recompute) return;
    params_ = saturation_parameters(amount);
    last_amount_ = amount;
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
