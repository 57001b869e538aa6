/*
 * Sizes a stereo reverb's delay lines from the sample rate, then runs them one input pair per
 * call. The combs work in parallel on the mono sum, and their per-side averages meet again in two
 * all-passes run in series, whose output both sides share. Line contents and indices carry over
 * between calls, so feeding zeros plays out the decay.
 */
#include "audio/reference/reverb.hpp"

#include <algorithm>
#include <array>

#include "core/saturating.hpp"

namespace reference_chain {
namespace {

// Comb delays in milliseconds: the first four feed the left side, the
// others the right.
constexpr std::array<float, StereoReverb::kCombCount> kCombDelaysMs{
    29.7f, 37.1f, 41.1f, 43.7f, 30.1f, 36.7f, 40.3f, 44.9f};
constexpr float kFirstAllpassMs = 5.0f;
constexpr float kSecondAllpassPerMille = 1.7f;
constexpr float kCombFeedback = 0.84f;
constexpr float kCombDamping = 0.4f;
constexpr float kAllpassFeedback = 0.5f;
constexpr float kWetMix = 0.6f;
constexpr float kDiffusedMix = 0.4f;

// A delay line is at least one sample long, so that a degenerate sample
// rate cannot make its index wrap at zero.
std::vector<float> delay_line(float samples) {
  const std::size_t length = core::saturating_cast<std::size_t>(samples);
  return std::vector<float>(std::max<std::size_t>(length, 1), 0.0f);
}

}  // namespace

StereoReverb::StereoReverb(std::uint32_t sample_rate) {
  const float rate = static_cast<float>(sample_rate);
  combs_.reserve(kCombCount);
  for (const float ms : kCombDelaysMs) combs_.push_back(Comb{delay_line(ms * rate / 1000.0f)});
  allpasses_.reserve(2);
  allpasses_.push_back(Allpass{delay_line(kFirstAllpassMs * rate / 1000.0f)});
  allpasses_.push_back(Allpass{delay_line(rate * kSecondAllpassPerMille / 1000.0f)});
}

StereoReverb::Output StereoReverb::process(float in_left, float in_right) noexcept {
  const float x = (in_left + in_right) * 0.5f;
  std::array<float, kCombCount> taps{};
  for (std::size_t i = 0; i < kCombCount; ++i) {
    Comb& comb = combs_[i];
    // Read before the write below, so a sample returns after exactly one full line length.
    const float c = comb.line[comb.index];
    // One-pole low-pass in the feedback path: 0.6 of the new tap plus 0.4 of the previous store,
    // so highs fade faster. Its gain is 1 for a steady signal, which leaves 0.84 per trip round
    // the loop, below 1, so the echoes die away.
    comb.store = c * (1.0f - kCombDamping) + comb.store * kCombDamping;
    comb.line[comb.index] = comb.store * kCombFeedback + x;
    if (++comb.index == comb.line.size()) comb.index = 0;
    taps[i] = c;
  }
  const float wet_left = (taps[0] + taps[1] + taps[2] + taps[3]) * 0.25f;
  const float wet_right = (taps[4] + taps[5] + taps[6] + taps[7]) * 0.25f;
  float diffused = (wet_left + wet_right) * 0.5f;
  for (Allpass& allpass : allpasses_) {
    const float b = allpass.line[allpass.index];
    // The line must take this stage's input before the next statement overwrites it with the
    // output.
    allpass.line[allpass.index] = kAllpassFeedback * b + diffused;
    diffused = b - diffused;
    if (++allpass.index == allpass.line.size()) allpass.index = 0;
  }
  return {kWetMix * wet_left + kDiffusedMix * diffused, kWetMix * wet_right + kDiffusedMix * diffused};
}

}  // namespace reference_chain
