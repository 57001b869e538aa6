/*
 * Turns a stereo signal into reverb by feeding its mono sum through damped feedback delays,
 * averaging them per side and diffusing the result through two further delays in series. The
 * constructor sizes every delay from the sample rate, and later calls only read and write those
 * lines in place. The per-sample path and the block path advance the same lines, indices and
 * damping stores, so either can continue a sound the other began. Time moves only with calls: a
 * tail stands still while nothing is processed, and silent input must be fed in to let it ring
 * out.
 */
#include "audio/effects/reverb.hpp"

#include <algorithm>
#include <array>

#include "core/saturating.hpp"

namespace audio::effects {
namespace {

// Comb delays in milliseconds: the first four feed the left side, the
// others the right.
constexpr std::array<float, StereoReverb::kCombCount> kCombDelaysMs{
    29.7f, 37.1f, 41.1f, 43.7f, 30.1f, 36.7f, 40.3f, 44.9f};
constexpr float kFirstAllpassMs = 5.0f;
constexpr float kSecondAllpassPerMille = 1.7f;
// Must stay below 1 for the tail to die away: the damping weights 0.6 and 0.4 sum to 1, so each
// trip round a comb keeps at most 0.84 of the level.
constexpr float kCombFeedback = 0.84f;
constexpr float kCombDamping = 0.4f;
constexpr float kAllpassFeedback = 0.5f;
constexpr float kWetMix = 0.6f;
constexpr float kDiffusedMix = 0.4f;

// A delay line is at least one sample long, so that a degenerate sample
// rate cannot make its index wrap at zero.
std::vector<float> delay_line(float samples) {
  // A plain cast of a float outside the integer's range would be undefined behaviour, hence the
  // saturating one.
  const std::size_t length = core::saturating_cast<std::size_t>(samples);
  return std::vector<float>(std::max<std::size_t>(length, 1), 0.0f);
}

}  // namespace

StereoReverb::StereoReverb(std::uint32_t sample_rate) {
  const float rate = static_cast<float>(sample_rate);
  combs_.reserve(kCombCount);
  // Order matters: the processing code picks each side's combs by position. At 48000 Hz the first
  // delay works out at 1425.6 samples before conversion to a whole length.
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
    // The slot is read before it is overwritten, so an input comes out one full line length later.
    const float c = comb.line[comb.index];
    // With a zero store, a tap of 1 gives 0.6 here, and 0.6 x 0.84 = 0.504 goes back into the
    // line.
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
    // The line must be updated first, while `diffused` still holds this stage's input; the next
    // line replaces it with the output that the second stage takes.
    allpass.line[allpass.index] = kAllpassFeedback * b + diffused;
    diffused = b - diffused;
    if (++allpass.index == allpass.line.size()) allpass.index = 0;
  }
  return {kWetMix * wet_left + kDiffusedMix * diffused, kWetMix * wet_right + kDiffusedMix * diffused};
}

void StereoReverb::mix_pairs(float* samples, std::size_t pairs, float dry, float wet) noexcept {
  while (pairs > 0) {
    // 300 pairs run as 128, 128 and 44; the cap keeps each piece within the stack arrays of
    // `mix_piece`.
    const std::size_t piece = std::min(pairs, kPiecePairs);
    mix_piece(samples, piece, dry, wet);
    samples += 2 * piece;
    pairs -= piece;
  }
}

