// The bounce WAV writer: exact bytes of header and samples, the size fields
// written at the end, the refusals and the unfinished-frame report.
#include "audio/capture/wav.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "fs/faulty_file_system.hpp"
#include "support/temp_home.hpp"

namespace {

using audio::capture::pcm16_sample;
using audio::capture::write_wav;
using audio::capture::write_wav_channels;

// Assembles the value lowest byte first, as WAV stores it: 2c 00 00 00 reads as 44. The cast to
// uint8_t comes first because a char may be signed, and a byte such as 0x80 would otherwise spread
// ones over the higher bits. The caller must have checked the size, as nothing here guards the
// offset.
std::uint32_t u32_at(const std::string& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{static_cast<std::uint8_t>(bytes[offset + i])} << (8 * i);
  return value;
}
// Little-endian as well: bytes 01 80 join to 0x8001, which the final cast turns into -32,767.
std::int16_t i16_at(const std::string& bytes, std::size_t offset) {
  const auto low = static_cast<std::uint8_t>(bytes[offset]);
  const auto high = static_cast<std::uint8_t>(bytes[offset + 1]);
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
}

// An unreadable file comes back from bytes() as an empty string, so the tests assert the size
// before they index into it.
class write_wav_file : public ::testing::Test {
 protected:
  std::filesystem::path path() const { return home_.path() / "out.wav"; }
  std::string bytes() const { return test_support::read_file(path()).value_or(""); }

