/*
 * Checks that a sample format and data size can be expressed in a 44-byte WAV header, then writes
 * the fields in file order. `check_format` runs before the first byte is written, and the
 * narrowing casts and the byte-rate product in `encode_header` rely on its limits. The writer
 * advances through a fixed-size array, so its calls must follow the file layout and add up to
 * exactly the header's size.
 */
#include "audio/wav/header.hpp"

#include <fmt/format.h>

#include <limits>
#include <string_view>

namespace audio::wav {
namespace {

// Size of the `fmt ` chunk's body for the plain (non-extensible) layout.
constexpr std::uint32_t kFmtChunkSize = 16;
// RIFF size = everything after the RIFF size field: "WAVE", the `fmt ` chunk
// with its 8-byte header, the `data` chunk header, then the samples.
constexpr std::uint64_t kRiffSizeOverhead = kHeaderSize - 8;

// Writes are not bounds-checked: a field added to `encode_header` without raising `kHeaderSize`
// would run past the end of the array.
class LittleEndianWriter {
 public:
  explicit LittleEndianWriter(Header& out) : out_(out) {}

  void tag(std::string_view four_chars) {
    for (char c : four_chars) out_[pos_++] = static_cast<std::uint8_t>(c);
  }
  void u16(std::uint16_t value) {
    out_[pos_++] = static_cast<std::uint8_t>(value & 0xFF);
    out_[pos_++] = static_cast<std::uint8_t>(value >> 8);
  }
  void u32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
      out_[pos_++] = static_cast<std::uint8_t>((value >> shift) & 0xFF);
    }
  }

 private:
  Header& out_;
  std::size_t pos_ = 0;
};

// The order matters: once channels and sample width are known to be nonzero, a frame has at least
// one byte and can serve as the divisor further down.
core::Result<void> check_format(const SampleFormat& format, std::uint64_t data_bytes) {
  if (format.channels == 0) return core::fail("WAV format needs at least one channel");
  if (format.sample_rate == 0) return core::fail("WAV format needs a sample rate above 0");
  if (format.bits_per_sample == 0 || format.bits_per_sample % 8 != 0) {
    return core::fail(fmt::format("WAV sample width of {} bits is not a whole number of bytes",
                                  format.bits_per_sample));
  }
  const std::uint64_t align = block_align(format);
  // With 16-bit samples, 32767 channels make a frame of 65534 bytes and pass; 32768 make 65536 and
  // fail.
  if (align > std::numeric_limits<std::uint16_t>::max()) {
    return core::fail(fmt::format("WAV frame of {} bytes does not fit the block alignment field",
                                  align));
  }
  // Multiplied in 64 bits, since a 32-bit product could wrap to a small number and pass the check.
  if (std::uint64_t{format.sample_rate} * align > std::numeric_limits<std::uint32_t>::max()) {
    return core::fail(fmt::format("WAV byte rate of {} frames/s x {} bytes does not fit its field",
                                  format.sample_rate, align));
  }
  // A 16-bit stereo frame has 4 bytes, so 10 bytes are refused. Zero bytes pass and give the
  // header of an empty file.
  if (data_bytes % align != 0) {
    return core::fail(fmt::format("{} bytes of samples are not a whole number of {}-byte frames",
                                  data_bytes, align));
  }
  // The overhead is taken off the limit instead of added to `data_bytes`, where the sum could
  // wrap. The largest size accepted is 4294967295 - 36 = 4294967259.
  if (data_bytes > std::numeric_limits<std::uint32_t>::max() - kRiffSizeOverhead) {
    return core::fail(fmt::format("{} bytes of samples are too many for a WAV file", data_bytes));
  }
  return {};
}

}  // namespace

core::Result<Header> encode_header(const SampleFormat& format, std::uint64_t data_bytes) {
  if (auto checked = check_format(format, data_bytes); !checked) {
    return std::unexpected(std::move(checked).error());
  }
  const auto align = static_cast<std::uint16_t>(block_align(format));
  const auto data_size = static_cast<std::uint32_t>(data_bytes);

  Header header{};
  LittleEndianWriter out(header);
  out.tag("RIFF");
  out.u32(static_cast<std::uint32_t>(kRiffSizeOverhead + data_size));
  out.tag("WAVE");
  out.tag("fmt ");
  out.u32(kFmtChunkSize);
  out.u16(format.format_tag);
  out.u16(format.channels);
  out.u32(format.sample_rate);
  // For 44100 Hz 16-bit stereo this is 44100 * 4 = 176400.
  out.u32(format.sample_rate * std::uint32_t{align});  // byte rate
  out.u16(align);
  out.u16(format.bits_per_sample);
  out.tag("data");
  out.u32(data_size);
  return header;
}

}  // namespace audio::wav
