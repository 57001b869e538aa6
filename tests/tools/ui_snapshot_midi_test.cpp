// The MIDI tab through the built velko-ui-snapshot: MIDI messages among the
// keys ("midi:HEX,..."), the monitor's rows, the learn flow to a saved
// mapping, and the dispatch and transport of mapped controls, each run on a
// home folder of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/temp_home.hpp"
#include "tools/ui_snapshot_runner.hpp"

namespace {

namespace stdfs = std::filesystem;
// Feeds raw MIDI bytes to the snapshot tool as if they were key presses and checks the printed
// screen, the printed state and the saved config.json. Runs within one test share the home folder,
// so what one run saves, or write_config puts there, is what the next run loads. The order of the
// runs therefore matters: the learn test first creates a mapping and later runs expect to find it.
const std::filesystem::path& kTool = ui_snapshot_test::tool();

class ui_snapshot_midi : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!stdfs::exists(kTool)) GTEST_SKIP() << "velko-ui-snapshot is not built in " << VELKO_BUILD_DIR;
    home_ = stdfs::temp_directory_path() / ("velko-snapshot-midi-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier process with the same id may have left, so that no old config.json is
    // loaded.
    stdfs::remove_all(home_);
    stdfs::create_directories(config_dir());
  }
  void TearDown() override { stdfs::remove_all(home_); }

  stdfs::path config_dir() const { return home_ / ".config" / "Velko Zuzuzir"; }

  std::vector<std::string> run(std::vector<std::string> arguments) {
    // The XDG variables are blanked so that values inherited from the user's shell cannot lead the
    // tool away from config_dir().
    return ui_snapshot_test::printed_lines(
        std::move(arguments), {{"HOME", home_.string()}, {"XDG_CONFIG_HOME", ""}, {"XDG_CACHE_HOME", ""}});
  }

  static bool has_line(const std::vector<std::string>& rows, const std::string& line) {
    return std::ranges::find(rows, line) != rows.end();
  }

  // Columns counted from 1, as a terminal shows them; "" past the end.
  static std::string from_column(const std::string& row, std::size_t column) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped with it. For a row
    // starting with "│", column 2 is byte 3. Each code point counts as one cell, so double-width
    // characters would shift the result.
    std::size_t cells = 1;
    std::size_t byte = 0;
    while (byte < row.size() && cells < column) {
      ++byte;
      while (byte < row.size() && (static_cast<unsigned char>(row[byte]) & 0xC0) == 0x80) ++byte;
      ++cells;
    }
    return row.substr(byte);
  }

  void write_config(const nlohmann::json& midi) {
    // Replaces the whole file, so each call must repeat the settings it wants kept. The temporary
    // stream closes at the end of the statement, before a run can read the file.
    std::ofstream(config_dir() / "config.json") << nlohmann::json{{"midi", midi}}.dump();
  }

  stdfs::path home_;
};

// Channel and pad count from 0 in the file and from 1 on screen: this is note 36 on channel 10,
// assigned to Pad 1.
const nlohmann::json kPadMapping =
    nlohmann::json::parse(R"([[{"channel":9,"message_type":"NoteOn","number":36},{"Pad":0}]])");

TEST_F(ui_snapshot_midi, TheMonitorListsEachMessageWithItsChannelLightsAndRate) {
  // In 99,24,64 the status 0x99 is a Note On on channel index 9, 0x24 is note 36 and 0x64 is
  // velocity 100. The bend e0,00,40 is 0x40 << 7 = 8192, the centre, hence the 0 in its row.
  const auto rows = run({"--flag", "midi", "--size", "100x30", "--keys", "o Right midi:99,24,64 midi:b0,4a,7f midi:e0,00,40 midi:f8"});
  ASSERT_EQ(rows.size(), 30u);
  EXPECT_EQ(from_column(rows[5], 2).rfind("0.000    snapshot-in       10  Note On   C2 v:100", 0), 0u) << rows[5];
  EXPECT_EQ(from_column(rows[6], 2).rfind("0.001    snapshot-in       1   CC        74 (Cutoff) v:127", 0), 0u) << rows[6];
  EXPECT_EQ(from_column(rows[7], 2).rfind("0.002    snapshot-in       1   Pitch     0", 0), 0u) << rows[7];
  EXPECT_EQ(from_column(rows[8], 2).find_first_not_of(" │"), std::string::npos) << "the clock is not listed: " << rows[8];
  EXPECT_EQ(from_column(rows[3], 2).rfind("Ch1● Ch10● ", 0), 0u) << rows[3];
  // The rate counts the unlisted clock too, and Last keeps the note although three messages follow
  // it. The text is 24 ASCII characters, so it starts at column 74 to end at column 97.
  const std::string right = "4 msg/s   Last: C2 v:100";
  EXPECT_EQ(from_column(rows[3], 97 - right.size() + 1).rfind(right, 0), 0u) << rows[3];

  const auto all = run({"--flag", "midi", "--size", "100x30", "--keys",
                        "o Right midi:99,24,64 midi:b0,4a,7f midi:e0,00,40 midi:f8 f f f"});
  ASSERT_EQ(all.size(), 30u);
  EXPECT_EQ(from_column(all[8], 2).rfind("0.003    snapshot-in       ──  Clock", 0), 0u) << all[8];
}

