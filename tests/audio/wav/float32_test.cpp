/*
 * Checks the WAV bytes that encode_float32 builds for 32-bit float samples: every byte of a
 * one-frame stereo clip, then size and channel mask of an empty mono one. Partial frames, zero
 * channels and a zero sample rate must be refused.
 */
#include "audio/wav/float32.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

TEST(WavFloat32, StereoHeaderAndSamplesExactBytes) {
  // Two samples in two channels are one frame of 2 x 4 = 8 data bytes. The header takes 12 + 48 +
  // 8 = 68 bytes, so the whole is 76 and the RIFF size, which leaves out its own first 8 bytes, is
  // 68.
  const std::vector<float> samples{1.0f, -0.5f};
  auto bytes = audio::wav::encode_float32(samples, 2, 48000);
  ASSERT_TRUE(bytes.has_value());
  const std::vector<std::uint8_t> expected{
      'R', 'I', 'F', 'F', 68, 0, 0, 0, 'W', 'A', 'V', 'E',                    // RIFF size = 60 + 8
      'f', 'm', 't', ' ', 40, 0, 0, 0,                                        // extensible fmt
      0xFE, 0xFF, 2, 0, 0x80, 0xBB, 0, 0,                                     // tag, channels, rate
      0x00, 0xDC, 0x05, 0, 8, 0, 32, 0,                                       // byte rate 384000, align, bits
      22, 0, 32, 0, 3, 0, 0, 0,                                               // ext size, valid bits, mask 0x3
      3, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71,        // IEEE float GUID
      'd', 'a', 't', 'a', 8, 0, 0, 0,                                         // no fact chunk
      0, 0, 0x80, 0x3F, 0, 0, 0, 0xBF,                                        // 1.0f, -0.5f
  };
  EXPECT_EQ(*bytes, expected);
  EXPECT_EQ(expected.size(), audio::wav::kFloat32HeaderSize + 8);
}

TEST(WavFloat32, MonoMaskAndRefusals) {
  auto mono = audio::wav::encode_float32({}, 1, 44100);
  ASSERT_TRUE(mono.has_value());
  ASSERT_EQ(mono->size(), audio::wav::kFloat32HeaderSize);
  // The fmt body starts at byte 20 and the mask lies 20 bytes into it.
  EXPECT_EQ((*mono)[40], 1);  // channel mask 0x1

  const std::vector<float> three{0.f, 0.f, 0.f};
  EXPECT_FALSE(audio::wav::encode_float32(three, 2, 44100).has_value());  // partial frame
  EXPECT_FALSE(audio::wav::encode_float32({}, 0, 44100).has_value());
  EXPECT_FALSE(audio::wav::encode_float32({}, 2, 0).has_value());
}

}  // namespace
