// velko-video on a bounce-like master: the exported file, a full disk (a
// file-size limit, with SIGXFSZ ignored so writes fail as they would on a
// full disk), and an ffmpeg that stops reading.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/capture/wav.hpp"
#include "platform/process.hpp"
#include "video/export_fixture.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const fs::path kTool = fs::path(VELKO_BUILD_DIR) / "velko-video";

struct ToolRun {
  std::string output;
  // Stays -1 when the shell could not be run or ended without an exit code, so it matches neither
  // the 0 nor the 1 the tests expect.
  int exit_code = -1;
};

// Runs the tool through sh, so that a test can put limits in front of it.
ToolRun run_tool(const std::string& prefix, const std::string& arguments, const std::string& path_first = "") {
  platform::Command command;
  command.program = "/bin/sh";
  // The assignment stands before the tool's name and so holds for that command alone; sh appends
  // the old PATH. The folder is in single quotes, so its name must not contain one.
  const std::string path = path_first.empty() ? "" : "PATH='" + path_first + "':\"$PATH\" ";
  // The prefix is pasted in as it stands and must end with its own separator, as "ulimit -f 200; "
  // does.
  command.arguments = {"-c", prefix + path + "'" + kTool.string() + "' " + arguments};
  command.time_limit = std::chrono::seconds(120);
  const auto done = platform::run_process(command);
  if (!done) return {done.error().full_message(), -1};
  return {done->standard_output + done->standard_error, done->status.exit_code.value_or(-1)};
}

class velko_video : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kTool)) GTEST_SKIP() << "velko-video is not built in " << VELKO_BUILD_DIR;
    master_ = scratch_.path() / "master.wav";
    const video_test::ExportData data(1.0);
    ASSERT_TRUE(audio::capture::write_wav(master_, data.master, data.sample_rate));
    // The output has its own folder, so listing it shows only what the tool left, not the master
    // or a scripted ffmpeg.
    out_ = scratch_.path() / "out";
    fs::create_directories(out_);
  }
  std::string arguments(const std::string& encoder, const std::string& extra = "") const {
    return "--master '" + master_.string() + "' --out '" + (out_ / "v.mp4").string() + "' --encoder " + encoder + extra;
  }
  video_test::ScratchFolder scratch_;
  fs::path master_;
  fs::path out_;
};

TEST_F(velko_video, ExportsAVideoAndNamesItsEncoderAndFrames) {
  const ToolRun run = run_tool("", arguments("software"));
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_THAT(run.output, HasSubstr("encoder=Software (Baseline)\nframes=30\n"));
  EXPECT_THAT(run.output, HasSubstr("result=Video exported: "));
  EXPECT_THAT(scratch_.entries(out_), ::testing::ElementsAre("v.mp4"));
}

TEST_F(velko_video, AFullDiskFailsEitherPathAndLeavesTheFolderEmpty) {
  for (const std::string encoder : {"software", "ffmpeg"}) {
    // Programs started by the shell inherit an ignored signal, so the trap must come before the
    // tool.
    const ToolRun run = run_tool("trap '' XFSZ; ulimit -f 200; ", arguments(encoder));
    EXPECT_EQ(run.exit_code, 1) << encoder << ": " << run.output;
    EXPECT_THAT(run.output, HasSubstr("result=Video failed: ")) << encoder;
    EXPECT_TRUE(scratch_.entries(out_).empty()) << encoder;
  }
}

TEST_F(velko_video, AnFfmpegThatStopsReadingIsGivenUpAfterTheLimit) {
  // Sleeping for 30 s outlasts the 1 s limit given to the tool but not the 120 s given to the run,
  // so the expected failure has to come from the tool's own limit.
  scratch_.script("ffmpeg", "sleep 30");
  const ToolRun run = run_tool("", arguments("ffmpeg", " --ffmpeg-limit 1"), scratch_.path().string());
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_THAT(run.output, HasSubstr("result=Video failed: ffmpeg did not respond for 1 s"));
  EXPECT_TRUE(scratch_.entries(out_).empty());
}

}  // namespace
