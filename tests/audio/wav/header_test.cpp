/*
 * Checks the plain WAV header field by field at fixed offsets, and the formats and sizes that
 * encode_header must refuse. Two small readers put the little-endian numbers together again from
 * single bytes, so the result does not depend on the byte order of the machine.
 */
#include "audio/wav/header.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string_view>

namespace {

using audio::wav::SampleFormat;

// Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
// would turn negative. The caller keeps at + 3 inside the header.
std::uint32_t read_u32(const audio::wav::Header& h, std::size_t at) {
  return std::uint32_t{h[at]} | std::uint32_t{h[at + 1]} << 8 | std::uint32_t{h[at + 2]} << 16 |
         std::uint32_t{h[at + 3]} << 24;
}
std::uint16_t read_u16(const audio::wav::Header& h, std::size_t at) {
  return static_cast<std::uint16_t>(h[at] | h[at + 1] << 8);
}

TEST(AudioWavHeader, FieldsFollowTheFormat) {
  struct Case {
    std::string_view name;
    SampleFormat format;
    std::uint32_t data_bytes;
    // Sample rate x block align, where block align is channels x bytes per sample: 6 x 2 = 12 and
    // 96000 x 12 = 1152000.
    std::uint32_t byte_rate;
    std::uint16_t block_align;
  };
  const Case cases[] = {
      {"mono 16-bit 44.1 kHz", {1, 1, 44100, 16}, 88200, 88200, 2},
      {"six channels 16-bit 96 kHz", {1, 6, 96000, 16}, 120, 1152000, 12},
      {"stereo 32-bit float 48 kHz", {3, 2, 48000, 32}, 64, 384000, 8},
      {"no samples", {1, 2, 22050, 16}, 0, 88200, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto header = audio::wav::encode_header(c.format, c.data_bytes);
    ASSERT_TRUE(header.has_value()) << header.error().full_message();
    const auto& h = *header;
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(h.data()), 4), "RIFF");
    // 36 is the 44-byte header without the 8 bytes of the RIFF tag and size.
    EXPECT_EQ(read_u32(h, 4), 36 + c.data_bytes);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(h.data() + 8), 8), "WAVEfmt ");
    EXPECT_EQ(read_u32(h, 16), 16u);
    EXPECT_EQ(read_u16(h, 20), c.format.format_tag);
    EXPECT_EQ(read_u16(h, 22), c.format.channels);
    EXPECT_EQ(read_u32(h, 24), c.format.sample_rate);
    EXPECT_EQ(read_u32(h, 28), c.byte_rate);
    EXPECT_EQ(read_u16(h, 32), c.block_align);
    EXPECT_EQ(read_u16(h, 34), c.format.bits_per_sample);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(h.data() + 36), 4), "data");
    EXPECT_EQ(read_u32(h, 40), c.data_bytes);
  }
}

TEST(AudioWavHeader, RefusesFormatsAndSizesTheFieldsCannotHold) {
  struct Case {
    std::string_view name;
    SampleFormat format;
    std::uint64_t data_bytes;
  };
  // In the last row 36 more bytes bring the RIFF size to 2^32, one too many. With kU32Max - 37 it
  // stays one below the limit; the size between them is odd and so not whole 2-byte frames.
  constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();
  // 40000 channels x 2 bytes make a block of 80000, 2'000'000'000 x 4 gives a byte rate of
  // 8'000'000'000, and 6 bytes are one and a half stereo frames.
  const Case cases[] = {
      {"no channels", {1, 0, 44100, 16}, 0},
      {"zero sample rate", {1, 2, 0, 16}, 0},
      {"width not whole bytes", {1, 1, 44100, 12}, 0},
      {"zero width", {1, 1, 44100, 0}, 0},
      {"block alignment above 65535", {1, 40000, 44100, 16}, 0},
      {"byte rate above 32 bits", {1, 2, 2'000'000'000, 16}, 0},
      {"half a frame of data", {1, 2, 44100, 16}, 6},
      {"RIFF size above 32 bits", {1, 1, 44100, 16}, kU32Max - 35},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(audio::wav::encode_header(c.format, c.data_bytes).has_value());
  }
  // The largest data chunk whose RIFF size still fits is accepted.
  EXPECT_TRUE(audio::wav::encode_header({1, 1, 44100, 16}, kU32Max - 37).has_value());
}

}  // namespace
