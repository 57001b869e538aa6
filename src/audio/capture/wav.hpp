#pragma once
// The WAV writer of bounces, recordings and the video export's temporary
// sound file: interleaved float samples become a 16-bit integer PCM file
// with the 44-byte header. A sample is clamped to [-1, 1], multiplied by
// 32,767 and truncated toward zero (-1.0 gives -32,767, never -32,768); NaN
// gives 0. The bytes go out through an 8,192-byte buffer; the two size
// fields read 0 until the writer finalizes the file after its last sample.
//
// Any thread; the file-system seam lets tests refuse a chosen file.

#include <cstdint>
#include <filesystem>
#include <span>

#include "core/error.hpp"
#include "fs/file_system.hpp"

namespace audio::capture {

// The 16-bit value of one float sample.
std::int16_t pcm16_sample(float sample) noexcept;

// Writes `samples` (interleaved, `channels` per frame) at `sample_rate` to
// `path`, creating or truncating it. Fails, writing nothing, when the data
// would pass the format's 4 GiB limit or `channels` is 0; fails with the
// file system's message when the file cannot be created, written or
// finalized. A sample count that is not a whole number of frames is still
// written and finalized in full, and then reported as an error.
[[nodiscard]] core::Result<void> write_wav_channels(const std::filesystem::path& path, std::span<const float> samples,
                                                    std::uint16_t channels, std::uint32_t sample_rate,
                                                    const fs::FileSystem& files = fs::os_file_system());

// write_wav_channels for interleaved stereo.
[[nodiscard]] core::Result<void> write_wav(const std::filesystem::path& path, std::span<const float> samples,
                                           std::uint32_t sample_rate,
                                           const fs::FileSystem& files = fs::os_file_system());

}  // namespace audio::capture
