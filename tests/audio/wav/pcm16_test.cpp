/*
 * Checks the way from float samples to a 16-bit PCM WAV at three levels: single samples, encoded
 * bytes in memory, and files on disk. The file tests share a fixture with a temporary folder and
 * cover exact bytes, replacement of an older file, refusals that leave that file alone, and
 * failures that leave no temporary file behind. The last one has ffprobe read a written file as an
 * independent check.
 */
#include "audio/wav/pcm16.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "audio/wav/file_output.hpp"
#include "platform/process.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;

class AudioWavPcm16File : public ::testing::Test {
 protected:
  // A file that cannot be read comes back as no bytes, so the comparison in the test fails instead
  // of this helper reporting the cause.
  static std::vector<std::uint8_t> read_bytes(const stdfs::path& path) {
    const std::string text = test_support::read_file(path).value_or("");
    return {text.begin(), text.end()};
  }

  // Must stay above dir_, whose initialiser calls it: members are built in the order of
  // declaration.
  test_support::TempHome temp_;
  const stdfs::path dir_ = temp_.path();
};

TEST_F(AudioWavPcm16File, WritesTheExactBytesOfAStereoFixture) {
  // Three stereo frames at 22050 Hz: full scale both ways, halves, a value
  // that rounds up, and one beyond full scale.
  const std::vector<float> samples = {0.0f, 1.0f, -1.0f, 0.5f, -0.5f, 2.0f};
  const stdfs::path path = dir_ / "fixture.wav";
  const auto written = audio::wav::write_pcm16(path, samples, 2, 22050);
  ASSERT_TRUE(written.has_value()) << written.error().full_message();

  const std::vector<std::uint8_t> expected = {
      'R', 'I', 'F', 'F', 48, 0, 0, 0,  // RIFF size: 36 + 12 data bytes
      'W', 'A', 'V', 'E',
      'f', 'm', 't', ' ', 16, 0, 0, 0,  // fmt chunk of 16 bytes
      1, 0,                             // integer PCM
      2, 0,                             // channels
      0x22, 0x56, 0, 0,                 // 22050 Hz
      0x88, 0x58, 0x01, 0,              // byte rate 88200 = 22050 x 4
      4, 0,                             // block align: 2 channels x 2 bytes
      16, 0,                            // bits per sample
      'd', 'a', 't', 'a', 12, 0, 0, 0,  // 12 data bytes
      0x00, 0x00,                       //  0.0 ->      0
      0xFF, 0x7F,                       //  1.0 ->  32767
      0x01, 0x80,                       // -1.0 -> -32767
      0x00, 0x40,                       //  0.5 ->  16384 (16383.5 away from zero)
      0x00, 0xC0,                       // -0.5 -> -16384
      0xFF, 0x7F,                       //  2.0 clamps to 32767
  };
  EXPECT_EQ(read_bytes(path), expected);
  // The samples go to a temporary file that is renamed onto the target, so after a success only
  // the target may remain.
  EXPECT_FALSE(stdfs::exists(audio::wav::temp_path_for(path)));
}

TEST(AudioWavPcm16, ConvertsWithClampingAndRoundingHalfAwayFromZero) {
  struct Case {
    std::string_view name;
    float sample;
    std::int16_t expected;
  };
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // The scale is 32767 in both directions, so -32768 does not occur: 0.1 x 32767 = 3276.7 gives
  // 3277, and 0.5 x 32767 = 16383.5 moves outward to 16384. NaN has no order, so clamping alone
  // does not settle it; it is expected to become 0.
  const Case cases[] = {
      {"silence", 0.0f, 0},
      {"negative zero", -0.0f, 0},
      {"full scale", 1.0f, 32767},
      {"negative full scale is symmetric", -1.0f, -32767},
      {"rounds up from .7", 0.1f, 3277},  // 3276.7
      {"rounds down from .3", 0.2f, 6553},  // 6553.4
      {"negative rounds away from zero", -0.1f, -3277},
      {"half rounds away from zero", 0.5f, 16384},
      {"negative half rounds away from zero", -0.5f, -16384},
      {"above full scale clamps", 1.5f, 32767},
      {"below negative full scale clamps", -7.0f, -32767},
      {"infinity clamps", kInf, 32767},
      {"negative infinity clamps", -kInf, -32767},
      {"not a number is silence", std::nanf(""), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(audio::wav::to_pcm16(c.sample), c.expected);
  }
}

TEST(AudioWavPcm16, RefusesInputThatIsNotWholeFrames) {
  const std::vector<float> five = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f};
  struct Case {
    std::string_view name;
    std::uint16_t channels;
    std::uint32_t rate;
  };
  // Five samples divide evenly into neither 2 nor 3 channels. In the last row the mono count is
  // fine, which leaves the zero rate as the only ground for refusal.
  const Case cases[] = {
      {"odd sample count in stereo", 2, 44100},
      {"five samples in three channels", 3, 44100},
      {"no channels", 0, 44100},
      {"zero sample rate", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(audio::wav::encode_pcm16(five, c.channels, c.rate).has_value());
  }
  // The same five samples are one whole frame in five channels: 44 header bytes and 5 x 2 data
  // bytes.
  const auto five_mono = audio::wav::encode_pcm16(five, 5, 8000);
  ASSERT_TRUE(five_mono.has_value());
  EXPECT_EQ(five_mono->size(), 44u + 10u);
}

TEST_F(AudioWavPcm16File, ReplacesAnExistingFileAndKeepsItWhenInputIsRefused) {
  const stdfs::path path = dir_ / "take.wav";
  ASSERT_TRUE(audio::wav::write_pcm16(path, std::vector<float>(8, 0.25f), 1, 44100).has_value());
  // The second file is shorter, 44 + 8 = 52 bytes after 44 + 16 = 60, so bytes left over from the
  // first write would show in the size.
  ASSERT_TRUE(audio::wav::write_pcm16(path, std::vector<float>(4, -0.25f), 2, 48000).has_value());
  const auto second = read_bytes(path);
  ASSERT_EQ(second.size(), 44u + 8u);
  EXPECT_EQ(second[22], 2);      // channels of the second write
  EXPECT_EQ(second[44], 0x00);   // -0.25 -> -8192 = 0xE000
  EXPECT_EQ(second[45], 0xE0);

  // Three samples are one and a half stereo frames. The refusal must leave the target as the
  // second write made it, and the message names the file.
  const auto refused = audio::wav::write_pcm16(path, std::vector<float>(3, 0.5f), 2, 48000);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().message().find("take.wav"), std::string::npos);
  EXPECT_EQ(read_bytes(path), second);
  EXPECT_FALSE(stdfs::exists(audio::wav::temp_path_for(path)));
}

