#pragma once
// The RIFF/WAVE header shared by the program's WAV writers: the RIFF
// descriptor, a 16-byte `fmt ` chunk and the header of the `data` chunk, 44
// bytes in all, every number little-endian whatever the host's byte order.
// Writers of each sample format pass their own format tag and sample width.
// Pure functions; any thread may call them.

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/error.hpp"

namespace audio::wav {

// Format tag of integer PCM in the `fmt ` chunk.
inline constexpr std::uint16_t kFormatPcm = 1;

// Bytes before the first sample: 12 (RIFF descriptor) + 24 (`fmt ` chunk with
// its header) + 8 (`data` chunk header).
inline constexpr std::size_t kHeaderSize = 44;

struct SampleFormat {
  std::uint16_t format_tag = kFormatPcm;
  std::uint16_t channels = 1;
  std::uint32_t sample_rate = 44100;  // frames per second
  std::uint16_t bits_per_sample = 16;
};

using Header = std::array<std::uint8_t, kHeaderSize>;

// Bytes of one frame (one sample of every channel) in `format`.
constexpr std::uint32_t block_align(const SampleFormat& format) {
  return std::uint32_t{format.channels} * (format.bits_per_sample / 8u);
}

// Builds the header of a file holding `data_bytes` bytes of samples.
// Fails when the format has no channels, a zero sample rate or a sample width
// that is not a whole number of bytes; when `data_bytes` is not a whole number
// of frames; or when the RIFF size, byte rate or block alignment would not fit
// its field.
[[nodiscard]] core::Result<Header> encode_header(const SampleFormat& format,
                                                 std::uint64_t data_bytes);

}  // namespace audio::wav
