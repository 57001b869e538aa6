#pragma once
// The 16-bit integer PCM WAV writer: interleaved float samples in [-1, 1] of
// any channel count and sample rate become a RIFF/WAVE file with a 16-byte
// `fmt ` chunk (format tag 1, 16 bits) and a `data` chunk. The demo-kit tool
// writes its samples with it. Any thread may call these functions.

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/error.hpp"

namespace audio::wav {

// One sample as stored: clamped to [-1, 1], scaled by 32767 and rounded half
// away from zero, so full scale is +/-32767. NaN becomes 0.
std::int16_t to_pcm16(float sample) noexcept;

// The whole file's bytes: header, then every sample little-endian.
// Fails when `channels` is 0, `sample_rate` is 0, the samples are not a whole
// number of frames, or the file would exceed the format's 4 GiB limit.
[[nodiscard]] core::Result<std::vector<std::uint8_t>> encode_pcm16(std::span<const float> samples,
                                                                   std::uint16_t channels,
                                                                   std::uint32_t sample_rate);

// Writes the file to `path` through a temporary file that is renamed into
// place, so a failed write never leaves a partial file under `path`. The
// parent folder must exist. Failures carry the operating-system cause.
[[nodiscard]] core::Result<void> write_pcm16(const std::filesystem::path& path,
                                             std::span<const float> samples,
                                             std::uint16_t channels, std::uint32_t sample_rate);

}  // namespace audio::wav
