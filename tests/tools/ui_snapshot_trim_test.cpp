// Runs the built velko-ui-snapshot through the trim and flatten views: the
// --pending-pad option and the trim, trim-point, marker and pending-pad
// state lines, over a folder of WAVs written here and a temporary home.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "audio/wav/pcm16.hpp"
#include "tools/ui_snapshot_runner.hpp"

namespace {

namespace stdfs = std::filesystem;
const std::filesystem::path& kTool = ui_snapshot_test::tool();

class ui_snapshot_trim : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!stdfs::exists(kTool)) GTEST_SKIP() << "velko-ui-snapshot is not built in " << VELKO_BUILD_DIR;
    // The process id and the test's name give each test its own folder, even when several test
    // processes run side by side.
    root_ = stdfs::temp_directory_path() / ("velko-snapshot-trim-" + std::to_string(::getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
    stdfs::create_directories(root_ / "home");
    stdfs::create_directories(root_ / "music" / "kit");
    // tone.wav sorts first, so the browse fixture selects it: 1 s at 44.1 kHz.
    const std::vector<float> second(2 * 44100, 0.25f);
    // The samples are interleaved stereo, so 2 * 44100 values make 44100 frames, or one second.
    // The expected end point 44100 and the time 00:01.00 below come from this.
    ASSERT_TRUE(audio::wav::write_pcm16(root_ / "music" / "tone.wav", second, 2, 44100));
    const std::vector<float> short_one(2 * 4410, 0.25f);
    for (const char* name : {"kick_01.wav", "loop_120bpm.wav"}) {
      ASSERT_TRUE(audio::wav::write_pcm16(root_ / "music" / "kit" / name, short_one, 2, 44100));
    }
  }
  // Runs after a skip too, when root_ is still empty and there is nothing to remove. The
  // error_code overload keeps a failed removal from throwing out of TearDown.
  void TearDown() override {
    std::error_code ignored;
    stdfs::remove_all(root_, ignored);
  }

  // Sends the keys to a fresh run of the tool on the music folder. printed_lines fails the test if
  // the run does not succeed, so the callers need only look at the lines. The home is the same for
  // each run within a test, so saved settings carry over.
  std::vector<std::string> run(const std::string& keys, std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments{"--fixture", "browse", "--folder", (root_ / "music").string(), "--state",
                                       "--keys", keys};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return ui_snapshot_test::printed_lines(std::move(arguments), {{"HOME", (root_ / "home").string()}});
  }
  std::string tone() const { return (root_ / "music" / "tone.wav").string(); }

  stdfs::path root_;
};

TEST_F(ui_snapshot_trim, StateLinesFollowTheTrimViewsKeys) {
  struct Case {
    std::string keys;
    std::vector<std::string> extra;
    std::vector<std::string> expected;  // lines that must all be present
  };
  // With no start set, an end at 0 is refused against 00:00.00 and the earlier end stays. With no
  // end set, a start at the last frame is refused against the file's own end, 00:01.00. Clearing
  // the end leaves "- -", which is not the "none" of a sample without trim points. The status
  // counts pads from 1 and the route and events from 0, so pending pad 0 is reported as pad 1.
  const std::vector<Case> cases{
      {"t", {}, {"status=Trim view", "trim=cursor:0.0000 zoom:1.0000 scroll:0.0000 playing:false looping:false",
                 "trim_points=none", "markers=none", "pending_pad=none"}},
      {"t + + + + + + + + + + + +", {}, {"trim=cursor:0.0000 zoom:1024.0000 scroll:0.0000 playing:false looping:false"}},
      {"t End e", {}, {"status=set end: 00:01.00", "trim_points=- 44100"}},
      {"t End e Home e", {}, {"status=end must be after start (00:00.00)", "trim_points=- 44100"}},
      {"t End s", {}, {"status=start must be before end (00:01.00)", "trim_points=none"}},
      {"t End e E", {}, {"status=cleared end", "trim_points=- -"}},
      {"t l", {}, {"status=loop: on", "trim=cursor:0.0000 zoom:1.0000 scroll:0.0000 playing:false looping:true"}},
      {"t 3", {}, {"markers=3:0"}},
      {"t Escape", {"--pending-pad", "0"}, {"trim=none", "pending_pad=none"}},
      {"", {"--pending-pad", "4"}, {"pending_pad=4"}},
      {"t End e Enter", {"--pending-pad", "0"},
       {"route=/pads/0", "status=Assigned to pad 1", "pending_pad=none", "trim=none", "trim_points=- 44100",
        R"(event trim_accepted {"has_trim_start":false,"has_trim_end":true,"chop_marker_count":0,"is_recorded_sample":true})",
        R"(event pad_assigned {"pad_index":0,"file_extension":"wav"})"}},
      {"A Down 3", {}, {"route=/flatten", "status=Assigned to pad 3"}},
      {"A Enter", {}, {"key Enter none", "route=/flatten"}},
      {"A Down Down t Escape", {}, {"route=/flatten", "trim=none"}},
      {"A Down Down Enter", {"--pending-pad", "0"},
       {"status=Assigned to channel 1", "pending_pad=none", R"(event pad_assigned {"pad_index":0,"file_extension":"wav"})"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    const std::vector<std::string> rows = run(c.keys, c.extra);
    // The lines may stand anywhere and in any order; other lines are ignored.
    for (const std::string& line : c.expected) EXPECT_THAT(rows, testing::Contains(line));
    // The route carries the full path of the selected file, so this also proves that the fixture
    // selected tone.wav and not the kit folder.
    if (c.keys == "t") {
      EXPECT_THAT(rows, testing::Contains("route=/trim/" + tone()));
    }
  }
}

TEST_F(ui_snapshot_trim, AMarkerPlacedOnTheWayToTheChopViewIsSaved) {
  // The name is typed one key at a time, as keys are separated by spaces. Each run below repeats
  // this whole path, because the tool starts anew each time.
  const std::string keys = "C-f t o n e Enter 1 Escape c";
  const auto back = run(keys + " 3 Enter");
  EXPECT_THAT(back, testing::Contains("route=/pads/0/chop"));
  EXPECT_THAT(back, testing::Contains("status=chop mode: ON"));
  EXPECT_THAT(back, testing::Contains("markers=3:0"));
  // Read before the next runs, which use the same home: the last one places a marker again and
  // could change the saved count.
  std::ifstream config(root_ / "home" / ".config" / "Velko Zuzuzir" / "config.json");
  std::stringstream text;
  text << config.rdbuf();
  EXPECT_THAT(text.str(), testing::HasSubstr("\"chop_markers_placed_count\": 1"));

  // Without the marker key, Enter goes back to the pad and not to the chop view, so it is the
  // marker that makes the difference.
  EXPECT_THAT(run(keys + " Enter"), testing::Contains("route=/pads/0"));
  // From the chop view, C leads back to the trim view of the same file.
  const auto again = run(keys + " 3 Enter C");
  EXPECT_THAT(again, testing::Contains("route=/trim/" + tone()));
  EXPECT_THAT(again, testing::Contains("status=Trim view"));
}

TEST_F(ui_snapshot_trim, ABadPendingPadIsRefused) {
  // Uses run_tool directly, since printed_lines would count the expected refusal as a failure.
  // Pads 0 and 4 are accepted above; 10 is not.
  const auto output = ui_snapshot_test::run_tool({"--pending-pad", "10"}, {{"HOME", (root_ / "home").string()}});
  EXPECT_FALSE(output.succeeded());
  EXPECT_THAT(output.standard_error, testing::HasSubstr("bad pad"));
}

}  // namespace
