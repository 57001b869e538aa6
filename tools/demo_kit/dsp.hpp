#pragma once
// The small synthesis toolbox the demo-kit tool builds its sounds from:
// a seeded noise source, a band-limited saw, a state-variable filter,
// envelopes and whole-buffer helpers. Everything is deterministic, so the
// kit comes out byte-for-byte the same on every run. Single-threaded use.

#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace demo_kit {

inline constexpr std::uint32_t kSampleRate = 44100;
inline constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;

// Interleaved float audio at kSampleRate.
struct Buffer {
  std::uint16_t channels = 1;
  std::vector<float> samples;

  static Buffer silence(std::uint16_t channels, std::size_t frames);
  std::size_t frames() const { return samples.size() / channels; }
  float& at(std::size_t frame, std::uint16_t channel) {
    return samples[frame * channels + channel];
  }
  float at(std::size_t frame, std::uint16_t channel) const {
    return samples[frame * channels + channel];
  }
};

// Seconds since the start of a sound at `frame`.
inline float seconds_at(std::size_t frame) { return static_cast<float>(frame) / kSampleRate; }

// White noise from a 32-bit xorshift generator: the same seed gives the same
// sequence on every platform.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed == 0 ? 0x9E3779B9u : seed) {}
  // Uniform in [-1, 1).
  float next();

 private:
  std::uint32_t state_;
};

// Sawtooth with polynomial band-limited steps, so high notes do not alias.
class Saw {
 public:
  Saw(float frequency_hz, float start_phase);  // phase in [0, 1)
  float next();

 private:
  float phase_;
  float increment_;
};

// Two-pole state-variable filter (trapezoidal integration), stable under
// per-sample cutoff changes, which the stab's filter envelope relies on.
class StateVariableFilter {
 public:
  struct Outputs {
    float low;
    float band;
    float high;
  };

  // `resonance` is the filter's Q: 0.707 is flat, higher values ring.
  void set(float cutoff_hz, float resonance);
  Outputs process(float input);

 private:
  float a1_ = 0.0f, a2_ = 0.0f, a3_ = 0.0f, damping_ = 1.0f;
  float state1_ = 0.0f, state2_ = 0.0f;
};

// exp(-t / time_constant): 1 at t = 0, 1/e after `time_constant` seconds.
float decay(float t, float time_constant);

// Multiplies the last `seconds` of the buffer by a half cosine falling to 0,
// so a sound never ends on a click.
void fade_out(Buffer& buffer, float seconds);
// Scales the buffer so that its largest magnitude is `peak`; silence stays silent.
void normalize(Buffer& buffer, float peak);
// Gentle saturation that keeps small signals nearly unchanged.
void saturate(Buffer& buffer, float drive);

}  // namespace demo_kit
