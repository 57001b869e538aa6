// The video job around its encoder path: the temporary file and its move
// into place, the size check, the result text, the events and the log, with
// fake encoder paths standing in for the real ones; and the real encoders
// on a full disk.

#include "video/job.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <iostream>

#include "analytics/service/service.hpp"
#include "logging/log.hpp"
#include "support/analytics_recorder.hpp"
#include "video/export.hpp"
#include "video/export_fixture.hpp"

namespace video {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using video_test::ScratchFolder;
namespace fs = std::filesystem;

// What a job leaves behind for a test to judge: the text it sent back, the messages it logged at
// the Warn filter, and the names of the events it tracked, in the order they came.
struct RanJob {
  std::string result;
  std::vector<std::string> warnings;
  std::vector<std::string> tracks;
  std::size_t exceptions = 0;
};

// Runs a job that writes into `folder`/v.mp4 through `path`.
RanJob run_job(const fs::path& folder, VideoEncoder encoder, EncodePath path, bool cancelled_before = false) {
  // The receiver stays here while the sender moves into the job.
  auto [tx, rx] = core::channel<std::string>();
  // One second of sound at 48,000 Hz in two channels is 96,000 samples, so the length of the
  // silence agrees with the duration given below.
  VideoJob job{.channel_levels = {},
               .channel_colours = {},
               .duck_sources = {},
               .master = std::vector<float>(96'000, 0.0F),
               .sample_rate = 48'000,
               .output_path = folder / "v.mp4",
               .duration_seconds = 1.0,
               .progress = std::make_shared<std::atomic<std::uint32_t>>(0),
               .cancel = std::make_shared<std::atomic<bool>>(cancelled_before),
               .result = std::move(tx)};

  // The recorder has to exist before the job runs, as the job reports its events through the
  // global analytics service.
  test_support::AnalyticsRecorder analytics;
  analytics::service::identify("user-1", "user@example.invalid");  // tracks go out at once
  auto records = std::make_shared<logging::BufferedRecords>();
  // The sink is global too. It is added right before the job and removed right after, so the
  // records belong to this run and a later test does not write into them.
  const std::uint64_t sink = logging::add_sink(records, logging::Filter::at_level(logging::Level::Warn));
  // The encoder choice and the encoder path are both replaced, so the outcome does not depend on
  // what is installed on the machine.
  run_video_job(std::move(job), ExportSeams{.encoder = [encoder] { return encoder; }, .encode = std::move(path)});
  logging::remove_sink(sink);

  RanJob ran;
  // The job runs on this thread and has sent its text by the time it returns, so there is nothing
  // to wait for. The placeholder turns a missing result into a readable mismatch.
  auto received = rx.try_recv();
  ran.result = received ? *received : "(nothing sent)";
  for (const logging::Record& record : records->take()) ran.warnings.push_back(record.message);
  for (const auto& event : analytics.take_tracks()) ran.tracks.push_back(std::string(event.name()));
  return ran;
}

// A fake encoder path that reports success however little it wrote, which leaves the job's own
// size check as the one thing that can reject the file. A given `written_to` receives the path the
// job chose and must outlive the run.
EncodePath writes_bytes(std::size_t count, std::vector<fs::path>* written_to = nullptr) {
  return [count, written_to](VideoEncoder, const ExportInput&, const fs::path& file) -> core::Result<void> {
    if (written_to) written_to->push_back(file);
    std::ofstream(file, std::ios::binary) << std::string(count, 'x');
    return {};
  };
}

TEST(video_job, TheFileMovesIntoPlaceOnlyWhenItHoldsAtLeast1024Bytes) {
  struct Case {
    VideoEncoder encoder;
    std::size_t bytes;
    std::string result;
  };
  // 1,024 and 1,023 stand on either side of the limit. The failure text depends on the encoder and
  // gives the real size, down to a file of 0 bytes.
  const std::vector<Case> cases{
      {VideoEncoder::Software, 1'024, "Video exported: "},
      {VideoEncoder::Software, 1'023, "Video failed: Video encoding produced an empty file (1023 bytes)"},
      {VideoEncoder::Ffmpeg, 1'023, "Video failed: ffmpeg produced an empty file (1023 bytes)"},
      {VideoEncoder::Ffmpeg, 0, "Video failed: ffmpeg produced an empty file (0 bytes)"},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    std::vector<fs::path> written_to;
    const RanJob ran = run_job(scratch.path(), c.encoder, writes_bytes(c.bytes, &written_to));
    EXPECT_THAT(ran.result, ::testing::StartsWith(c.result)) << c.bytes;
    // The element is read below, so a path that was not called exactly once ends the test here.
    ASSERT_EQ(written_to.size(), 1U);
    // The path writes a hidden file beside the video, never the video itself.
    EXPECT_EQ(written_to[0].parent_path(), scratch.path());
    // The name is a dot, the final name, a marker with two numbers and .mp4 again. Keeping the
    // extension matters because ffmpeg picks the container by it when no output format is given,
    // and the arguments give none.
    EXPECT_THAT(written_to[0].filename().string(),
                ::testing::MatchesRegex("\\.v\\.mp4\\.partial-[0-9]+-[0-9]+\\.mp4"));
    const bool success = c.bytes >= 1'024;
    if (success) {
      // The partial name is gone as well: the file was moved, not copied.
      EXPECT_THAT(scratch.entries(scratch.path()), ElementsAre("v.mp4"));
      EXPECT_EQ(fs::file_size(scratch.path() / "v.mp4"), c.bytes);
      EXPECT_THAT(ran.tracks, ElementsAre("visualizer_video_completed"));
      EXPECT_THAT(ran.result, HasSubstr((scratch.path() / "v.mp4").string().substr(1)));
    } else {
      // Neither a final nor a partial file may remain, since a short one would look like a
      // finished video.
      EXPECT_TRUE(scratch.entries(scratch.path()).empty()) << c.bytes;
      EXPECT_THAT(ran.tracks, ElementsAre("visualizer_video_failed"));
    }
  }
}

TEST(video_job, AFailureBeforeAnyFileStillLooksForTheBrokenFileAndReportsTheError) {
  ScratchFolder scratch;
  // This file has the job's final name, so it shows whether the cleanup stays with the partial
  // file.
  std::ofstream(scratch.path() / "v.mp4") << "an older video of the same name stays";
  const RanJob ran = run_job(scratch.path(), VideoEncoder::Software,
                             [](VideoEncoder, const ExportInput&, const fs::path&) -> core::Result<void> {
                               // The error carries an inner cause and an outer context. The result
                               // text shows the outermost message alone.
                               return core::fail(core::Error("Failed to create H.264 encoder").context("outer"));
                             });
  EXPECT_EQ(ran.result, "Video failed: outer");
  // The fake never created a file, so the removal finds nothing. That is logged as a warning and
  // does not replace the encoder's error in the result.
  EXPECT_THAT(ran.warnings, ElementsAre(HasSubstr("Failed to remove broken output file: ")));
  EXPECT_THAT(ran.tracks, ElementsAre("visualizer_video_failed"));
  EXPECT_EQ(video_test::read_all(scratch.path() / "v.mp4"), "an older video of the same name stays");
}

TEST(video_job, ACancelAtFrameFiveEndsAtTheNextFrameRemovesThePartialFileAndSendsNoFailure) {
  ScratchFolder scratch;
  // The fake runs inside run_job, so a local captured by reference is still alive when it is
  // written.
  std::uint32_t last_frame = 0;
  const RanJob ran = run_job(
      scratch.path(), VideoEncoder::Software,
      [&](VideoEncoder, const ExportInput& input, const fs::path& file) -> core::Result<void> {
        std::ofstream out(file, std::ios::binary);
        // The fake looks at the flag at the start of each frame. Frame 5 still gets written and
        // raises the flag at its end, then the look at i = 6 returns, so `last_frame` stays at 5.
        // The cast that raises it is well defined because run_job created the flag as a non-const
        // object.
        for (std::uint32_t i = 0; i < 30; ++i) {
          if (input.cancel.load()) return core::fail("Video generation cancelled");
          last_frame = i;
          out << std::string(100, 'f') << std::flush;
          // Esc while frame 5 is being made.
          if (i == 5) const_cast<std::atomic<bool>&>(input.cancel).store(true);
        }
        return {};
      });
  EXPECT_EQ(last_frame, 5U);
  EXPECT_EQ(ran.result, "Video failed: Video generation cancelled");
  // A cancel still comes back as a "Video failed" text, yet it is the user's choice and must not
  // be counted as a failure.
  EXPECT_TRUE(ran.tracks.empty());
  EXPECT_TRUE(scratch.entries(scratch.path()).empty());
}

TEST(video_job, AFolderRemovedDuringTheExportIsNamedInTheResult) {
  ScratchFolder scratch;
  const fs::path folder = scratch.path() / "Bounces";
  fs::create_directories(folder);
  const RanJob ran = run_job(folder, VideoEncoder::Ffmpeg,
                             [&](VideoEncoder, const ExportInput&, const fs::path&) -> core::Result<void> {
                               // The folder existed when the job began, so a look at the start
                               // alone could not explain this failure.
                               fs::remove_all(folder);  // as a user deleting it past 10 %
                               return core::fail("ffmpeg exited with status exit status: 1");
                             });
  // The encoder's message gives way to the missing folder, which is the cause the user can act on.
  EXPECT_EQ(ran.result, "Video failed: Folder not found: " + folder.string());
}

TEST(video_job, AResultThatNobodyWaitsForIsLogged) {
  ScratchFolder scratch;
  // The short block after the job is built moves the receiver into a local that ends at once. From
  // then on the channel has no receiver and the job's send must fail.
  auto [tx, rx] = core::channel<std::string>();
  // The job takes its sender along, so it has to be built before the receiver is dropped.
  VideoJob job{.channel_levels = {},
               .channel_colours = {},
               .duck_sources = {},
               .master = {},
               .sample_rate = 48'000,
               .output_path = scratch.path() / "v.mp4",
               .duration_seconds = 0.0,
               .progress = std::make_shared<std::atomic<std::uint32_t>>(0),
               .cancel = std::make_shared<std::atomic<bool>>(true),
               .result = std::move(tx)};
  { auto gone = std::move(rx); }
  auto records = std::make_shared<logging::BufferedRecords>();
  const std::uint64_t sink = logging::add_sink(records, logging::Filter::at_level(logging::Level::Warn));
  run_video_job(std::move(job), ExportSeams{.encoder = [] { return VideoEncoder::Software; },
                                            .encode = [](VideoEncoder, const ExportInput&, const fs::path&) {
                                              return core::Result<void>(core::fail("Video generation cancelled"));
                                            }});
  logging::remove_sink(sink);
  std::vector<std::string> messages;
  for (const logging::Record& record : records->take()) messages.push_back(record.message);
  // The failed export may log other warnings as well, so this looks for the one message among
  // them.
  EXPECT_THAT(messages, ::testing::Contains(HasSubstr("Failed to send video generation result: ")));
}

// Runs a real export of a second of the kick master into `folder` in this
// process, under a file-size limit of 200 KiB with SIGXFSZ ignored, so that
// writes fail as they do on a full disk, then reports on standard error and
// ends the process: 0 when the job failed with nothing left behind (no file
// in the folder, no sound file in the temporary folder, no child).
[[noreturn]] void export_on_a_full_disk(VideoEncoder encoder) {
  const ScratchFolder scratch;  // removed below: the process ends without unwinding
  const fs::path& root = scratch.path();
  const fs::path folder = root / "Bounces";
  const fs::path temporary = root / "tmp";
  fs::create_directories(folder);
  // TMPDIR is pointed here before the job starts, so that a forgotten sound file lands in a folder
  // whose contents can be listed.
  fs::create_directories(temporary);
  ::setenv("TMPDIR", temporary.c_str(), 1);

  video_test::ExportData data(1.0);
  auto [tx, rx] = core::channel<std::string>();
  VideoJob job{.channel_levels = data.levels,
               .channel_colours = data.colours,
               .duck_sources = data.ducks,
               .master = data.master,
               .sample_rate = data.sample_rate,
               .output_path = folder / "v.mp4",
               .duration_seconds = 1.0,
               .progress = std::make_shared<std::atomic<std::uint32_t>>(0),
               .cancel = std::make_shared<std::atomic<bool>>(false),
               .result = std::move(tx)};
  ::signal(SIGXFSZ, SIG_IGN);
  // A write beyond the limit normally raises SIGXFSZ, which ends the process; with the signal
  // ignored it fails with "File too large" instead. The limit and the ignored signal both pass to
  // child processes, so ffmpeg meets the same failure. Lowering the hard limit cannot be undone
  // without privileges, which is why this needs a process of its own.
  const rlimit limit{.rlim_cur = 200 * 1024, .rlim_max = 200 * 1024};
  ::setrlimit(RLIMIT_FSIZE, &limit);
  // The empty `encode` leaves the job with its real encoder path.
  run_video_job(std::move(job), ExportSeams{.encoder = [encoder] { return encoder; }, .encode = {}});

  auto received = rx.try_recv();
  const std::string result = received ? *received : "(nothing sent)";
  // A job that succeeded under this limit would be wrong too, so the verdict starts from the
  // result text and the steps below can just lower it.
  bool clean = result.starts_with("Video failed: ");
  for (const fs::path& place : {folder, temporary}) {
    for (const auto& entry : fs::directory_iterator(place)) {
      std::cerr << "left behind: " << entry.path() << "\n";
      clean = false;
    }
  }
  // With no child at all, waitpid returns -1 and sets ECHILD. A 0 would mean that one still runs,
  // and a process id that one had ended without being waited for.
  if (::waitpid(-1, nullptr, WNOHANG) != -1 || errno != ECHILD) {
    std::cerr << "a child process is left\n";
    clean = false;
  }
  // The death test matches its pattern against standard error, so the result has to be printed
  // there.
  std::cerr << "result=" << result << "\n";
  std::error_code ignored;
  // The folder goes by hand because _Exit runs no destructors. The error code keeps a failed
  // removal from throwing and changing the exit status.
  fs::remove_all(root, ignored);
  std::_Exit(clean ? 0 : 1);
}

TEST(video_job_DeathTest, AFullDiskFailsEitherEncoderWithItsOwnMessageAndLeavesNothing) {
  // In this style the child starts the test program anew instead of continuing from a fork, so it
  // does not inherit a half-copied state from threads of the parent. The limit and TMPDIR stay in
  // the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    VideoEncoder encoder;
    const char* result;  // what the failure names
  };
  for (const Case& c : {Case{VideoEncoder::Software, "result=Video failed: File too large"},
                        Case{VideoEncoder::Ffmpeg, "result=Video failed: ffmpeg exited with status "}}) {
    // Both halves count: exit code 0 says nothing was left behind, and the pattern says why the
    // job failed. For ffmpeg the pattern stops before the status, which is ffmpeg's own choice.
    EXPECT_EXIT(export_on_a_full_disk(c.encoder), ::testing::ExitedWithCode(0), c.result) << encoder_name(c.encoder);
  }
}

}  // namespace
}  // namespace video
