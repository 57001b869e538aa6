// Runs the built make_demo_kit tool and checks the kit it writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;

// Starts the built generator as a child process on folders inside a temporary home and judges it
// by its exit code, its two output streams and the bytes it leaves on disk. The tests reach the
// tool through run_tool; the WAV test then decodes header fields and samples at fixed offsets with
// u16_at and u32_at, once the file is known to be long enough. The other two compare two runs byte
// for byte and cover the failure exits.
const stdfs::path kTool = stdfs::path(VELKO_BUILD_DIR) / "make_demo_kit";
constexpr std::uint32_t kRate = 44100;

// Little-endian, as WAV headers are. Each char passes through uint8_t first, since a signed char
// such as 0xAC would otherwise widen to a negative number and set the upper bits: 44 AC 00 00
// gives 0x44 + 0xAC00 = 44100. There is no range check, so the caller must know that four bytes
// exist at `at`.
std::uint32_t u32_at(std::string_view b, std::size_t at) {
  const auto byte = [&](std::size_t i) { return std::uint32_t{static_cast<std::uint8_t>(b[i])}; };
  return byte(at) | byte(at + 1) << 8 | byte(at + 2) << 16 | byte(at + 3) << 24;
}
std::uint16_t u16_at(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) |
                                    static_cast<std::uint8_t>(b[at + 1]) << 8);
}

class MakeDemoKit : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!stdfs::exists(kTool)) GTEST_SKIP() << "make_demo_kit is not built in " << VELKO_BUILD_DIR;
  }

  static platform::ProcessOutput run_tool(std::vector<std::string> arguments) {
    auto output = platform::run_process({.program = kTool,
                                         .arguments = std::move(arguments),
                                         .working_dir = {},
                                         .extra_environment = {},
                                         .time_limit = std::chrono::seconds(60)});
    // A tool that could not be run is recorded as a failure here, and the caller then gets a
    // default ProcessOutput to inspect.
    EXPECT_TRUE(output.has_value()) << output.error().full_message();
    return output.value_or(platform::ProcessOutput{});
  }

  test_support::TempHome temp_;
  // Must stay below temp_: members are initialised in declaration order and this one reads it.
  const stdfs::path dir_ = temp_.path();
};

TEST_F(MakeDemoKit, WritesEveryFileAsSixteenBitWavOfTheRightLength) {
  // Loops last exact whole bars; one-shots stay below 0.96 s, one bar at the
  // fastest tempo a loop may have, so no one-shot reads as a loop.
  struct Expected {
    std::string_view name;
    std::uint32_t exact_frames;  // 0: a one-shot
  };
  const Expected files[] = {
      {"kick_01.wav", 0},          {"snare_01.wav", 0},     {"hihat_closed_01.wav", 0},
      {"hihat_open_01.wav", 0},    {"clap_01.wav", 0},      {"stab_01.wav", 0},
      {"loop_120bpm.wav", 176400},  // 2 bars of 4 beats at 120 BPM: 4 s
      {"loop_90bpm.wav", 470400},   // 4 bars of 4 beats at 90 BPM: 10.666... s
  };
  const stdfs::path out = dir_ / "nested" / "demo";
  const platform::ProcessOutput run = run_tool({out.string()});
  ASSERT_TRUE(run.succeeded()) << run.standard_error;

  for (const Expected& file : files) {
    SCOPED_TRACE(file.name);
    const stdfs::path path = out / file.name;
    EXPECT_NE(run.standard_output.find(path.string()), std::string::npos) << run.standard_output;
    // An unreadable file becomes empty text, which the size check stops before a header offset is
    // read.
    const std::string bytes = test_support::read_file(path).value_or("");
    ASSERT_GE(bytes.size(), 44u);
    EXPECT_EQ(u16_at(bytes, 20), 1);  // integer PCM
    const std::uint16_t channels = u16_at(bytes, 22);
    EXPECT_TRUE(channels == 1 || channels == 2) << channels;
    EXPECT_EQ(u32_at(bytes, 24), kRate);
    EXPECT_EQ(u16_at(bytes, 34), 16);
    // Offset 40 holds the data size only if the header is 44 bytes with no extra chunks; the
    // equality below also shows that nothing trails the samples.
    const std::uint32_t data_bytes = u32_at(bytes, 40);
    ASSERT_EQ(bytes.size(), 44u + data_bytes);
    const std::uint32_t frames = data_bytes / (2u * channels);
    if (file.exact_frames != 0) {
      EXPECT_EQ(frames, file.exact_frames);
    } else {
      // The limits are 4410 and 42336 frames, 0.1 s and 0.96 s, both excluded.
      EXPECT_GT(frames, kRate / 10);
      EXPECT_LT(frames, kRate * 96 / 100);
    }

    // Audible, unclipped, and a one-shot ends in silence rather than a click.
    int peak = 0;
    for (std::size_t at = 44; at < bytes.size(); at += 2) {
      const auto sample = static_cast<std::int16_t>(u16_at(bytes, at));
      peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    EXPECT_GT(peak, 16000);
    // The absolute value is taken as an int, so a sample of -32768 gives 32768 and fails here too.
    EXPECT_LT(peak, 32767);
    if (file.exact_frames == 0) {
      const auto last = static_cast<std::int16_t>(u16_at(bytes, bytes.size() - 2));
      EXPECT_LE(std::abs(static_cast<int>(last)), 1);
    }
  }
}

TEST_F(MakeDemoKit, WritesTheSameBytesOnEveryRun) {
  ASSERT_TRUE(run_tool({(dir_ / "first").string()}).succeeded());
  ASSERT_TRUE(run_tool({(dir_ / "second").string()}).succeeded());
  // Counts the files, since a loop over an empty folder would compare nothing and pass.
  std::size_t compared = 0;
  for (const auto& entry : stdfs::directory_iterator(dir_ / "first")) {
    SCOPED_TRACE(entry.path().filename().string());
    const auto first = test_support::read_file(entry.path());
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first, test_support::read_file(dir_ / "second" / entry.path().filename()));
    ++compared;
  }
  EXPECT_EQ(compared, 8u);
}

TEST_F(MakeDemoKit, FailsWithAMessageWhenTheFolderCannotBeMade) {
  // A regular file in the place of a parent folder makes the creation fail whatever the user's
  // permissions are.
  const stdfs::path blocker = dir_ / "a-file";
  test_support::write_file(blocker, "not a folder");
  const platform::ProcessOutput blocked = run_tool({(blocker / "demo").string()});
  EXPECT_EQ(blocked.status.exit_code, 1);
  EXPECT_NE(blocked.standard_error.find("Failed to create directory"), std::string::npos)
      << blocked.standard_error;

  const platform::ProcessOutput no_argument = run_tool({});
  EXPECT_EQ(no_argument.status.exit_code, 1);
  EXPECT_NE(no_argument.standard_error.find("usage"), std::string::npos)
      << no_argument.standard_error;
}

}  // namespace
