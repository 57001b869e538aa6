/*
 * Averages interleaved channels into one signal, in a single pass over the frames.
 */
#include "audio/analyze/mono.hpp"

namespace audio::analyze {

std::vector<float> to_mono(std::span<const float> samples, std::uint16_t channels) {
  if (channels <= 1) return {samples.begin(), samples.end()};
  // Integer division drops the partial frame: 7 stereo samples give 3 frames, and the seventh is
  // not read.
  const std::size_t frames = samples.size() / channels;
  const float divisor = static_cast<float>(channels);
  std::vector<float> mono(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    const float* frame = samples.data() + f * channels;
    float sum = 0.0f;
    for (std::uint16_t c = 0; c < channels; ++c) sum += frame[c];
    mono[f] = sum / divisor;
  }
  return mono;
}

}  // namespace audio::analyze
