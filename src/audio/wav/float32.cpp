/*
 * Builds a complete float WAV file in memory: the arguments are checked, the header fields are
 * appended in file order, and the samples' bit patterns follow. The order of the write calls is
 * the file layout, because `ByteWriter` only ever appends. `encode_header` is called for its
 * checks alone and its bytes are dropped, since the header written here is longer.
 */
#include "audio/wav/float32.hpp"

#include <bit>
#include <cstring>
#include <string_view>

#include "audio/wav/header.hpp"

namespace audio::wav {
namespace {

constexpr std::uint16_t kFormatExtensible = 0xFFFE;
constexpr std::uint16_t kFormatIeeeFloat = 3;
constexpr std::uint32_t kExtensibleFmtSize = 40;
// The extension is 2 bytes of valid bits, 4 of channel mask and 16 of GUID; with the 16 plain
// bytes and this 2-byte size field that makes 40.
constexpr std::uint16_t kExtensionSize = 22;
// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT after its leading format tag:
// 00000003-0000-0010-8000-00aa00389b71.
constexpr std::uint8_t kGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                        0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Keeps no position of its own, so the encoder may also append to the same vector directly between
// calls, as it does for the GUID tail.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void tag(std::string_view four) {
    for (const char c : four) out_.push_back(static_cast<std::uint8_t>(c));
  }
  void u16(std::uint16_t v) {
    out_.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out_.push_back(static_cast<std::uint8_t>(v >> 8));
  }
  void u32(std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out_.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
  }

 private:
  std::vector<std::uint8_t>& out_;
};

}  // namespace

core::Result<std::vector<std::uint8_t>> encode_float32(std::span<const float> samples,
                                                       std::uint16_t channels,
                                                       std::uint32_t sample_rate) {
  const SampleFormat format{kFormatIeeeFloat, channels, sample_rate, 32};
  const std::uint64_t data_bytes = std::uint64_t{samples.size()} * 4;
  // The plain header's checks hold for this layout too; its extra 24 bytes
  // are checked against the size limit below.
  if (auto plain = encode_header(format, data_bytes); !plain) return std::unexpected(plain.error());
  if (channels > 32) return core::fail("WAV channel mask cannot describe more than 32 channels");
  // The RIFF size leaves out its own tag and size field: 68 - 8 = 60, so 192000 bytes of samples
  // give 192060.
  const std::uint64_t riff_size = data_bytes + (kFloat32HeaderSize - 8);
  if (riff_size > 0xFFFFFFFFULL) return core::fail("too many samples for a WAV file");

  std::vector<std::uint8_t> out;
  out.reserve(kFloat32HeaderSize + data_bytes);
  ByteWriter w(out);
  w.tag("RIFF");
  w.u32(static_cast<std::uint32_t>(riff_size));
  w.tag("WAVE");
  w.tag("fmt ");
  w.u32(kExtensibleFmtSize);
  w.u16(kFormatExtensible);
  w.u16(channels);
  w.u32(sample_rate);
  // This 32-bit product cannot wrap, because `encode_header` has already refused a byte rate that
  // does not fit.
  w.u32(sample_rate * block_align(format));
  w.u16(static_cast<std::uint16_t>(block_align(format)));
  w.u16(32);
  w.u16(kExtensionSize);
  w.u16(32);  // valid bits
  // Shifting a 32-bit value by 32 is undefined, so 32 channels get the full mask directly. Two
  // channels give 3, six give 0x3F.
  w.u32(channels == 32 ? 0xFFFFFFFFu : (1u << channels) - 1u);
  w.u16(kFormatIeeeFloat);
  out.insert(out.end(), std::begin(kGuidTail), std::end(kGuidTail));
  w.tag("data");
  w.u32(static_cast<std::uint32_t>(data_bytes));
  // The bits are copied unchanged, so values beyond +/-1 and NaN are stored as they are.
  for (const float sample : samples) w.u32(std::bit_cast<std::uint32_t>(sample));
  return out;
}

}  // namespace audio::wav
