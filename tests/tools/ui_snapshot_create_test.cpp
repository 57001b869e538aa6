// Runs the built velko-ui-snapshot on the CREATE screen's pictures: the
// browser with a decoded selection and the trim view, over folders of
// short WAVs written here.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/wav/pcm16.hpp"
#include "tools/ui_snapshot_runner.hpp"

namespace {

// Runs the snapshot tool on small WAV folders and checks the text screen it prints, row by row.
// The fixture writes the folders before each test and removes them afterwards; run picks the
// output stream that matters and splits it into lines, and browser_rows cuts the file list out of
// the full screen. The expected durations on screen follow from the length of the WAVs written in
// SetUp, so the two must change together.
const std::filesystem::path& kTool = ui_snapshot_test::tool();

class ui_snapshot_create_fixtures : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kTool)) GTEST_SKIP() << "velko-ui-snapshot is not built in " << VELKO_BUILD_DIR;
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    root_ = std::filesystem::temp_directory_path() / ("velko-snapshot-create-" + std::to_string(::getpid()) + "-" +
                                                      testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(root_ / "kit");
    std::filesystem::create_directories(root_ / "empty");
    for (const char* name : {"clap_01.wav", "kick_01.wav", "snare_01.wav"}) {
      // Interleaved stereo: 44100 floats are 22050 frames, which at 44100 Hz last the 0.50 s that
      // the browser and trim tests look for.
      const std::vector<float> samples(2 * 22050, 0.4f);
      ASSERT_TRUE(audio::wav::write_pcm16(root_ / "kit" / name, samples, 2, 44100));
    }
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  // The expected outcome, not the actual one, selects the stream: standard output for a success,
  // standard error for a failure.
  static std::vector<std::string> run(std::vector<std::string> arguments, bool expect_success = true) {
    const platform::ProcessOutput output = ui_snapshot_test::run_tool(std::move(arguments));
    EXPECT_EQ(output.succeeded(), expect_success) << output.standard_error;
    return ui_snapshot_test::lines_of(expect_success ? output.standard_output : output.standard_error);
  }
  static bool any_row_has(const std::vector<std::string>& rows, std::string_view text) {
    for (const std::string& row : rows) {
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  }
  // The list rows of the browser box: from below its title to the hint row.
  static std::vector<std::string> browser_rows(const std::vector<std::string>& rows) {
    std::vector<std::string> list;
    bool inside = false;
    for (const std::string& row : rows) {
      if (row.starts_with("╭ Browser ")) {
        inside = true;
        continue;
      }
      if (!inside) continue;
      if (row.find("[SHIFT+A]") != std::string::npos || row.starts_with("╰")) break;
      // An empty row is two borders around 98 spaces, so this filter fits only snapshots 100
      // columns wide, as both callers request.
      if (row != "│" + std::string(98, ' ') + "│") list.push_back(row);
    }
    return list;
  }

  std::filesystem::path root_;
};

TEST_F(ui_snapshot_create_fixtures, BrowseSelectsAndDecodesTheFirstAudioFile) {
  const auto rows = run({"--fixture", "browse", "--folder", (root_ / "kit").string(), "--size", "100x30"});
  ASSERT_EQ(rows.size(), 30u);
  const auto list = browser_rows(rows);
  // The parent folder's row and the three WAVs.
  ASSERT_EQ(list.size(), 4u);
  for (const std::string& row : list) {
    EXPECT_TRUE(row.starts_with("│[ ..] ") || row.starts_with("│[KICK] ") || row.starts_with("│[SNRE] ") ||
                row.starts_with("│[1SHT] "))
        << row;
  }
  // No key was sent, so the edit hint on this row shows that the selection starts on the first
  // audio file and not on the parent row above it.
  EXPECT_TRUE(list[1].starts_with("│[1SHT] clap_01.wav [t] trim & edit ")) << list[1];
  EXPECT_TRUE(any_row_has(rows, "│Format: 44100 Hz / 2 ch / 0.50s"));
  EXPECT_TRUE(any_row_has(rows, "│Path: " + (root_ / "kit" / "clap_01.wav").string()));
  EXPECT_TRUE(any_row_has(rows, "[SHIFT+A] flatten"));
}

TEST_F(ui_snapshot_create_fixtures, BrowseOnAnEmptyFolder) {
  const auto rows = run({"--fixture", "browse", "--folder", (root_ / "empty").string(), "--size", "100x30"});
  const auto list = browser_rows(rows);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].starts_with("│[ ..] (parent directory) "));
  // With no audio file to select, the selection rests on the parent row, and the details describe
  // that.
  EXPECT_TRUE(any_row_has(rows, "│Name: .. "));
  EXPECT_TRUE(any_row_has(rows, "│Type: dir "));
  EXPECT_TRUE(any_row_has(rows, "Select a sample to see waveform + playback progress."));
}

TEST_F(ui_snapshot_create_fixtures, TrimOpensTheDecodedFile) {
  const auto rows = run({"--fixture", "trim", "--file", (root_ / "kit" / "kick_01.wav").string(), "--size", "100x20"});
  ASSERT_EQ(rows.size(), 20u);
  EXPECT_TRUE(rows[2].starts_with("│TRIM: kick_01.wav "));
  EXPECT_TRUE(rows[3].starts_with("│00:00.00 / 00:00.50  STOP  ONE  100% zoom "));
  EXPECT_TRUE(any_row_has(rows, "[←/→] move  [-/+] zoom  [SPACE] play"));
  // The snapshot has to wait for the decoder: the progress text must be gone and waveform blocks
  // drawn.
  EXPECT_FALSE(any_row_has(rows, "Decoding"));
  EXPECT_TRUE(any_row_has(rows, "█"));
}

TEST_F(ui_snapshot_create_fixtures, TrimNeedsAReadableFile) {
  // Here the option itself is absent; the next case names a file that does not exist, so the
  // failure comes from opening it.
  EXPECT_TRUE(any_row_has(run({"--fixture", "trim"}, false), "--fixture trim needs --file"));
  EXPECT_TRUE(any_row_has(run({"--fixture", "trim", "--file", (root_ / "kit" / "none.wav").string()}, false),
                          "Error: "));
}

}  // namespace
