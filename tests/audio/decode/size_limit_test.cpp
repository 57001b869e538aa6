// The bound on decoded audio: how long a file may be at its rate and channel
// count, how the refusal reads, and that a long file is refused from its
// header alone, without decoding it.

#include "audio/decode/size_limit.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "audio/decode/audio_fixtures.hpp"
#include "audio/decode/decode.hpp"

namespace {

using audio::decode::kMaxDecodedSamples;

TEST(DecodeSizeLimit, ThirtyMinutesOrOneGibibyteOfFloatsWhicheverIsLess) {
  struct Case {
    const char* name;
    std::uint32_t rate;
    std::uint32_t channels;
    std::uint64_t samples;
    std::string refusal;
  };
  const Case cases[] = {
      {"CD stereo", 44100, 2, 30ull * 60 * 44100 * 2, "File too long to load: more than 30m (limit 30m)"},
      {"48 kHz mono", 48000, 1, 30ull * 60 * 48000, "File too long to load: more than 30m (limit 30m)"},
      // 192 kHz in eight channels fills 1 GiB of floats in 2 min 54 s.
      {"192 kHz, eight channels", 192000, 8, kMaxDecodedSamples, "File too long to load: more than 2m54s (limit 2m54s)"},
      {"unknown format", 0, 0, kMaxDecodedSamples, "File too long to load: more than 30m (limit 30m)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(audio::decode::max_decoded_samples(c.rate, c.channels), c.samples);
    EXPECT_EQ(audio::decode::too_long_to_load(std::nullopt, c.rate, c.channels).full_message(), c.refusal);
  }
  EXPECT_EQ(kMaxDecodedSamples * sizeof(float), 1ull << 30);
}

TEST(DecodeSizeLimit, LengthsAreCutToWholeUnits) {
  struct Case {
    std::uint64_t seconds;
    const char* text;
  };
  const Case cases[] = {
      {0, "0s"},      {45, "45s"},      {60, "1m"},         {1800, "30m"},
      {1872, "31m12s"}, {3600, "1h00m"}, {12174, "3h22m"}, {3 * 3600 + 5 * 60 + 59, "3h05m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(audio::decode::length_text(c.seconds), c.text);
  }
}

// A 2 GiB WAV whose header is whole and whose data is a hole: over three
// hours of CD audio announced, nothing of it on disk. Decoding it would take
// 9 GB; refusing it reads the header only.
TEST(DecodeSizeLimit, ALongFileIsRefusedFromItsHeader) {
  audio_fixtures::ScratchFolder folder;
  const std::filesystem::path long_wav = folder / "long.wav";
  constexpr std::uint64_t kFileBytes = 2ull << 30;
  audio_fixtures::write_bytes(long_wav, audio_fixtures::wav_bytes(1, 16, 2, 44100, {}, kFileBytes - 44));
  ASSERT_EQ(::truncate(long_wav.c_str(), static_cast<off_t>(kFileBytes)), 0) << std::strerror(errno);

  for (const bool fast : {true, false}) {
    SCOPED_TRACE(fast ? "fast" : "full");
    const auto decoded = audio::decode::decode_audio_file_with_mode(long_wav, 2048, nullptr, fast);
    ASSERT_FALSE(decoded.has_value());
    EXPECT_EQ(decoded.error().full_message(), "File too long to load: 3h22m (limit 30m)");
  }
}

}  // namespace
