#pragma once
// The 32-bit IEEE-float WAV writer: interleaved float samples of any channel
// count and sample rate become a RIFF/WAVE file with a 40-byte extensible
// `fmt ` chunk (format tag 0xFFFE, 32 valid bits, channel mask (1 << ch) - 1,
// the IEEE-float sub-format GUID), no `fact` chunk and a `data` chunk: a
// 68-byte header, then every sample as it is, little-endian. The stretch
// cache stores its results this way. Any thread may call these functions.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/error.hpp"

namespace audio::wav {

// Bytes before the first sample of a float file.
inline constexpr std::size_t kFloat32HeaderSize = 68;

// The whole file's bytes. Fails when `channels` is 0 (or above 32, where the
// channel mask has no bits left), `sample_rate` is 0, the samples are not a
// whole number of frames, or the file would exceed the format's 4 GiB limit.
[[nodiscard]] core::Result<std::vector<std::uint8_t>> encode_float32(std::span<const float> samples,
                                                                     std::uint16_t channels,
                                                                     std::uint32_t sample_rate);

}  // namespace audio::wav
