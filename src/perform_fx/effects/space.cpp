// The kinds that add space: echo and reverb.
#include <algorithm>
#include <cmath>

#include "core/saturating.hpp"
#include "perform_fx/effects/kinds.hpp"

namespace perform_fx::effects {
namespace {

// Comb lengths in ms by size (small, medium, large): left 1–4, right 1–4.
constexpr std::array<std::array<double, 8>, 3> kCombMs{{
    {15.0, 18.5, 20.5, 22.0, 15.3, 18.1, 20.1, 22.5},
    {29.7, 37.1, 41.1, 43.7, 30.1, 36.7, 40.3, 44.9},
    {50.3, 62.7, 71.3, 78.9, 51.1, 61.9, 70.1, 79.7},
}};
// Indexed by size like the comb table; the larger the room, the lighter the damping.
constexpr std::array<float, 3> kDamping{0.5f, 0.4f, 0.3f};
constexpr std::array<double, 2> kAllPassMs{5.0, 1.7};
constexpr float kAllPassFeedback = 0.5f;

// The combs and all-passes run on single-channel signals, so one sample here is one frame: 29.7 ms
// at 48 kHz gives 1425. The minimum of 1 keeps a line from being empty by length alone.
std::size_t filter_samples(double ms, std::uint32_t sample_rate) noexcept {
  return std::max<std::size_t>(1, core::saturating_cast<std::size_t>(ms * sample_rate / 1000.0));
}

}  // namespace

// ---- Echo ----

Echo Echo::build(const presets::Echo& params, Arena& arena) noexcept {
  Echo echo;
  echo.buffer = arena.take(kBufferSamples);
  // Below 1, so that the repeats die away.
  echo.feedback = std::clamp(params.feedback, 0.0f, 0.95f);
  return echo;
}

void Echo::prepare(const StartContext& start) noexcept {
  // The delay may equal the buffer size but not exceed it, which lets a single wrap in `process`
  // suffice. An empty buffer makes it 0, and the block then passes unchanged.
  delay = std::min<std::uint64_t>(start.division_samples, buffer.size());
  write = 0;
  std::ranges::fill(buffer, 0.0f);
}

void Echo::process(std::span<float> block, float g) noexcept {
  if (delay == 0) return;
  const auto size = static_cast<std::int64_t>(buffer.size());
  for (float& sample : block) {
    // Signed: the read index runs behind the write index and wraps below 0.
    std::int64_t r = static_cast<std::int64_t>(write) - static_cast<std::int64_t>(delay);
    if (r < 0) r += size;
    // Read before the write below: when the delay equals the buffer size, both use the same cell.
    const float y = buffer[static_cast<std::size_t>(r)];
    // Stores the dry sample plus the damped echo, before g is applied, so the envelope changes
    // what is heard but not the repeats. An even delay keeps left echoes on the left.
    buffer[static_cast<std::size_t>(write)] = feedback * y + sample;
    sample += y * g;
    if (++write >= buffer.size()) write = 0;
  }
}

// ---- Reverb ----

std::size_t Reverb::samples_needed(std::size_t size, std::uint32_t sample_rate) noexcept {
  // Has to add up the same lengths that `build` takes, since the slot is sized from it.
  std::size_t total = 2 * kPreDelayFrames;
  for (const double ms : kCombMs[std::min<std::size_t>(size, 2)]) total += filter_samples(ms, sample_rate);
  for (const double ms : kAllPassMs) total += filter_samples(ms, sample_rate);
  return total;
}

Reverb Reverb::build(const presets::Reverb& params, Arena& arena, std::uint32_t sample_rate) noexcept {
  Reverb reverb;
  // The comb feedback derived from this lies between 0.5 and 0.95, so the tail always decays.
  reverb.decay = std::clamp(params.decay, 0.0f, 1.0f);
  reverb.predelay_ms = params.predelay_ms;
  // Any name other than "small" and "large" means medium.
  reverb.size = params.size == "small" ? 0 : params.size == "large" ? 2 : 1;
  // The filters are built once, at the bus rate.
  const float feedback = reverb.decay * 0.45f + 0.5f;
  const std::array<double, 8>& lengths = kCombMs[reverb.size];
  for (std::size_t i = 0; i < 4; ++i) {
    reverb.left[i] = Comb{.buffer = arena.take(filter_samples(lengths[i], sample_rate)),
                          .feedback = feedback,
                          .damping = kDamping[reverb.size]};
    // The second half of the table row holds the right side's lengths, which differ slightly from
    // the left's so that the two tails diverge.
    reverb.right[i] = Comb{.buffer = arena.take(filter_samples(lengths[4 + i], sample_rate)),
                           .feedback = feedback,
                           .damping = kDamping[reverb.size]};
  }
  for (std::size_t i = 0; i < 2; ++i) reverb.all_pass[i].buffer = arena.take(filter_samples(kAllPassMs[i], sample_rate));
  // Taken last, so if it has its full length the filters before it got theirs too. `process`
  // relies on this by checking only the pre-delay.
  reverb.pre_delay = arena.take(2 * kPreDelayFrames);
  return reverb;
}

void Reverb::prepare(const StartContext& start) noexcept {
  for (auto* side : {&left, &right}) {
    for (Comb& comb : *side) {
      std::ranges::fill(comb.buffer, 0.0f);
      comb.index = 0;
      comb.state = 0.0f;
    }
  }
  for (AllPass& pass : all_pass) {
    std::ranges::fill(pass.buffer, 0.0f);
    pass.index = 0;
  }
  // The cap of 4800 frames is 100 ms at 48 kHz.
  pre_delay_frames =
      std::min<std::uint64_t>(frames_of(0.001 * static_cast<double>(predelay_ms), start.sample_rate), kPreDelayFrames);
  std::ranges::fill(pre_delay, 0.0f);
  pre_delay_write = 0;
}

void Reverb::process(std::span<float> block, float g) noexcept {
  if (pre_delay.size() < 2 * kPreDelayFrames) return;
  auto comb_sum = [](std::array<Comb, 4>& combs, float mono) {
    float sum = 0.0f;
    for (Comb& comb : combs) {
      if (comb.buffer.empty()) continue;
      const float y = comb.buffer[comb.index];
      // A low-pass inside the loop, so each pass round the comb loses more treble. The undamped y
      // is what is heard.
      comb.state = comb.damping * comb.state + (1.0f - comb.damping) * y;
      comb.buffer[comb.index] = comb.state * comb.feedback + mono;
      if (++comb.index >= comb.buffer.size()) comb.index = 0;
      sum += y;
    }
    return sum * 0.25f;
  };
  auto pass = [](AllPass& filter, float u) {
    if (filter.buffer.empty()) return -u;
    const float b = filter.buffer[filter.index];
    // An input of 1 gives −1 at once, then 1 after one buffer length, 0.5 after two, and halves
    // from there.
    filter.buffer[filter.index] = kAllPassFeedback * b + u;
    if (++filter.index >= filter.buffer.size()) filter.index = 0;
    return b - u;
  };
  for (std::size_t i = 0; i + 1 < block.size(); i += 2) {
    const float dry_left = block[i];
    const float dry_right = block[i + 1];
    float x_left = dry_left;
    float x_right = dry_right;
    if (pre_delay_frames > 0) {
      // The oldest frame needed is read before the current one is written, so a delay of the full
      // 4800 frames works although both indices coincide. With write = 0 and a delay of 960, the
      // read is at 3840.
      const std::size_t read = (pre_delay_write + kPreDelayFrames - pre_delay_frames) % kPreDelayFrames;
      x_left = pre_delay[2 * read];
      x_right = pre_delay[2 * read + 1];
      pre_delay[2 * pre_delay_write] = dry_left;
      pre_delay[2 * pre_delay_write + 1] = dry_right;
      pre_delay_write = (pre_delay_write + 1) % kPreDelayFrames;
    }
    const float mono = (x_left + x_right) * 0.5f;
    const float c_left = comb_sum(left, mono);
    const float c_right = comb_sum(right, mono);
    // Both sides share the two filters in series, which run once per frame.
    const float a1 = pass(all_pass[0], (c_left + c_right) * 0.5f);
    const float a2 = pass(all_pass[1], a1);
    // The shared signal makes up the larger part, and each side's own combs add the stereo width.
    const float wet_left = 0.6f * a2 + 0.4f * c_left;
    const float wet_right = 0.4f * c_right + 0.6f * a2;
    block[i] = dry_left * (1.0f - g) + wet_left * g;
    block[i + 1] = dry_right * (1.0f - g) + wet_right * g;
  }
}

}  // namespace perform_fx::effects
