#pragma once
// The video's sound track: the master mix as AAC-LC stereo at 192 kbit/s,
// encoded with libavcodec's own AAC encoder, frame by frame as the muxer
// takes them or all at once. MP4 stores raw access units, so
// each frame is the encoder's raw output and the AudioSpecificConfig comes
// once, beside the frames. Any thread; no shared state.

#include <cstdint>
#include <memory>
#include <optional>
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

// The sound track of interleaved stereo samples at a rate, encoded as it is
// asked for, one frame at a time, so that only the encoder's own look-ahead
// is held: each sample goes through 16 bits first (x 32,767, clamped,
// truncated), the input is padded with silence to whole frames, and the
// encoder is drained at the end so the last milliseconds are kept. An empty
// input gives no frames.
class AacEncoder {
 public:
  // Opens the encoder for `samples`, which must outlive it: "Failed to
  // create AAC encoder: {}" (a rate the encoder refuses).
  static core::Result<AacEncoder> open(std::span<const float> samples, std::uint32_t sample_rate);

  AacEncoder(AacEncoder&&) noexcept;
  AacEncoder& operator=(AacEncoder&&) noexcept;
  ~AacEncoder();

  const std::vector<std::uint8_t>& audio_specific_config() const { return audio_specific_config_; }
  // The next frame, none after the last: "AAC encode failed: {}".
  core::Result<std::optional<AacFrame>> next();

 private:
  struct Codec;
  AacEncoder(std::unique_ptr<Codec> codec, std::span<const float> samples, std::uint32_t sample_rate);
  core::Result<void> send_more();

  std::unique_ptr<Codec> codec_;
  std::span<const float> samples_;
  std::uint32_t sample_rate_ = 0;
  std::vector<std::uint8_t> audio_specific_config_;
  std::size_t chunks_sent_ = 0;
  bool drained_ = false;  // the end was sent to the encoder
  std::size_t frames_out_ = 0;
};

// The whole track at once (AacEncoder to the end), with the same failures.
core::Result<AacTrack> encode_audio_aac(std::span<const float> samples, std::uint32_t sample_rate);

}  // namespace video