TEST_F(ui_snapshot_midi, AMovedControlIsLearnedSavedAndListed) {
  const auto state = run({"--flag", "midi", "--state", "--keys", "o midi:99,24,64 Down Enter Enter Enter"});
  EXPECT_TRUE(has_line(state, "status=Note 36 ch 10 → Pad 1"));
  EXPECT_TRUE(has_line(state, "learn=Listening 0"));
  EXPECT_TRUE(std::ranges::any_of(state, [](const std::string& line) { return line.starts_with("event midi_mapping_created"); }));
  std::ifstream file(config_dir() / "config.json");
  const nlohmann::json config = nlohmann::json::parse(file);
  // The tool writes the same shape that the dispatch test seeds with write_config.
  EXPECT_EQ(config["midi"]["mappings"], kPadMapping);

  // No message is sent here, so the row can come only from the file saved above.
  const auto listed = run({"--flag", "midi", "--size", "100x30", "--keys", "o"});
  ASSERT_EQ(listed.size(), 30u);
  EXPECT_EQ(from_column(listed[5], 2).rfind(" Pad 1  Note 36 ch 10", 0), 0u) << listed[5];
  EXPECT_EQ(from_column(listed[5], 32).rfind("│", 0), 0u) << listed[5];
  EXPECT_EQ(from_column(listed[14], 36).rfind("Move a knob, fader, or press a pad...", 0), 0u) << listed[14];

  const auto box = run({"--flag", "midi", "--size", "100x30", "--keys", "o midi:99,24,64"});
  const auto shows = [&](std::string_view text) {
    return std::ranges::any_of(box, [&](const std::string& row) { return row.find(text) != std::string::npos; });
  };
  EXPECT_TRUE(shows(" MIDI LEARN "));
  EXPECT_TRUE(shows(" is assigned to"));
  EXPECT_TRUE(shows(" Pad 1"));
}

TEST_F(ui_snapshot_midi, MappedControlsDispatchOnlyWhereGlobalKeysWork) {
  write_config({{"mappings", kPadMapping}});
  const auto empty_pad = run({"--state", "--keys", "midi:99,24,64"});
  EXPECT_TRUE(has_line(empty_pad, "route=/source-selection"));
  EXPECT_TRUE(has_line(empty_pad, "status=Select source for channel 1"));
  // A Note On with velocity 0 is MIDI's other form of Note Off, so it must not trigger the pad.
  EXPECT_TRUE(has_line(run({"--state", "--keys", "midi:99,24,00"}), "route=/pads/0"));
  // C-c opens the confirm screen first; the mapped note must then leave the route alone.
  EXPECT_TRUE(has_line(run({"--state", "--keys", "C-c midi:99,24,64"}), "route=/confirm"));

  const std::string started = R"(event midi_transport_received {"command":"start"})";
  // Transport is off unless the config enables it; the same byte with the setting on follows,
  // which shows that the message is otherwise recognised.
  EXPECT_FALSE(has_line(run({"--state", "--keys", "midi:fb"}), started));
  write_config({{"mappings", kPadMapping}, {"transport_enabled", true}});
  EXPECT_TRUE(has_line(run({"--state", "--keys", "midi:fb"}), started));
  EXPECT_FALSE(has_line(run({"--state", "--keys", "C-c midi:fb"}), started));
}

}  // namespace
