// The export through ffmpeg: with the system's ffmpeg for real, and with
// fake programs that misbehave in the ways a real one can.

#include "video/ffmpeg_export.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "platform/piped_child.hpp"
#include "platform/process.hpp"
#include "support/job_starters.hpp"
#include "video/export_fixture.hpp"

namespace video {
namespace {

using ::testing::HasSubstr;
using video_test::ExportData;
using video_test::probe_streams;
using video_test::ScratchFolder;
namespace fs = std::filesystem;

// Half a second at 30 pictures a second gives 0.5 x 30 = 15 frames. The stream facts are probed
// from the finished file, so they hold for what ffmpeg really wrote and not just for what it was
// asked to write. An ffmpeg with libx264 has to be installed on the machine.
TEST(video_ffmpeg_export, TheSystemFfmpegWritesAHighProfileVideoWithTheSound) {
  ScratchFolder scratch;
  ExportData data(0.5);
  const fs::path out = scratch.path() / "v.mp4";
  const auto encoded = encode_video_ffmpeg(data.input(), out, {.temporary_folder = scratch.path()});
  ASSERT_TRUE(encoded) << encoded.error().full_message();
  const std::string streams = probe_streams(out);
  EXPECT_THAT(streams, HasSubstr("codec_name=h264\nprofile=High\nwidth=1080\nheight=1080\nr_frame_rate=30/1"));
  EXPECT_THAT(streams, HasSubstr("nb_frames=15"));
  EXPECT_THAT(streams, HasSubstr("codec_name=aac\nprofile=LC\nsample_rate=48000\nchannels=2"));
  EXPECT_EQ(data.progress.load(), 100U);
  EXPECT_THAT(scratch.entries(scratch.path()), ::testing::ElementsAre("v.mp4"));  // the WAV is gone
}

TEST(video_ffmpeg_export, TheArgumentsCarryTheNativeBytesOfBothPaths) {
  ScratchFolder scratch;
  // The byte 0xff never occurs in valid UTF-8, so a path that went through a text conversion on
  // its way to the arguments would come out changed.
  const fs::path odd = scratch.path() / "caf\xff";
  fs::create_directories(odd);
  // The dump lies outside the odd folder, so that the emptiness test at the end sees just what the
  // export itself put there.
  const fs::path dump = scratch.path() / "argv";
  // The fake writes one argument per line, then reads its input to the end before it exits.
  // Without that read the writer could meet a closed pipe first, and the failure would no longer
  // be the plain exit status 1.
  const fs::path fake = scratch.script("ffmpeg", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + dump.string() +
                                                     "'\ncat > /dev/null\nexit 1");
  ExportData data;
  const auto encoded =
      encode_video_ffmpeg(data.input(), odd / "v.mp4", {.temporary_folder = odd, .program = fake.string()});
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error().message(), "ffmpeg exited with status exit status: 1");
  std::vector<std::string> lines;
  std::ifstream in(dump);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // 11 leading arguments, the WAV, 19 encoding options and the output path make 32. This has to
  // stop the test on a mismatch, because the fixed indexes below would otherwise reach past the
  // end.
  ASSERT_EQ(lines.size(), 32U);
  const std::vector<std::string> head{"-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "1080x1080", "-r", "30", "-i", "pipe:0", "-i"};
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 11), head);
  // The name carries the process id of the exporting process, which is this test and not the fake.
  // The folder is fresh, so the first name is free and gets no number.
  EXPECT_EQ(lines[11], (odd / fmt::format("velko_bounce_{}.wav", ::getpid())).string());
  const std::vector<std::string> tail{"-c:v", "libx264", "-b:v", "6000k", "-g", "60", "-profile:v", "high",
                                      "-pix_fmt", "yuv420p", "-preset", "fast", "-c:a", "aac", "-b:a", "192k",
                                      "-movflags", "+faststart", "-y"};
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 12, lines.begin() + 31), tail);
  EXPECT_EQ(lines[31], (odd / "v.mp4").string());
  EXPECT_TRUE(scratch.entries(odd).empty());
}

TEST(video_ffmpeg_export, AnFfmpegThatFailsStallsOrHangsIsReportedAndLeavesNothingRunning) {
  // Each case is a shell body for the fake program and the exact message the export must give for
  // it.
  struct Case {
    const char* name;
    std::string body;
    std::string message;
    bool refuse_thread = false;  // no thread to write the pictures
  };
  const std::vector<Case> cases{
      {"exits 1 after 1 MB", "head -c 1000000 > /dev/null\nexit 1", "ffmpeg exited with status exit status: 1"},
      {"stops reading", "sleep 30", "ffmpeg did not respond for 1 s"},
      {"never exits", "cat > /dev/null\nsleep 30", "ffmpeg did not respond for 1 s"},
      {"killed by a signal", "kill -9 $$", "ffmpeg exited with status signal: 9 (SIGKILL)"},
      {"no thread to feed it", "sleep 30", "Failed to spawn video pipe thread", true},
  };
  for (const Case& c : cases) {
    ScratchFolder scratch;
    const fs::path pid_file = scratch.path() / "pid";
    // The script notes its own process id before it starts to misbehave, so the test can look for
    // that process afterwards.
    const fs::path fake = scratch.script("ffmpeg", "echo $$ > '" + pid_file.string() + "'\n" + c.body);
    // The WAVs get a folder of their own; in the scratch folder the script and the pid file would
    // count as leftovers.
    const fs::path wavs = scratch.path() / "tmp";
    fs::create_directories(wavs);
    ExportData data(0.2);
    // A limit of one second keeps the stalling cases short and is the "1 s" in their message. The
    // fakes sleep for 30 s, far beyond it, so they cannot end by themselves first.
    const auto encoded = encode_video_ffmpeg(
        data.input(), scratch.path() / "v.mp4",
        {.response_limit = std::chrono::seconds(1),
         .temporary_folder = wavs,
         .program = fake.string(),
         .start_thread = c.refuse_thread ? core::ThreadStarter(test_support::refuse_thread_start) : core::start_system_thread});
    ASSERT_FALSE(encoded) << c.name;
    EXPECT_EQ(encoded.error().message(), c.message) << c.name;
    EXPECT_TRUE(scratch.entries(wavs).empty()) << c.name;
    const pid_t child = std::stoi(video_test::read_all(pid_file));
    // Signal 0 delivers nothing and just asks whether the process exists. A killed child that
    // nobody has waited for still exists as a zombie, so a failure here means it was both ended
    // and reaped.
    EXPECT_NE(::kill(child, 0), 0) << c.name << ": the child still runs";
  }
}

