// Runs the built velko-loop-trace tool on scenarios of the loop engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// VELKO_BUILD_DIR is set by the build, so the tests run the tool from the same build tree.
const stdfs::path kTool = stdfs::path(VELKO_BUILD_DIR) / "velko-loop-trace";

// Each test writes a script of commands, feeds it to the tool and checks the printed lines. Their
// prefixes tell them apart: "=" for a result, "!" for a refusal, "->" for a command to the engine,
// "<-" for an engine event with its sample position, and "*" for a notification.
class LoopsTraceTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so a build without the tool does not
    // fail.
    if (!stdfs::exists(kTool)) GTEST_SKIP() << "velko-loop-trace is not built in " << VELKO_BUILD_DIR;
  }

  struct Run {
    std::vector<std::string> lines;
    std::string err;
  };

  Run run(const std::string& script) {
    const stdfs::path input = home_.path() / "script.txt";
    test_support::write_file(input, script);
    platform::Command command;
    command.program = "/bin/sh";
    // The shell numbers the arguments after its script from zero, so $0 is the tool and $1 the
    // input file. The quotes keep paths with spaces whole, and exec puts the tool in the shell's
    // place, so the status is the tool's own.
    command.arguments = {"-c", "exec \"$0\" < \"$1\"", kTool.string(), input.string()};
    auto output = platform::run_process(command);
    EXPECT_TRUE(output) << output.error().full_message();
    // Without a result there is nothing to read, so the test goes on with no lines. A tool that
    // ran but failed still has its output split below.
    if (!output) return {};
    EXPECT_TRUE(output->status.succeeded()) << output->standard_error;
    Run result{{}, output->standard_error};
    std::istringstream lines(output->standard_output);
    for (std::string line; std::getline(lines, line);) result.lines.push_back(line);
    return result;
  }

  static std::vector<std::string> starting(const std::vector<std::string>& lines, std::string_view prefix) {
    std::vector<std::string> kept;
    std::copy_if(lines.begin(), lines.end(), std::back_inserter(kept),
                 [&](const std::string& line) { return line.starts_with(prefix); });
    return kept;
  }

  // Gives the number of lines when nothing matches, so a caller must compare with the size before
  // it uses the index.
  static std::size_t index_of(const std::vector<std::string>& lines, std::string_view prefix) {
    const auto it = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
    return static_cast<std::size_t>(it - lines.begin());
  }

  test_support::TempHome home_;
};

TEST_F(LoopsTraceTool, QuantizesSingleHits) {
  // A sixteenth of a 22050-sample beat is 5512.5, and 12000 is nearest to two of them, 11025. The
  // nearest quarter to 87900 is 88200, the loop's length, which wraps to 0. The third hit has no
  // grid, and its shift to the left ends at 0, not at a place near the loop's end.
  const Run out = run("q 12000 88200 22050 Note1_16 50 0\nq 87900 88200 22050 Note1_4 50 0\nq 700 88200 22050 Off 50 -5\n");
  EXPECT_THAT(starting(out.lines, "="), ElementsAre("= 11025", "= 0", "= 0"));
}

TEST_F(LoopsTraceTool, SendsTheLastHitsOfACycleBeforeItsWrap) {
  // The hit at 88150 and the wrap at 88200 are both reported at 88576, so the order of the lines
  // alone shows that the hit belongs to the old cycle. Three seconds are 132300 samples at 44100,
  // which is past the first wrap but short of the second at 176400.
  const Run out = run("register 0 88200 0:0,88150:1\nwait 3\n");
  EXPECT_THAT(starting(out.lines, "<-"),
              ElementsAre("<- @0 Event slot=0 pad=0 velocity=127 chop=none",
                          "<- @88576 Event slot=0 pad=1 velocity=127 chop=none", "<- @88576 CycleStart slot=0",
                          "<- @88576 Event slot=0 pad=0 velocity=127 chop=none"));
}

TEST_F(LoopsTraceTool, RecordsAFirstTakeThenOverdubsIt) {
  const Run out = run("arm 0\nstart 0\nhit 2\nwait 1.3\nstop\nshow 0\narm 0\nrecord-key 0\nesc\n");
  const auto& l = out.lines;
  // The take lasts 1.3 seconds, and 1.3 * 44100 = 57330 samples. It is the first loop, so its
  // length becomes the master cycle before the slot is registered.
  const std::size_t master = index_of(l, "-> SetMasterCycle length=57330 rate=44100");
  const std::size_t registered = index_of(l, "-> Register slot=0 length=57330 events=1");
  const std::size_t stopped = index_of(l, "* loop_recording_stopped");
  const std::size_t shown = index_of(l, "slot 0 Playing len=57330 events=1 master");
  // This one check covers the other indexes too: a line that was not found has the index l.size(),
  // which could not come before shown.
  ASSERT_LT(shown, l.size());
  EXPECT_LT(master, registered);
  EXPECT_LT(registered, stopped);
  EXPECT_LT(stopped, shown);
  EXPECT_THAT(l[stopped], HasSubstr("\"event_count\":1"));
  EXPECT_THAT(l[stopped], HasSubstr("\"is_subdivision\":false"));
  EXPECT_EQ(l[shown + 1], "! Cannot arm slot 0 while playing");
  EXPECT_EQ(l[shown + 2], "= OverdubStarted 0");
  // Comparing up to the last line proves that nothing else was sent. Escape ends the overdub with
  // the single event still in place.
  EXPECT_THAT(std::vector<std::string>(l.begin() + static_cast<std::ptrdiff_t>(shown) + 3, l.end()),
              ElementsAre("-> ReplaceEvents slot=0 events=1", "= PlaybackResumed 0", "-> Shutdown"));
}

