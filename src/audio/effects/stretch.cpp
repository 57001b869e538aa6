#include "audio/effects/stretch.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include <SoundTouch.h>

#include "core/saturating.hpp"

namespace audio::effects::stretch {
namespace {

constexpr std::size_t kReceiveFrames = 8192;
constexpr std::size_t kFeedFrames = 8192;

}  // namespace

std::vector<float> stretch_samples(std::span<const float> samples, std::uint16_t channels,
                                   std::uint32_t sample_rate, float ratio) {
  return *stretch_samples(samples, channels, sample_rate, ratio, std::stop_token{});
}

std::optional<std::vector<float>> stretch_samples(std::span<const float> samples, std::uint16_t channels,
                                                  std::uint32_t sample_rate, float ratio, std::stop_token stop) {
  if (std::fabs(ratio - 1.0f) < 0.01f || (channels != 1 && channels != 2)) {
    return std::vector<float>(samples.begin(), samples.end());
  }
  if (samples.empty()) return std::vector<float>{};
  // NaN fails both comparisons of std::clamp's bounds; keep it out first.
  const float clamped = std::isnan(ratio) ? 1.0f : std::clamp(ratio, kMinRatio, kMaxRatio);

  const std::size_t frames = samples.size() / channels;
  const float target_frames_f = static_cast<float>(frames) * clamped;
  const std::uint64_t target_frames = core::saturating_round<std::uint64_t>(target_frames_f);
  const std::size_t target = static_cast<std::size_t>(target_frames) * channels;

  soundtouch::SoundTouch processor;
  processor.setChannels(channels);
  processor.setSampleRate(sample_rate);
  processor.setTempo(static_cast<double>(1.0f / clamped));

  std::vector<float> out;
  out.reserve(target);
  std::vector<float> buffer(kReceiveFrames * channels);

  // The input goes in blocks, each drained before the next. One put of the
  // whole input leaves SoundTouch's output buffer undrained while it works,
  // and that buffer grows in 4 KiB steps with a full copy each time: 10 s of
  // stereo at 4x took seconds. The output is the same sample for sample.
  for (std::size_t fed = 0; fed < frames;) {
    if (stop.stop_requested()) return std::nullopt;
    const std::size_t block = std::min(kFeedFrames, frames - fed);
    processor.putSamples(samples.data() + fed * channels, static_cast<unsigned>(block));
    fed += block;
    while (true) {
      const unsigned got = processor.receiveSamples(buffer.data(), kReceiveFrames);
      if (got == 0) break;
      out.insert(out.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(got) * channels);
    }
  }
  processor.flush();
  while (out.size() < target) {
    const unsigned got = processor.receiveSamples(buffer.data(), kReceiveFrames);
    if (got == 0) break;
    const std::size_t missing = target - out.size();
    const std::size_t take = std::min<std::size_t>(std::size_t{got} * channels, missing);
    out.insert(out.end(), buffer.begin(), buffer.begin() + std::ptrdiff_t(take));
  }
  if (out.size() > target) out.resize(target);
  return out;
}

}  // namespace audio::effects::stretch
