#pragma once
// SatSource: the saturation stage, a Jiles-Atherton magnetic hysteresis
// model stepped once per sample (second-order Runge-Kutta) with one state per
// channel. Its state, the model and its parameters are double precision; only
// the output M x G is single precision. An amount below 0.001 bypasses it.
// Audio render thread; the parameter update (a power function and a few
// divisions) runs at most once per 64 processed samples.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "audio/effects/params.hpp"
#include "audio/reference/stage.hpp"

namespace reference_chain {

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

template <typename Inner>
class SatSource {
 public:
  static constexpr float kBypassBelow = 0.001f;

  SatSource(Inner inner, SharedCells cells)
      : inner_(std::move(inner)),
        cells_(std::move(cells)),
        channels_(frame_size(inner_.channels())),
        time_step_(1.0 / static_cast<double>(inner_.sample_rate())),
        states_(channels_) {}

  bool pull(float& sample) noexcept {
    if (!inner_.pull(sample)) return false;
    const float amount = load_cell(cells_->sat);
    if (amount < kBypassBelow) {
      bypass();
      return true;
    }
    update_parameters(amount);
    SaturationChannel& state = states_[position_];
    const double magnetisation = state.step(sample, time_step_, params_);
    position_ = next_position(position_, channels_);
    sample = static_cast<float>(magnetisation * params_.gain);
    return true;
  }
  std::uint16_t channels() const noexcept { return inner_.channels(); }
  std::uint32_t sample_rate() const noexcept { return inner_.sample_rate(); }
  std::optional<std::size_t> span_length() const noexcept { return inner_.span_length(); }

  // The amount the parameters were last computed for; -1 when none is.
  float computed_amount() const noexcept { return last_amount_; }

  Inner& inner() noexcept { return inner_; }
  const Inner& inner() const noexcept { return inner_; }

 private:
  static constexpr std::uint32_t kUpdateEvery = 64;
  static constexpr float kAmountStep = 0.001f;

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

  Inner inner_;
  SharedCells cells_;
  std::uint16_t channels_;
  double time_step_;
  std::vector<SaturationChannel> states_;
  SaturationParams params_{};
  std::uint16_t position_ = 0;
  float last_amount_ = -1.0f;
  std::uint32_t update_counter_ = 0;
};

}  // namespace reference_chain
