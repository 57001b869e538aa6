// velko-ui-snapshot on the PERFORM tab, each run on a temporary HOME whose
// config.json the tool reads at start and its keys save: the flag override,
// editing a binding, the scrolled preset list, custom presets, profiles, the
// bank and quantize keys across runs, and the perform fixture with its
// delays at two output rates.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/folders.hpp"
#include "support/temp_home.hpp"
#include "tools/ui_snapshot_runner.hpp"

namespace {

// Drives the PERFORM tab by key strings and checks three results: the drawn rows, the printed
// event lines and the perform_fx part of config.json. Tests that check persistence run the tool
// more than once on the same temporary home, so a later run shows what an earlier one saved.
// events_named filters the state output by event, saved reads the file back, and shows and where
// search the drawn screen.
const std::filesystem::path& kTool = ui_snapshot_test::tool();

using ::testing::Contains;
using ::testing::HasSubstr;

class UiSnapshotPerform : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kTool)) GTEST_SKIP() << "velko-ui-snapshot is not built in " << VELKO_BUILD_DIR;
  }

  // The tool's output lines; `flags` is the value of VELKO_FEATURE_FLAGS.
  std::vector<std::string> run(std::vector<std::string> arguments, std::string flags = "perform-fx") {
    return ui_snapshot_test::printed_lines(std::move(arguments), {{"VELKO_FEATURE_FLAGS", std::move(flags)}});
  }

  nlohmann::json saved() {
    const std::optional<std::string> text = test_support::read_file(*platform::config_dir() / "config.json");
    // Yields JSON null when the file or the key is missing. The conditional returns by value, so
    // the section is copied out before the parsed document is destroyed.
    return text ? nlohmann::json::parse(*text)["perform_fx"] : nlohmann::json();
  }

  static bool shows(const std::vector<std::string>& rows, std::string_view text) {
    for (const std::string& row : rows) {
      if (row.find(text) != std::string::npos) return true;
    }
    return false;
  }

  // The row and column (in code points) where `text` starts.
  static std::optional<std::pair<std::size_t, std::size_t>> where(const std::vector<std::string>& rows,
                                                                  std::string_view text) {
    for (std::size_t y = 0; y < rows.size(); ++y) {
      const std::size_t at = rows[y].find(text);
      if (at == std::string::npos) continue;
      std::size_t column = 0;
      // UTF-8 continuation bytes add 0, so a byte offset becomes a count of characters. With "││a"
      // the letter is found at byte 6 and reported at column 2. Only the first match from the top
      // is returned.
      for (std::size_t i = 0; i < at; ++i) column += (static_cast<unsigned char>(rows[y][i]) & 0xC0) != 0x80;
      return std::pair{y, column};
    }
    return std::nullopt;
  }

  test_support::TempHome home;  // the tool inherits this HOME
};

std::vector<std::string> events_named(const std::vector<std::string>& lines, std::string_view name) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    // The space after the name keeps a longer event name with the same beginning from matching;
    // the second test accepts an event printed without data.
    if (line.starts_with("event " + std::string(name) + " ") || line == "event " + std::string(name)) out.push_back(line);
  }
  return out;
}

TEST_F(UiSnapshotPerform, TheFlagOverrideDecidesTheTabs) {
  EXPECT_TRUE(run({"--size", "100x24"})[0].starts_with(" CREATE | PERFORM [TAB]"));
  EXPECT_TRUE(run({"--size", "100x24"}, "all")[0].starts_with(" CREATE | PERFORM | MIDI [TAB]"));
  // Without the flag F2 must not open the tab by another way, so the key is sent as well.
  const auto none = run({"--size", "100x24", "--keys", "F2"}, "");
  EXPECT_EQ(none[0].find("PERFORM"), std::string::npos);
  EXPECT_FALSE(shows(none, " Bindings "));
  // --flag still wins over the variable.
  EXPECT_TRUE(run({"--size", "100x24", "--flag", "midi"}, "perform-fx")[0].starts_with(" CREATE | MIDI [TAB]"));
}