TEST_F(AudioWavPcm16File, ReportsTheOsCauseAndLeavesNoTemporaryFile) {
  const std::vector<float> samples(4, 0.0f);

  const stdfs::path in_missing_folder = dir_ / "missing" / "a.wav";
  const auto no_folder = audio::wav::write_pcm16(in_missing_folder, samples, 1, 44100);
  ASSERT_FALSE(no_folder.has_value());
  // The folder is not created on the way, so making the temporary file fails. The error carries
  // the errno itself, not just its text.
  EXPECT_TRUE(no_folder.error().has_os_errno(ENOENT)) << no_folder.error().full_message();
  EXPECT_NE(no_folder.error().full_message().find("Failed to create temp file"), std::string::npos);

  // A folder in the way of the final rename: it must survive, and the
  // temporary file must not be left beside it.
  const stdfs::path folder_in_the_way = dir_ / "b.wav";
  // A file cannot be renamed onto a folder, so this write fails only at its last step, when the
  // temporary file already exists and has to be removed.
  stdfs::create_directory(folder_in_the_way);
  const auto blocked = audio::wav::write_pcm16(folder_in_the_way, samples, 1, 44100);
  ASSERT_FALSE(blocked.has_value());
  EXPECT_TRUE(blocked.error().os_error().has_value());
  EXPECT_NE(blocked.error().full_message().find("Failed to rename"), std::string::npos);
  EXPECT_TRUE(stdfs::is_directory(folder_in_the_way));
  EXPECT_FALSE(stdfs::exists(audio::wav::temp_path_for(folder_in_the_way)));
}

TEST_F(AudioWavPcm16File, FfprobeReadsTheFileAs16BitPcm) {
  // One second of a 441 Hz tone, stereo at 44.1 kHz.
  std::vector<float> samples;
  // At 44100 Hz a 441 Hz tone repeats every 100 frames. Each frame pushes left, then right with
  // the sign turned, which gives 88200 interleaved samples; the peak of 0.5 stays clear of
  // clamping.
  for (int frame = 0; frame < 44100; ++frame) {
    const float value = 0.5f * std::sin(2.0f * 3.14159265f * 441.0f * frame / 44100.0f);
    samples.push_back(value);
    samples.push_back(-value);
  }
  const stdfs::path path = dir_ / "tone.wav";
  ASSERT_TRUE(audio::wav::write_pcm16(path, samples, 2, 44100).has_value());

  // With nw=1 ffprobe prints bare key=value lines without section wrappers. The checks below
  // include the newline, so channels=2 cannot match a longer number.
  const auto probe = platform::run_process(
      {.program = "ffprobe",
       .arguments = {"-v", "error", "-select_streams", "a:0", "-show_entries",
                     "stream=codec_name,sample_rate,sample_fmt,channels,duration_ts", "-of",
                     "default=nw=1", path.string()},
       .working_dir = {},
       .extra_environment = {},
       .time_limit = std::chrono::seconds(30)});
  // Failing to run the tool says nothing about the WAV file, so it skips; a run that ends in an
  // error does count as a failure.
  if (!probe) GTEST_SKIP() << "ffprobe could not be run: " << probe.error().full_message();
  ASSERT_TRUE(probe->succeeded()) << probe->standard_error;
  const std::string& output = probe->standard_output;
  EXPECT_NE(output.find("codec_name=pcm_s16le\n"), std::string::npos) << output;
  EXPECT_NE(output.find("sample_fmt=s16\n"), std::string::npos) << output;
  EXPECT_NE(output.find("sample_rate=44100\n"), std::string::npos) << output;
  EXPECT_NE(output.find("channels=2\n"), std::string::npos) << output;
  // The duration counts in units of one sample period, so it is the 44100 frames and not the 88200
  // samples.
  EXPECT_NE(output.find("duration_ts=44100\n"), std::string::npos) << output;
}

}  // namespace