// The same arithmetic as `process` in the same order for every sample; only
// the order in which the independent combs and the all-passes step differs.
void StereoReverb::mix_piece(float* samples, std::size_t pairs, float dry, float wet) noexcept {
  // Left uninitialised on purpose-free grounds of cost: only the first `pairs` entries are
  // written, and only those are read.
  std::array<float, kPiecePairs> mono;
  std::array<float, kPiecePairs> wet_left;
  std::array<float, kPiecePairs> wet_right;
  std::array<float, kPiecePairs> diffused;
  for (std::size_t p = 0; p < pairs; ++p) mono[p] = (samples[2 * p] + samples[2 * p + 1]) * 0.5f;
  run_four_combs(combs_.data(), mono.data(), wet_left.data(), pairs);
  run_four_combs(combs_.data() + 4, mono.data(), wet_right.data(), pairs);
  for (std::size_t p = 0; p < pairs; ++p) diffused[p] = (wet_left[p] + wet_right[p]) * 0.5f;
  for (Allpass& allpass : allpasses_) run_allpass(allpass, diffused.data(), pairs);
  for (std::size_t p = 0; p < pairs; ++p) {
    const float out_left = kWetMix * wet_left[p] + kDiffusedMix * diffused[p];
    const float out_right = kWetMix * wet_right[p] + kDiffusedMix * diffused[p];
    samples[2 * p + 1] = dry * samples[2 * p + 1] + wet * out_right;
    samples[2 * p] = dry * samples[2 * p] + wet * out_left;
  }
}

void StereoReverb::run_four_combs(Comb* combs, const float* mono, float* taps, std::size_t count) noexcept {
  std::size_t done = 0;
  while (done < count) {
    // Up to the first line end among the four, no index wraps.
    std::size_t run = count - done;
    // Each index stays below its line's size, so a run is at least 1 and the loop always advances.
    // With 25 slots left in the nearest line, 128 inputs split into 25 and then at most 103.
    for (std::size_t i = 0; i < 4; ++i) run = std::min(run, combs[i].line.size() - combs[i].index);
    float* const line0 = combs[0].line.data() + combs[0].index;
    float* const line1 = combs[1].line.data() + combs[1].index;
    float* const line2 = combs[2].line.data() + combs[2].index;
    float* const line3 = combs[3].line.data() + combs[3].index;
    float store0 = combs[0].store;
    float store1 = combs[1].store;
    float store2 = combs[2].store;
    float store3 = combs[3].store;
    const float* const x = mono + done;
    float* const out = taps + done;
    for (std::size_t k = 0; k < run; ++k) {
      const float c0 = line0[k];
      const float c1 = line1[k];
      const float c2 = line2[k];
      const float c3 = line3[k];
      store0 = c0 * (1.0f - kCombDamping) + store0 * kCombDamping;
      store1 = c1 * (1.0f - kCombDamping) + store1 * kCombDamping;
      store2 = c2 * (1.0f - kCombDamping) + store2 * kCombDamping;
      store3 = c3 * (1.0f - kCombDamping) + store3 * kCombDamping;
      line0[k] = store0 * kCombFeedback + x[k];
      line1[k] = store1 * kCombFeedback + x[k];
      line2[k] = store2 * kCombFeedback + x[k];
      line3[k] = store3 * kCombFeedback + x[k];
      out[k] = (c0 + c1 + c2 + c3) * 0.25f;
    }
    const float stores[4] = {store0, store1, store2, store3};
    for (std::size_t i = 0; i < 4; ++i) {
      combs[i].store = stores[i];
      combs[i].index += run;
      // Equality is enough, since a run never passes the end of a line.
      if (combs[i].index == combs[i].line.size()) combs[i].index = 0;
    }
    done += run;
  }
}

void StereoReverb::run_allpass(Allpass& allpass, float* diffused, std::size_t count) noexcept {
  float* const line = allpass.line.data();
  const std::size_t length = allpass.line.size();
  std::size_t index = allpass.index;
  for (std::size_t k = 0; k < count; ++k) {
    const float b = line[index];
    line[index] = kAllpassFeedback * b + diffused[k];
    diffused[k] = b - diffused[k];
    // Wrapping is checked per sample because a line can be shorter than the piece: 1.7 ms at 48000
    // Hz is under 82 samples, so one call may read back what it wrote itself.
    if (++index == length) index = 0;
  }
  allpass.index = index;
}

}  // namespace audio::effects