TEST_F(UiSnapshotPerform, AnEmptyPerformTab) {
  const auto rows = run({"--size", "100x30", "--keys", "F2"});
  for (const std::string_view text :
       {" Bindings ", " Active FX ", "No bindings configured", "Bank A", "Quantize: Off", "No active effects"}) {
    EXPECT_TRUE(shows(rows, text)) << text;
  }
}

TEST_F(UiSnapshotPerform, EditingABindingSavesItAndTheGridShowsIt) {
  // F2 opens the tab, e starts editing, x picks the key to bind, two Downs move from the first
  // preset to the third, and Enter saves and returns to the pads.
  const auto lines = run({"--state", "--keys", "F2 e x Down Down Enter"});
  EXPECT_THAT(lines, Contains("route=/pads/0"));
  EXPECT_THAT(lines, Contains("event edit_bindings_opened"));
  const auto edited = events_named(lines, "perform_binding_edited");
  ASSERT_EQ(edited.size(), 1u);
  for (const std::string_view part : {R"("key":"x")", R"("preset_id":"filter_sweep_up")", R"("division":"1/4")",
                                      R"("engagement":"Hold")", R"("bank":"A")", R"("profile_id":"default")"}) {
    EXPECT_THAT(edited[0], HasSubstr(std::string(part)));
  }
  const nlohmann::json fx = saved();
  EXPECT_EQ(fx["active_profile_id"], "default");
  ASSERT_EQ(fx["profiles"].size(), 1u);
  const nlohmann::json& bank = fx["profiles"][0]["bank_a"];
  ASSERT_EQ(bank.size(), 1u);
  EXPECT_EQ(bank[0]["preset_id"], "filter_sweep_up");
  // The file spells the division differently from the event, which prints 1/4 for the same value.
  EXPECT_EQ(bank[0]["division"], "Div1_4");
  EXPECT_EQ(bank[0]["attack_ms"], 100);
  EXPECT_EQ(bank[0]["release_ms"], 150);
  // An override that was not set is left out of the file rather than written as null.
  EXPECT_FALSE(bank[0].contains("wet_override"));

  // A new process draws the grid, so the binding must have been loaded from disk.
  const auto rows = run({"--size", "100x24", "--keys", "F2"});
  const auto key = where(rows, "│[X]      H│");
  // The cell is ten columns wide inside its borders: nine characters of the name and the ellipsis
  // fill it. The name must stand directly below its key, one row down at the same column.
  const auto name = where(rows, "│Filter Sw…│");
  ASSERT_TRUE(key && name);
  EXPECT_EQ(name->first, key->first + 1);
  EXPECT_EQ(name->second, key->second);
}

TEST_F(UiSnapshotPerform, ThePresetListKeepsTheSelectionInView) {
  const auto first = run({"--size", "100x30", "--keys", "F2 e x"});
  EXPECT_TRUE(shows(first, " Edit Binding: [X] "));
  EXPECT_TRUE(shows(first, "▶ Lofi Repeat"));
  // Up from the first preset wraps to the last one, which the list can show only by scrolling.
  const auto last = run({"--size", "100x30", "--keys", "F2 e x Up"});
  EXPECT_TRUE(shows(last, "▶ Soft Duck  (Utility)"));
}

