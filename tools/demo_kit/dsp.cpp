/*
 * Generates and shapes audio samples: noise and saw sources and a filter yield one result per
 * call, while the free functions work on a whole Buffer in place. The sources and the filter carry
 * state from call to call, so each sound needs its own instance and one call per sample, in order.
 * The filter's process uses the coefficients that set computes; set leaves the running state
 * alone, so the cutoff can change between samples.
 */
#include "demo_kit/dsp.hpp"

#include <algorithm>
#include <cmath>

namespace demo_kit {

Buffer Buffer::silence(std::uint16_t channels, std::size_t frames) {
  return Buffer{channels, std::vector<float>(frames * channels, 0.0f)};
}

// An xorshift generator: equal seeds give equal noise. A state of 0 would stay 0 and yield a
// constant -1.
float Noise::next() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  // The top 24 bits give an exactly representable float in [0, 1).
  const float unit = static_cast<float>(state_ >> 8) / 16777216.0f;
  return 2.0f * unit - 1.0f;
}

namespace {

// Correction for a unit step at phase 0 that smooths the saw's reset over one
// sample on either side.
float poly_blep(float phase, float increment) {
  if (phase < increment) {
    const float t = phase / increment;
    return t + t - t * t - 1.0f;
  }
  if (phase > 1.0f - increment) {
    const float t = (phase - 1.0f) / increment;
    return t * t + t + t + 1.0f;
  }
  return 0.0f;
}

}  // namespace

Saw::Saw(float frequency_hz, float start_phase)
    : phase_(start_phase), increment_(frequency_hz / kSampleRate) {}

float Saw::next() {
  const float value = 2.0f * phase_ - 1.0f - poly_blep(phase_, increment_);
  phase_ += increment_;
  // One subtraction is enough as long as the frequency stays below the sample rate.
  if (phase_ >= 1.0f) phase_ -= 1.0f;
  return value;
}

void StateVariableFilter::set(float cutoff_hz, float resonance) {
  // The tangent grows without bound towards half the sample rate; at 0.45 it is still about 6.3.
  // The resonance is a divisor below and must not be 0.
  const float nyquist_guard = 0.45f * kSampleRate;
  const float cutoff = std::clamp(cutoff_hz, 10.0f, nyquist_guard);
  const float g = std::tan(std::numbers::pi_v<float> * cutoff / kSampleRate);
  damping_ = 1.0f / resonance;
  a1_ = 1.0f / (1.0f + g * (g + damping_));
  a2_ = g * a1_;
  a3_ = g * a2_;
}

StateVariableFilter::Outputs StateVariableFilter::process(float input) {
  const float v3 = input - state2_;
  const float v1 = a1_ * state1_ + a2_ * v3;
  const float v2 = state2_ + a2_ * state1_ + a3_ * v3;
  state1_ = 2.0f * v1 - state1_;
  state2_ = 2.0f * v2 - state2_;
  // The results are low-pass, band-pass and high-pass, in that order.
  return {v2, v1, input - damping_ * v1 - v2};
}

float decay(float t, float time_constant) { return std::exp(-t / time_constant); }

// A fade longer than the buffer is cut to its length. With 4 frames the gains, counted from the
// end, are 0, 0.15, 0.5 and 0.85.
void fade_out(Buffer& buffer, float seconds) {
  const std::size_t frames = buffer.frames();
  const std::size_t length =
      std::min(frames, static_cast<std::size_t>(seconds * static_cast<float>(kSampleRate)));
  for (std::size_t i = 0; i < length; ++i) {
    // i = 0 is the last frame (gain 0); i = length - 1 is nearly 1.
    const float gain =
        0.5f - 0.5f * std::cos(std::numbers::pi_v<float> * static_cast<float>(i) /
                               static_cast<float>(length));
    for (std::uint16_t c = 0; c < buffer.channels; ++c) buffer.at(frames - 1 - i, c) *= gain;
  }
}

void normalize(Buffer& buffer, float peak) {
  float largest = 0.0f;
  for (float sample : buffer.samples) largest = std::max(largest, std::abs(sample));
  // Silence has no peak to scale and would divide by zero.
  if (largest == 0.0f) return;
  const float gain = peak / largest;
  for (float& sample : buffer.samples) sample *= gain;
}

// Dividing by drive keeps quiet samples nearly unchanged and holds loud ones within 1 / drive: at
// drive 2, a sample of 1 becomes 0.48. The drive must not be 0.
void saturate(Buffer& buffer, float drive) {
  for (float& sample : buffer.samples) sample = std::tanh(drive * sample) / drive;
}

}  // namespace demo_kit
