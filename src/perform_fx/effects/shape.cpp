// The kinds that shape the level or add a tone: gate, kill, duck, hype
// button, siren.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/saturating.hpp"
#include "perform_fx/effects/kinds.hpp"

namespace perform_fx::effects {

// ---- Gate ----

Gate Gate::build(const presets::Gate& params) noexcept {
  return Gate{.duty = std::clamp(params.duty, 0.0f, 1.0f), .depth = std::clamp(params.depth, 0.0f, 1.0f)};
}

void Gate::prepare(const StartContext& start) noexcept {
  period = start.division_samples;
  // 3 ms, about 288 samples at 48 kHz.
  ramp = core::clamp_cast<std::int64_t>(samples_of(0.003, start.sample_rate));
  position = 0;
}

void Gate::process(std::span<float> block, float g) noexcept {
  if (period == 0) return;
  // The open part of each period in samples. A duty of 0 makes it empty, and the gate then stays
  // at its floor of 1 − depth.
  const std::int64_t open =
      core::saturating_cast<std::int64_t>(static_cast<double>(period) * static_cast<double>(duty));
  // Signed: with a short period the open part can be shorter than its ramps.
  const std::int64_t full_until = std::max<std::int64_t>(open - ramp, 0);
  for (float& sample : block) {
    const std::int64_t p = core::clamp_cast<std::int64_t>(position);
    float gate;
    if (ramp > 0) {
      if (p < open) {
        if (p < ramp) {
          // Rises from the floor to 1 over the ramp. This test comes first, so an open part
          // shorter than the ramp only ever rises.
          gate = static_cast<float>(p) / static_cast<float>(ramp) * depth + (1.0f - depth);
        } else if (p < full_until) {
          gate = 1.0f;
        } else {
          // Falls back so that the floor is reached just as the open part ends: with open = 12000
          // and ramp = 288, the fall begins at 11712.
          gate = 1.0f - static_cast<float>(p - (open - ramp)) / static_cast<float>(ramp) * depth;
        }
      } else {
        gate = 1.0f - depth;
      }
    } else {
      gate = p < open ? 1.0f : 1.0f - depth;
    }
    // g scales the cut, not the gate itself: gate = 0.2 at g = 0.5 multiplies by 0.6.
    sample *= 1.0f - (1.0f - gate) * g;
    if (++position >= period) position = 0;
  }
}

// ---- Kill ----

void Kill::prepare(const StartContext& start) noexcept {
  fade = samples_of(0.005, start.sample_rate);
  position = 0;
}

void Kill::process(std::span<float> block, float g) noexcept {
  for (float& sample : block) {
    // The mute fades in over 5 ms to avoid a click. A fade of 0 mutes at once and is tested first,
    // since 0 / 0 would give NaN.
    const float muted =
        fade == 0 ? 1.0f
                  : static_cast<float>(std::min(static_cast<double>(position) / static_cast<double>(fade), 1.0));
    sample *= 1.0f - muted * g;
    position = core::saturating_add<std::uint64_t>(position, 1);
  }
}

// ---- Duck ----

Duck Duck::build(const presets::Duck& params) noexcept { return Duck{.level = level_of_db(params.level_db)}; }

void Duck::process(std::span<float> block, float g) noexcept {
  // g moves the gain from 1 towards the level: level = 0.25 at g = 0.5 gives 0.625.
  const float gain = 1.0f - g * (1.0f - level);
  for (float& sample : block) sample *= gain;
}

// ---- HypeButton ----

HypeButton HypeButton::build(const presets::HypeButton& params) noexcept {
  return HypeButton{.gain = level_of_db(params.level_db)};
}

// ---- Siren ----

Siren Siren::build(const presets::Siren& params) noexcept {
  // Only the exact name "square" selects the square wave; any other gives a sine.
  return Siren{.base_hz = params.base_hz,
               .rate_hz = params.rate_hz,
               .range_semitones = params.range_semitones,
               .square = params.wave == "square"};
}

void Siren::prepare(const StartContext& start) noexcept {
  tone_phase = 0.0;
  modulation_phase = 0.0;
  sample_rate = start.sample_rate;
}

void Siren::process(std::span<float> block, float g) noexcept {
  if (sample_rate == 0) return;
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  const double rate = static_cast<double>(sample_rate);
  for (std::size_t i = 0; i + 1 < block.size(); i += 2) {
    const double m = std::sin(kTwoPi * modulation_phase);
    // The range is in semitones to either side of the base: 440 Hz with a range of 12 swings
    // between 220 and 880 Hz.
    const double f = base_hz * std::exp2(m * range_semitones / 12.0);
    const float level = amplitude * g;
    const float tone =
        square ? (tone_phase < 0.5 ? level : -level) : static_cast<float>(std::sin(kTwoPi * tone_phase)) * level;
    // The tone is added on top of the music, equally in both channels, and nothing here limits the
    // sum.
    block[i] += tone;
    block[i + 1] += tone;
    tone_phase += f / rate;
    // Phases count turns, from 0 to 1, which the square's comparison with 0.5 relies on. One
    // subtraction is enough as long as a frame advances by less than a full turn.
    if (tone_phase >= 1.0) tone_phase -= 1.0;
    modulation_phase += rate_hz / rate;
    if (modulation_phase >= 1.0) modulation_phase -= 1.0;
  }
}

}  // namespace perform_fx::effects
