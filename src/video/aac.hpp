#pragma once
// The video's sound track: the master mix as AAC-LC stereo at 192 kbit/s,
// encoded with libavcodec's own AAC encoder. MP4 stores raw access units, so
// each frame is the encoder's raw output and the AudioSpecificConfig comes
// once, beside the frames. Any thread; no shared state.

#include <cstdint>
#include <span>
#include <vector>

#include "core/error.hpp"

namespace video {

inline constexpr std::uint32_t kAacFrameLength = 1'024;  // samples per channel per frame

struct AacFrame {
  double pts = 0.0;  // k x 1,024 / rate for the k-th frame, from 0
  std::vector<std::uint8_t> data;
};

struct AacTrack {
  std::vector<AacFrame> frames;
  std::vector<std::uint8_t> audio_specific_config;
};

// Encodes interleaved stereo `samples` at `sample_rate`: each sample goes
// through 16 bits first (x 32,767, clamped, truncated), the input is padded
// with silence to whole frames, and the encoder is drained at the end so
// the last milliseconds are kept. An empty input gives no frames. Fails
// with "Failed to create AAC encoder: {}" (a rate the encoder refuses) or
// "AAC encode failed: {}".
core::Result<AacTrack> encode_audio_aac(std::span<const float> samples, std::uint32_t sample_rate);

}  // namespace video