TEST_F(LoopsTraceTool, ASubdivisionPlaysInPhaseWithTheMaster) {
  // The master is 2 seconds, 88200 samples. The second take of 0.45 seconds is 19845 samples and
  // is rounded to 22050, a quarter of the master.
  const Run out = run("arm 0\nstart 0\nwait 2\nstop\narm 1\nstart 1\nhit 3\nwait 0.45\nstop\nwait 4\n");
  const auto& l = out.lines;
  const std::size_t registered = index_of(l, "-> Register slot=1 length=22050 events=1 phase_from=0");
  ASSERT_LT(registered, l.size());
  std::vector<std::string> master_starts;
  std::vector<std::string> starts;
  std::string previous;
  std::size_t hits = 0;
  for (std::size_t i = registered; i < l.size(); ++i) {
    // Cuts out the arrow and the position, such as "<- @88576 ". The search starts at 3 to pass
    // the space after the arrow.
    const std::string at = l[i].substr(0, l[i].find(' ', 3) + 1);
    if (l[i].find("CycleStart slot=0") != std::string::npos) master_starts.push_back(at);
    if (l[i].find("CycleStart slot=1") != std::string::npos) starts.push_back(at);
    if (l[i].find("Event slot=1 pad=3") != std::string::npos) {
      ++hits;
      // The hit sits at the start of its loop, so the line right before it must be the cycle start
      // of the same slot.
      EXPECT_THAT(previous, HasSubstr("CycleStart slot=1")) << l[i];
    }
    previous = l[i];
  }
  ASSERT_GE(starts.size(), 8u);
  EXPECT_EQ(hits, starts.size());
  std::vector<std::string> every_fourth;
  for (std::size_t i = 3; i < starts.size(); i += 4) every_fourth.push_back(starts[i]);
  // Four short cycles fill one master cycle, so the starts with the indexes 3, 7 and so on must
  // have exactly the master's positions. A missing or extra start on either side fails as well.
  EXPECT_EQ(every_fourth, master_starts);
}

TEST_F(LoopsTraceTool, LoadsAndSavesTheLoopsOfASession) {
  const stdfs::path session = home_.path() / "state.json";
  // Events are given as short arrays and as objects, and the quantize settings in both forms too.
  // Pad 12 and the loop source 12 are not accepted: the event is left out and the source is saved
  // as null.
  test_support::write_file(session, R"({"loops": [
    {"events": [[2,0,127], {"pad_index":12,"timestamp_samples":5,"velocity":127}, [5,22050,127,3,null]],
     "duration_samples": 88200, "state": "Playing", "loop_quantize_params": [{"Note1_8":null},60,-3]},
    {"events": [[1,100,127]], "duration_samples": 44100, "state": "Stopped",
     "loop_quantize_params": {"note_value": "Note1_12", "swing_percent": 50, "shift_ticks": 0}}],
    "session_loop_source": 12})");
  const Run out = run("load " + session.string() + "\nsave\n");
  std::string text;
  for (const std::string& line : out.lines) {
    // The commands to the engine are left out and the line ends put back, so that the JSON
    // fragments below match across lines with their indentation.
    if (!line.starts_with("->")) text += line + "\n";
  }
  const std::string event = R"({
          "pad_index": 5,
          "timestamp_samples": 22050,
          "velocity": 127,
          "chop_index": 3,
          "original_timestamp_samples": null
        })";
  EXPECT_THAT(text, HasSubstr(event));
  // A loop stored as playing is saved as cued.
  EXPECT_THAT(text, HasSubstr(R"("state": "Cued",
      "loop_quantize_params": {
        "note_value": "Note1_8",
        "swing_percent": 60,
        "shift_ticks": -3
      },
      "track_quantize_params": [
        null,)"));
  EXPECT_THAT(text, HasSubstr(R"("note_value": "Note1_16")"));
  EXPECT_THAT(text, HasSubstr(R"("session_loop_source": null)"));
  std::size_t empty_records = 0;
  // Moving on by one after each match keeps the search from finding the same place again. Two
  // loops were given and eight records are empty, so a saved session has ten.
  for (std::size_t at = 0; (at = text.find(R"("state": "Empty")", at)) != std::string::npos; ++at) ++empty_records;
  EXPECT_EQ(empty_records, 8u);
  EXPECT_EQ(text.find("\"pad_index\": 12"), std::string::npos);
  EXPECT_EQ(std::count(out.err.begin(), out.err.end(), '\n'), 3) << out.err;
}

TEST_F(LoopsTraceTool, UndoGoesBackTwentyStepsAtMost) {
  std::string script = "arm 0\nstart 0\nhit 2\nwait 2\nstop\n";
  for (int i = 0; i < 25; ++i) script += "extend 0\n";
  for (int i = 0; i < 21; ++i) script += "undo\n";
  script += "show 0\n";
  const Run out = run(script);
  std::vector<std::string> undos;
  bool after_extends = false;
  std::size_t extends = 0;
  for (const std::string& line : out.lines) {
    // Extends and undos give the same reply, so the first 25 are counted as extends. The flag is
    // set on the last of them, and continue keeps that line out of the undo list.
    if (line == "= true" && !after_extends && ++extends == 25) {
      after_extends = true;
      continue;
    }
    if (after_extends && (line == "= true" || line == "= false")) undos.push_back(line);
  }
  // There are 25 steps to take back, but the history keeps 20, so the 21st undo is refused.
  std::vector<std::string> expected(20, "= true");
  expected.push_back("= false");
  EXPECT_EQ(undos, expected);
  // Each extend doubles the length, and five of the 25 remain after 20 undos: 88200 * 2^5 =
  // 2822400.
  EXPECT_THAT(out.lines, ::testing::Contains("slot 0 Stopped len=2822400 events=1 master"));
}

}  // namespace