TEST_F(UiSnapshotPerform, SavedCustomPresetsStayAfterCancelling) {
  // Five Downs reach the stutter preset, and each s saves a numbered copy at once. Escape then
  // drops only the binding being edited, so both copies stay while bank_a remains empty.
  const auto lines = run({"--state", "--keys", "F2 e x Down Down Down Down Down s s Escape"});
  const auto presets = events_named(lines, "custom_preset_saved");
  ASSERT_EQ(presets.size(), 2u);
  EXPECT_THAT(presets[0], HasSubstr(R"("Stutter #1")"));
  EXPECT_THAT(presets[1], HasSubstr(R"("Stutter #2")"));
  for (const std::string& line : presets) EXPECT_THAT(line, HasSubstr(R"("base_preset_id":"stutter")"));
  EXPECT_EQ(events_named(lines, "edit_bindings_cancelled").size(), 1u);
  const nlohmann::json profile = saved()["profiles"][0];
  ASSERT_EQ(profile["custom_presets"].size(), 2u);
  EXPECT_EQ(profile["custom_presets"][0]["id"], "custom_stutter_1");
  EXPECT_EQ(profile["custom_presets"][1]["id"], "custom_stutter_2");
  EXPECT_TRUE(profile["bank_a"].empty());
}

TEST_F(UiSnapshotPerform, ProfilesAreCreatedDeletedAndSwitched) {
  // The two n presses create profile_1 and profile_2 and leave the second selected. Up moves to
  // profile_1, d deletes it, and Enter switches to the profile then selected, profile_2.
  const auto lines = run({"--state", "--keys", "F2 p n n Up d Enter"});
  const auto created = events_named(lines, "perform_profile_created");
  ASSERT_EQ(created.size(), 2u);
  EXPECT_THAT(created[0], HasSubstr(R"("profile_id":"profile_1","profile_name":"Profile 1")"));
  EXPECT_THAT(created[1], HasSubstr(R"("profile_id":"profile_2")"));
  const auto deleted = events_named(lines, "perform_profile_deleted");
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_THAT(deleted[0], HasSubstr(R"("profile_id":"profile_1")"));
  const auto switched = events_named(lines, "perform_profile_switched");
  ASSERT_EQ(switched.size(), 1u);
  EXPECT_THAT(switched[0], HasSubstr(R"("profile_id":"profile_2")"));
  const nlohmann::json fx = saved();
  ASSERT_EQ(fx["profiles"].size(), 2u);
  EXPECT_EQ(fx["profiles"][0]["id"], "default");
  EXPECT_EQ(fx["profiles"][1]["id"], "profile_2");
  EXPECT_EQ(fx["active_profile_id"], "profile_2");
  // The counter equals the last number given out, and deleting profile_1 does not lower it.
  EXPECT_EQ(fx["next_profile_id"], 2);
}

TEST_F(UiSnapshotPerform, TheBankIsSavedAndTheQuantizeModeIsNot) {
  // b moves from bank A to B; the two q presses step from Off to Next Grid and then Next Bar. The
  // run after this one finds the bank kept and the mode back at Off.
  const auto lines = run({"--state", "--keys", "F2 b q q"});
  EXPECT_THAT(lines, Contains(R"(event bank_toggled {"bank":"B"})"));
  EXPECT_THAT(lines, Contains(R"(event perform_quantize_toggled {"mode":"Next Grid"})"));
  EXPECT_THAT(lines, Contains(R"(event perform_quantize_toggled {"mode":"Next Bar"})"));
  const auto rows = run({"--size", "100x24", "--keys", "F2"});
  EXPECT_TRUE(shows(rows, "Bank B"));
  EXPECT_TRUE(shows(rows, "Quantize: Off"));
}

TEST_F(UiSnapshotPerform, ThePerformFixtureAtTwoOutputRates) {
  const auto rows = run({"--fixture", "perform", "--size", "120x30", "--keys", "F2"});
  const auto first = where(rows, "[A]");
  ASSERT_TRUE(first);
  const std::string& row = rows[first->first];
  const std::size_t a1 = row.find("[A]");
  const std::size_t a2 = row.find("[A]", a1 + 1);
  const std::size_t b = row.find("[B]");
  // npos is the largest size_t, so a missing [B] would satisfy a2 < b; both later positions are
  // therefore compared with npos as well.
  EXPECT_TRUE(a1 < a2 && a2 != std::string::npos && a2 < b && b != std::string::npos) << row;
  EXPECT_TRUE(shows(rows, "⏳ Queued: Stutter @ +500ms"));
  EXPECT_TRUE(shows(rows, "● Dub Echo (50%)"));
  EXPECT_TRUE(shows(rows, "× Soft Duck (1%)"));
  const auto at48 = run({"--fixture", "perform", "--size", "120x30", "--keys", "F2", "--output-rate", "48000"});
  // The queued delay is a fixed number of frames: 500 ms at 44100 Hz is 22050 frames, and 22050 /
  // 48000 is 459.375 ms, shown as 459.
  EXPECT_TRUE(shows(at48, "⏳ Queued: Stutter @ +459ms"));
}

}  // namespace
