#pragma once
// Time-stretch of a sample region to a new length at the same pitch, with
// SoundTouch. Runs on the playback service's stretch worker thread; it is
// slow (the whole input in one pass) and allocates, so never on the audio
// thread. Pure apart from its own SoundTouch instance; any worker thread.

#include <cstdint>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

namespace audio::effects::stretch {

inline constexpr float kMinRatio = 0.25f;
inline constexpr float kMaxRatio = 4.0f;

// `ratio` is output length over input length. Returns a copy of the input
// when |ratio − 1| < 0.01 (tested on the ratio as given) or `channels` is
// not 1 or 2; an empty result for an empty input. Otherwise the ratio is
// clamped to 0.25–4, a trailing partial frame is dropped, and the output
// holds at most round(frames × ratio) frames (never padded: SoundTouch may
// yield a little less). Never fails.
std::vector<float> stretch_samples(std::span<const float> samples, std::uint16_t channels,
                                   std::uint32_t sample_rate, float ratio);
// The same, giving up between two input blocks once `stop` is requested:
// none then.
std::optional<std::vector<float>> stretch_samples(std::span<const float> samples, std::uint16_t channels,
                                                  std::uint32_t sample_rate, float ratio, std::stop_token stop);

}  // namespace audio::effects::stretch