 private:
  test_support::TempHome home_;
};

TEST(write_wav, converts_each_sample_by_clamp_scale_and_truncation) {
  struct Case {
    float in;
    std::int16_t out;
  };
  // The scale is 32,767 on both sides, so -1.0 gives -32,767 and never -32,768. Truncation goes
  // towards zero: 0.5 scales to 16,383.5 and becomes 16,383, and -0.5 becomes -16,383 where
  // rounding down would give -16,384. Infinities clamp like other large values; NaN has no side to
  // clamp to and becomes 0.
  const Case cases[] = {
      {0.5f, 16'383},   {-1.0f, -32'767}, {1.0f, 32'767},  {2.0f, 32'767},   {-3.0f, -32'767},
      {0.0f, 0},        {-0.5f, -16'383}, {1e-5f, 0},      {-1e-5f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},        {std::numeric_limits<float>::infinity(), 32'767},
      {-std::numeric_limits<float>::infinity(), -32'767},
  };
  for (const Case& c : cases) EXPECT_EQ(pcm16_sample(c.in), c.out) << c.in;
}

TEST_F(write_wav_file, write_wav_writes_the_golden_header_and_samples) {
  ASSERT_TRUE(write_wav(path(), std::vector<float>{0.5f, -1.0f, 2.0f, 0.0f}, 48'000));
  // The explicit lengths keep the zero bytes, at which a plain C string would end. In order: RIFF
  // size 44 (36 plus 8 data bytes), format size 16, tag 1 with 2 channels, 48,000 Hz, 192,000
  // bytes a second, 4 bytes a frame with 16 bits a sample, and 8 data bytes.
  const std::string expected_header =
      std::string("RIFF") + std::string("\x2c\x00\x00\x00", 4) + "WAVE" + "fmt " + std::string("\x10\x00\x00\x00", 4) +
      std::string("\x01\x00\x02\x00", 4) + std::string("\x80\xbb\x00\x00", 4) + std::string("\x00\xee\x02\x00", 4) +
      std::string("\x04\x00\x10\x00", 4) + "data" + std::string("\x08\x00\x00\x00", 4);
  const std::string file = bytes();
  ASSERT_EQ(file.size(), 52u);
  EXPECT_EQ(file.substr(0, 44), expected_header);
  // The samples are 0x3fff, 0x8001, 0x7fff and 0, each with its low byte first.
  EXPECT_EQ(file.substr(44), std::string("\xff\x3f\x01\x80\xff\x7f\x00\x00", 8));
}

TEST_F(write_wav_file, write_wav_of_nothing_is_a_44_byte_file_with_sizes_36_and_0) {
  ASSERT_TRUE(write_wav(path(), std::vector<float>{}, 44'100));
  const std::string file = bytes();
  ASSERT_EQ(file.size(), 44u);
  // The RIFF size leaves out its own eight leading bytes: 44 - 8 = 36.
  EXPECT_EQ(u32_at(file, 4), 36u);
  EXPECT_EQ(u32_at(file, 40), 0u);
  EXPECT_EQ(u32_at(file, 24), 44'100u);
}

TEST_F(write_wav_file, write_wav_spans_many_buffers_and_truncates_an_existing_file) {
  // The old content is longer than the new file of 44 + 120,004 bytes, so a writer that failed to
  // truncate would leave a tail of x and a wrong size.
  test_support::write_file(path(), std::string(200'000, 'x'));
  std::vector<float> samples(30'001 * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i % 200) / 100.0f - 1.0f;
  ASSERT_TRUE(write_wav(path(), samples, 44'100));
  const std::string file = bytes();
  ASSERT_EQ(file.size(), 44 + samples.size() * 2);
  EXPECT_EQ(u32_at(file, 40), samples.size() * 2);
  EXPECT_EQ(u32_at(file, 4), 36 + samples.size() * 2);
  // Checks both ends and the two sides of sample 4,096, where a seam between chunks could drop or
  // repeat a value. Neighbouring samples differ by 0.01, so a shift by one shows up.
  for (std::size_t i : {std::size_t{0}, std::size_t{4'095}, std::size_t{4'096}, samples.size() - 1}) {
    EXPECT_EQ(i16_at(file, 44 + 2 * i), pcm16_sample(samples[i])) << i;
  }
}

TEST_F(write_wav_file, write_wav_of_an_odd_count_finalizes_the_file_and_then_fails) {
  // Three samples make one stereo frame and a half. The half is still written and counted, 6 data
  // bytes and a RIFF size of 42, before the call reports the error.
  const auto written = write_wav(path(), std::vector<float>{0.25f, 0.5f, 0.75f}, 44'100);
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().message().find("unfinished frame"), std::string::npos);
  const std::string file = bytes();
  ASSERT_EQ(file.size(), 50u);
  EXPECT_EQ(u32_at(file, 40), 6u);
  EXPECT_EQ(u32_at(file, 4), 42u);
  EXPECT_EQ(i16_at(file, 48), pcm16_sample(0.75f));
}

TEST_F(write_wav_file, write_wav_channels_writes_the_channel_count_into_the_header) {
  // Three samples would leave a stereo frame unfinished, but with one channel each sample is a
  // whole frame and the call succeeds.
  ASSERT_TRUE(write_wav_channels(path(), std::vector<float>{0.5f, 0.5f, 0.5f}, 1, 22'050));
  const std::string file = bytes();
  EXPECT_EQ(file[22], 1);
  EXPECT_EQ(u32_at(file, 28), 44'100u);  // byte rate: rate x 2 bytes
  EXPECT_EQ(file[32], 2);                // block alignment
  EXPECT_EQ(u32_at(file, 40), 6u);
}

TEST_F(write_wav_file, write_wav_reports_the_file_systems_refusals) {
  using Op = test_support::FaultyFileSystem::Op;
  for (const Op op : {Op::CreateFile, Op::Write}) {
    // A new file system for each operation keeps the two failures apart, so the second round gets
    // past creation and fails in the write.
    test_support::FaultyFileSystem files;
    files.fail(op, std::make_error_code(std::errc::permission_denied));
    const auto written = write_wav(path(), std::vector<float>{0.1f, 0.2f}, 44'100, files);
    ASSERT_FALSE(written);
    EXPECT_TRUE(written.error().has_os_errno(EACCES)) << written.error().full_message();
    EXPECT_NE(written.error().full_message().find("out.wav"), std::string::npos);
  }
}

TEST_F(write_wav_file, write_wav_refuses_more_than_4_gib_before_creating_the_file) {
  // A span that claims 2^31 samples; the writer must refuse on the count alone.
  const float one = 0.0f;
  // 2^31 samples of two bytes need 2^32 bytes, one more than a 32-bit size field can hold. The
  // span has a single real element behind it, so reading further would be undefined.
  const std::span<const float> huge(&one, std::size_t{1} << 31);
  const auto written = write_wav(path(), huge, 44'100);
  ASSERT_FALSE(written);
  EXPECT_FALSE(std::filesystem::exists(path()));
}

TEST_F(write_wav_file, write_wav_of_a_missing_folder_fails_with_the_os_cause) {
  const auto written = write_wav(path().parent_path() / "missing" / "x.wav", std::vector<float>{0.0f, 0.0f}, 44'100);
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().has_os_errno(ENOENT));
}

}  // namespace
