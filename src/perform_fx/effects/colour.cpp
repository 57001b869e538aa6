// The kinds that colour the signal: filter sweeps, flanger, vinyl.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "perform_fx/effects/kinds.hpp"

namespace perform_fx::effects {
namespace {

// Each kind here is built with clamped parameters, has `prepare` clear its filter memory and delay
// lines, and then rewrites interleaved stereo blocks in place. The sweep uses g to place its
// cutoff, while the flanger and the vinyl use it to set how much of the processed sound is mixed
// in. Flanger and vinyl write each frame into a short ring and read it back at a moving,
// interpolated delay. `prepare` must run before `process`, which leaves the block unchanged while
// the sample rate is 0.
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Wraps a phase into 0 … 1, so 1.25 becomes 0.25.
float fractional(float x) noexcept { return x - std::floor(x); }

}  // namespace

// ---- FilterSweep ----

FilterSweep FilterSweep::build_up(const presets::FilterSweepUp& params) noexcept {
  // The floor on the target equals the start, so an upward sweep cannot run downwards;
  // `build_down` mirrors this at 20 kHz.
  return FilterSweep{.up = true,
                     .start_hz = 20.0f,
                     .target_hz = std::max(params.target_hz, 20.0f),
                     .q = std::clamp(params.q, 0.5f, 4.0f)};
}

FilterSweep FilterSweep::build_down(const presets::FilterSweepDown& params) noexcept {
  return FilterSweep{.up = false,
                     .start_hz = 20'000.0f,
                     .target_hz = std::min(params.target_hz, 20'000.0f),
                     .q = std::clamp(params.q, 0.5f, 4.0f)};
}

void FilterSweep::prepare(const StartContext& start) noexcept {
  states = {};
  sample_rate = start.sample_rate;
}

void FilterSweep::process(std::span<float> block, float g) noexcept {
  if (sample_rate == 0) return;
  // Interpolates on a log scale so that equal steps of g cover equal musical intervals: from 20 Hz
  // to 2000 Hz, g = 0.5 gives 200 Hz, not 1010 Hz.
  const float cutoff = std::exp(std::log(start_hz) + (std::log(target_hz) - std::log(start_hz)) * g);
  // Still at the start of the sweep: nothing to filter yet.
  if ((up && cutoff <= 20.5f) || (!up && cutoff >= 19'999.0f)) return;
  // The exponential is recomputed only when the cutoff has moved noticeably. `last_cutoff` starts
  // at 0, so the first block that is filtered computes it.
  if (std::abs(cutoff - last_cutoff) > 0.1f) {
    // Keeps the cutoff just below half the sample rate, whatever the target.
    const double normalized = std::clamp(static_cast<double>(cutoff) / sample_rate, 0.0001, 0.4999);
    coefficient = static_cast<float>(std::exp(-kTwoPi * normalized));
    last_cutoff = cutoff;
  }
  const float a = coefficient;
  for (std::size_t i = 0; i < block.size(); ++i) {
    // Even samples are left and odd ones right, so a block has to begin on a left sample.
    std::array<float, 6>& s = states[i % 2];
    const float in = block[i];
    float x = in;
    for (float& stage : s) {
      // Six one-pole low-passes in series. Sweeping up, each stage passes on what its low-pass
      // removes, which makes the cascade a high-pass.
      stage = a * stage + (1.0f - a) * x;
      x = up ? x - stage : stage;
    }
    // Above 1.01, q exaggerates the change the filter made: with in = 1, x = 0.5 and q = 2 the
    // result is 0. Lower values leave the cascade's output as it is.
    block[i] = q > 1.01f ? x + (x - in) * (q - 1.0f) : x;
  }
}

// ---- Flanger ----

Flanger Flanger::build(const presets::Flanger& params, Arena& arena) noexcept {
  Flanger flanger;
  flanger.left = arena.take(kLineFrames);
  flanger.right = arena.take(kLineFrames);
  flanger.rate_hz = std::clamp(params.rate_hz, 0.1f, 5.0f);
  flanger.depth = std::clamp(params.depth, 0.0f, 1.0f);
  flanger.feedback = std::clamp(params.feedback, 0.0f, 0.95f);
  return flanger;
}

void Flanger::prepare(const StartContext& start) noexcept {
  std::ranges::fill(left, 0.0f);
  std::ranges::fill(right, 0.0f);
  write = 0;
  phase = 0.0f;
  last_left = 0.0f;
  last_right = 0.0f;
  sample_rate = start.sample_rate;
}

void Flanger::process(std::span<float> block, float g) noexcept {
  // `Arena::take` may hand out fewer floats than asked, and the ring arithmetic below needs full
  // lines.
  if (sample_rate == 0 || left.size() < kLineFrames || right.size() < kLineFrames) return;
  const float rate = static_cast<float>(sample_rate);
  const float min_delay = std::max(0.5f * rate / 1000.0f, 1.0f);
  // At 48 kHz the delay runs from 24 to 240 frames. The cap of 510 matters at high rates: the
  // interpolation also reads one frame further back, which must stay inside the 512-frame line.
  const float max_delay = std::min(5.0f * rate / 1000.0f, 510.0f);
  const float range = (max_delay - min_delay) * depth;
  for (std::size_t i = 0; i + 1 < block.size(); i += 2) {
    phase = fractional(phase + rate_hz / rate);
    // A triangle: the delay is shortest at phase 0 and longest at phase 0.5.
    const float d = (1.0f - std::abs(2.0f * phase - 1.0f)) * range + min_delay;
    const std::size_t di = static_cast<std::size_t>(d);
    const float f = d - static_cast<float>(di);
    // The tanh bounds what is fed back, so the loop cannot run away.
    left[write] = block[i] + std::tanh(last_left * feedback);
    right[write] = block[i + 1] + std::tanh(last_right * feedback);
    // The line length is added before subtracting so that the unsigned index cannot wrap: write =
    // 10 and di = 24 give 498.
    const std::size_t i0 = (write + kLineFrames - di) % kLineFrames;
    const std::size_t i1 = (write + kLineFrames - di - 1) % kLineFrames;
    const float y_left = left[i1] * f + left[i0] * (1.0f - f);
    const float y_right = right[i1] * f + right[i0] * (1.0f - f);
    last_left = y_left;
    last_right = y_right;
    write = (write + 1) % kLineFrames;
    // Even at g = 1 half of the dry signal stays, since the comb effect comes from summing the
    // two.
    block[i] = block[i] * (1.0f - 0.5f * g) + y_left * 0.5f * g;
    block[i + 1] = block[i + 1] * (1.0f - 0.5f * g) + y_right * 0.5f * g;
  }
}

// ---- VinylSim ----

VinylSim VinylSim::build(const presets::VinylSim& params, Arena& arena) noexcept {
  VinylSim vinyl;
  vinyl.line = arena.take(2 * kLineFrames);
  vinyl.amount = std::clamp(params.amount, 0.0f, 1.0f);
  vinyl.noise = std::clamp(params.noise, 0.0f, 1.0f);
  vinyl.wow = std::clamp(params.wow, 0.0f, 1.0f);
  vinyl.drive = std::clamp(params.drive, 0.0f, 1.0f);
  return vinyl;
}

void VinylSim::prepare(const StartContext& start) noexcept {
  sample_rate = start.sample_rate;
  if (sample_rate != 0) {
    // 12 kHz lies above half of a low sample rate, hence the second bound.
    const double cutoff = std::min(12'000.0, 0.49 * sample_rate);
    coefficient = static_cast<float>(std::exp(-kTwoPi * cutoff / sample_rate));
  }
  state_left = 0.0f;
  state_right = 0.0f;
  phase = 0.0f;
  std::ranges::fill(line, 0.0f);
  write = 0;
}

// The state must never be 0, as xorshift would then stay there; the nonzero seed ensures that.
float VinylSim::next_noise() noexcept {
  noise_state ^= noise_state << 13;
  noise_state ^= noise_state >> 17;
  noise_state ^= noise_state << 5;
  return static_cast<float>(static_cast<double>(static_cast<std::int32_t>(noise_state)) * 0x1p-31);
}

void VinylSim::process(std::span<float> block, float g) noexcept {
  if (amount <= 0.0f || sample_rate == 0 || line.size() < 2 * kLineFrames) return;
  // One strength scales saturation, wow, noise and mix alike, so they all fade in together with g.
  const float a = g * amount;
  const float k = drive * a * 3.0f + 1.0f;
  // Dividing by tanh(k) maps a full-scale input of 1 back to 1. k is at least 1, so the divisor is
  // not 0.
  const float tanh_k = std::tanh(k);
  // The delay is at most 254 + 1 frames, and the interpolation reads one more, which just fits the
  // 256-frame line.
  const float depth = std::abs(254.0f * wow * a);
  const float c = coefficient;
  const float rate = static_cast<float>(sample_rate);
  for (std::size_t i = 0; i + 1 < block.size(); i += 2) {
    line[2 * write] = block[i];
    line[2 * write + 1] = block[i + 1];
    // Advanced before reading, so a delay of 1 is the frame just written.
    write = (write + 1) % kLineFrames;
    phase = fractional(phase + 1.5f / rate);
    const float d = (std::sin(static_cast<float>(kTwoPi) * phase) * 0.5f + 0.5f) * depth + 1.0f;
    const std::size_t di = static_cast<std::size_t>(d);
    const float f = d - static_cast<float>(di);
    const std::size_t i0 = (kLineFrames - di + write) % kLineFrames;
    const std::size_t i1 = (kLineFrames - di + write - 1) % kLineFrames;
    const float y_left = line[2 * i1] * f + line[2 * i0] * (1.0f - f);
    const float y_right = line[2 * i1 + 1] * f + line[2 * i0 + 1] * (1.0f - f);
    state_left = c * state_left + (1.0f - c) * (std::tanh(y_left * k) / tanh_k);
    state_right = c * state_right + (1.0f - c) * (std::tanh(y_right * k) / tanh_k);
    // One value serves both channels, and it is added after the low-pass, so the noise is not
    // dulled by it.
    const float v = next_noise() * noise * a * 0.02f;
    block[i] = (state_left + v) * a + block[i] * (1.0f - a);
    block[i + 1] = (state_right + v) * a + block[i + 1] * (1.0f - a);
  }
}

}  // namespace perform_fx::effects