// The flag is set before the export starts and the fake never reads its input, so the export has
// to notice the cancel while the child is idle. The message must be the cancel's own, not the
// signal that ended the child.
TEST(video_ffmpeg_export, ACancelKillsTheChildAndRemovesTheWav) {
  ScratchFolder scratch;
  const fs::path fake = scratch.script("ffmpeg", "sleep 30");
  ExportData data(0.2);
  data.cancel = true;
  const auto encoded = encode_video_ffmpeg(data.input(), scratch.path() / "v.mp4",
                                           {.temporary_folder = scratch.path(), .program = fake.string()});
  ASSERT_FALSE(encoded);
  EXPECT_EQ(encoded.error().message(), "Video generation cancelled");
  EXPECT_THAT(scratch.entries(scratch.path()), ::testing::ElementsAre("ffmpeg"));
}

TEST(video_temporary_wav, NamesAreTakenExclusivelyAndNeverThroughALink) {
  ScratchFolder scratch;
  const fs::path target = scratch.path() / "precious";
  std::ofstream(target) << "keep";
  const std::string stem = fmt::format("velko_bounce_{}", ::getpid());
  // The link occupies the first name the export would try. An open that followed it would
  // overwrite the file it points to.
  fs::create_symlink(target, scratch.path() / (stem + ".wav"));

  const auto first = create_temporary_wav(scratch.path());
  const auto second = create_temporary_wav(scratch.path());
  ASSERT_TRUE(first && second);
  // The plain name is taken by the link, so the first call moves on to _2. That file then exists,
  // which sends the second call to _3.
  EXPECT_EQ(first->filename(), stem + "_2.wav");
  EXPECT_EQ(second->filename(), stem + "_3.wav");
  EXPECT_EQ(video_test::read_all(target), "keep");
  // A folder that does not exist is an error at once; trying further numbers would never succeed
  // there.
  EXPECT_FALSE(create_temporary_wav(scratch.path() / "missing"));
}

TEST(video_temporary_wav, TwoOverlappingExportsUseTwoWavs) {
  ScratchFolder scratch;
  const fs::path seen = scratch.path() / "seen";
  // Each fake keeps its input open until both have started, so the exports overlap.
  const fs::path fake = scratch.script("ffmpeg", "echo \"${12}\" >> '" + seen.string() + "'\n"
                                                 "while [ $(wc -l < '" + seen.string() + "') -lt 2 ]; do sleep 0.05; done\n"
                                                 "cat > /dev/null\nexit 3");
  ExportData a(0.1), b(0.1);
  core::Result<void> result_a, result_b;
  {
    // Leaving the block joins both threads, so the results and the file of names are read after
    // both exports have ended.
    std::jthread first([&] { result_a = encode_video_ffmpeg(a.input(), scratch.path() / "a.mp4", {.temporary_folder = scratch.path(), .program = fake.string()}); });
    std::jthread second([&] { result_b = encode_video_ffmpeg(b.input(), scratch.path() / "b.mp4", {.temporary_folder = scratch.path(), .program = fake.string()}); });
  }
  std::ifstream in(seen);
  std::string one, two;
  std::getline(in, one);
  std::getline(in, two);
  EXPECT_NE(one, two);
  EXPECT_FALSE(result_a);
  EXPECT_FALSE(result_b);
  // Each export removed its own WAV. Had they shared one, the first to finish would have taken it
  // from the other.
  EXPECT_FALSE(fs::exists(one));
  EXPECT_FALSE(fs::exists(two));
}

// One of the two fields is set for each status. A signal's name follows its number where it has
// one; 64 has none to show.
TEST(video_ffmpeg_export, ExitStatusesAreDescribedAsTheSystemDoes) {
  EXPECT_EQ(platform::describe({.exit_code = 1, .signal = std::nullopt}), "exit status: 1");
  EXPECT_EQ(platform::describe({.exit_code = std::nullopt, .signal = 9}), "signal: 9 (SIGKILL)");
  EXPECT_EQ(platform::describe({.exit_code = std::nullopt, .signal = 64}), "signal: 64");
}

}  // namespace
}  // namespace video
