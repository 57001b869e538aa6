/*
 * Turns a saturation amount into the hysteresis model's coefficients, with ratios worked out ahead
 * to save divisions per sample.
 */
#include "audio/reference/sat.hpp"

#include <algorithm>
#include <cmath>

namespace reference_chain {

SaturationParams saturation_parameters(double amount) noexcept {
  SaturationParams p;
  p.ms = 1.5 * (1.0 - 0.8 * amount) + 0.5;
  p.a = 0.99 * (1.0 - amount) + 0.01;
  // Reaches 0 at amount 0.8125; the clamp keeps pow from a negative base, which would give NaN.
  const double b = std::clamp((0.65 - 0.8 * amount) / 0.65, 0.0, 1.0);
  p.gain = (1.3 / p.ms) * (1.0 + 1.7 * std::pow(b, 1.25));
  p.ms_over_a = p.ms / p.a;
  p.alpha_ms_over_a = SaturationChannel::kAlpha * p.ms_over_a;
  p.inverse_a = 1.0 / p.a;
  return p;
}

}  // namespace reference_chain
