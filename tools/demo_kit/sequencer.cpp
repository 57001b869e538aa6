#include "demo_kit/sequencer.hpp"

#include <fmt/format.h>

#include <cmath>

namespace demo_kit {
namespace {

constexpr int kStepsPerBar = 16;
constexpr std::uint32_t kSecondsPerMinute = 60;
constexpr std::uint32_t kBeatsPerBar = 4;

// Where each voice sits in the stereo field, from -1 (left) to 1 (right).
float pan_of(Voice voice) {
  switch (voice) {
    case Voice::ClosedHat: return 0.25f;
    case Voice::OpenHat: return 0.3f;
    case Voice::Clap: return -0.15f;
    case Voice::Kick:
    case Voice::Snare:
    case Voice::Stab: return 0.0f;
  }
  return 0.0f;
}

// Constant-power pan gains, scaled so that the centre leaves a sound as it is.
struct PanGains {
  float left;
  float right;
};
PanGains pan_gains(float pan) {
  const float angle = (pan + 1.0f) * std::numbers::pi_v<float> / 4.0f;
  const float centre = std::numbers::sqrt2_v<float>;
  return {std::cos(angle) * centre, std::sin(angle) * centre};
}

// Mixes `sound` into the loop from `start` on, wrapping at the loop's end.
void mix_wrapped(Buffer& loop, const Buffer& sound, std::size_t start, float gain, float pan) {
  const PanGains gains = pan_gains(pan);
  const std::size_t loop_frames = loop.frames();
  const bool stereo = sound.channels == 2;
  for (std::size_t i = 0; i < sound.frames(); ++i) {
    const std::size_t frame = (start + i) % loop_frames;
    const float left = sound.at(i, 0);
    const float right = stereo ? sound.at(i, 1) : left;
    loop.at(frame, 0) += left * gain * gains.left;
    loop.at(frame, 1) += right * gain * gains.right;
  }
}

}  // namespace

void Pattern::add(int bar, int step, Voice voice, float gain) {
  hits.push_back({bar * kStepsPerBar + step, voice, gain});
}

core::Result<Buffer> render_loop(const Pattern& pattern, const Kit& kit) {
  if (pattern.bpm <= 0 || pattern.bars <= 0) {
    return core::fail(fmt::format("a loop needs a positive tempo and bar count ({} BPM, {} bars)",
                                  pattern.bpm, pattern.bars));
  }
  const auto bpm = static_cast<std::uint64_t>(pattern.bpm);
  // A bar lasts 4 x 60 / bpm seconds, so this product divided by the tempo is
  // the loop's length in frames.
  const std::uint64_t frames_times_bpm = std::uint64_t{kSampleRate} * kSecondsPerMinute *
                                         kBeatsPerBar * static_cast<std::uint64_t>(pattern.bars);
  if (frames_times_bpm % bpm != 0) {
    return core::fail(fmt::format("{} bars at {} BPM are not a whole number of frames at {} Hz",
                                  pattern.bars, pattern.bpm, kSampleRate));
  }
  const std::size_t loop_frames = frames_times_bpm / bpm;
  const int steps = pattern.bars * kStepsPerBar;
  const double frames_per_step = static_cast<double>(loop_frames) / steps;

  Buffer loop = Buffer::silence(2, loop_frames);
  for (const Hit& hit : pattern.hits) {
    if (hit.step < 0 || hit.step >= steps) {
      return core::fail(
          fmt::format("a hit at step {} lies outside the {}-step loop", hit.step, steps));
    }
    const double late = hit.step % 2 == 1 ? pattern.swing : 0.0;
    const auto start = static_cast<std::size_t>(std::llround((hit.step + late) * frames_per_step));
    mix_wrapped(loop, kit.sound(hit.voice), start % loop_frames, hit.gain, pan_of(hit.voice));
  }
  // Glue the mix together a little and leave a decibel of headroom.
  normalize(loop, 1.0f);
  saturate(loop, 1.4f);
  normalize(loop, 0.89f);
  return loop;
}

}  // namespace demo_kit
