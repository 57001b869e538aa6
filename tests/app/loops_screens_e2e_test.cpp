// The loops and scenes screens in the real program, driven in tmux: the
// sequence editor deletes a note found by wrapping through the tracks, the
// loops row halves and mutes a loop, the scene editor edits a scene and its
// onboarding flag; each result is read back from the files written at quit.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app/run_fixture.hpp"

namespace {

using namespace run_e2e;
using nlohmann::json;

class LoopsScreensE2e : public RunE2e {
 protected:
  // A folder with the kick alone: the demo kit's loop files would be
  // analysed at start-up, and the status line their analysis writes could
  // replace a status the test waits for.
  static std::string kick_kit() {
    const stdfs::path kit = demo_.parent_path() / (demo_.filename().string() + "-kick");
    stdfs::create_directories(kit);
    stdfs::copy_file(demo_ / "kick_01.wav", kit / "kick_01.wav", stdfs::copy_options::overwrite_existing);
    return kit.string();
  }
  static void TearDownTestSuite() {
    stdfs::remove_all(demo_.parent_path() / (demo_.filename().string() + "-kick"));
    RunE2e::TearDownTestSuite();
  }
  // The pads of the check list and one stopped two-second loop in slot 0.
  void start(TmuxHarness& pane) {
    const std::string kick = stdfs::absolute(demo_ / "kick_01.wav").string();
    const json loop = {{"events", json::array({json::array({0, 0, 127}), json::array({2, 22'050, 127}),
                                               json::array({2, 44'100, 127}), json::array({0, 66'150, 127})})},
                       {"duration_samples", 88'200},
                       {"state", "Stopped"}};
    write_config_file(pane, "state.json",
                      json{{"drum_pads", json::array({{{"path", kick}, {"name", "Kick"}}})},
                           {"loops", json::array({loop})},
                           {"session_loop_source", 0}}
                          .dump());
    release(pane);
    ASSERT_TRUE(wait_for_interface(pane)) << ::testing::PrintToString(pane.capture());
    ASSERT_TRUE(wait_for_folder_analysis(pane, 1)) << "the kick's start-up analysis";
    ASSERT_TRUE(pane.send_keys({"Escape"}));
  }
  // Sends the keys in order.
  static void keys(TmuxHarness& pane, const std::vector<std::string>& names) {
    for (const std::string& name : names) ASSERT_TRUE(pane.send_keys({name}));
  }
  static void expect_text(TmuxHarness& pane, std::string_view text) {
    EXPECT_TRUE(pane.wait_for_text(text, kWait)) << text << "\n" << ::testing::PrintToString(pane.capture());
  }
  static json quit_and_read(TmuxHarness& pane, const std::string& file = "state.json") {
    keys(pane, {"C-c"});
    expect_text(pane, "Are you sure you want to quit?");
    keys(pane, {"Right", "Enter"});
    EXPECT_EQ(pane.wait_for_exit(kWait), 0);
    return json::parse(read_text(config_dir(pane) / file));
  }
  static std::vector<std::pair<int, std::uint64_t>> hits(const json& loop) {
    std::vector<std::pair<int, std::uint64_t>> out;
    for (const json& e : loop["events"]) out.emplace_back(e["pad_index"], e["timestamp_samples"]);
    return out;
  }
};

TEST_F(LoopsScreensE2e, TheEditorDeletesTheNoteThatLeftWrappedTo) {
  TmuxHarness pane(when_released(program_command(kick_kit())), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  start(pane);
  keys(pane, {"Down"});
  expect_text(pane, " Loop 1 │ STOP │ ");
  keys(pane, {"Enter"});
  expect_text(pane, "╔ Loop 1 │ STOP");
  expect_text(pane, " ALL TRACKS ");
  // Down selects track 1; Left wraps past 0, 9 ... 4 to track 3's last note.
  keys(pane, {"Down", "Left", "DC"});
  expect_text(pane, "loop 1: note deleted");
  keys(pane, {"Escape", "Escape"});
  expect_text(pane, "╭ Loop 1 │ STOP");
  const json after = quit_and_read(pane);
  EXPECT_EQ(after["loops"][0]["state"], "Stopped");
  EXPECT_EQ(after["loops"][0]["duration_samples"], 88'200);
  EXPECT_EQ(hits(after["loops"][0]), (std::vector<std::pair<int, std::uint64_t>>{{0, 0}, {2, 22'050}, {0, 66'150}}));
}

TEST_F(LoopsScreensE2e, TheLoopsRowHalvesAndMutesTheSelectedLoop) {
  TmuxHarness pane(when_released(program_command(kick_kit())), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  start(pane);
  keys(pane, {"Down", "h"});
  expect_text(pane, "Cut loop in half?");
  keys(pane, {"Right", "Enter"});
  expect_text(pane, "loop 1: shortened to 0.5x");
  keys(pane, {"m"});
  expect_text(pane, "loop 1: muted");
  keys(pane, {"m"});
  expect_text(pane, "loop 1: unmuted all");
  keys(pane, {"Left"});
  expect_text(pane, " Loop 0 │ EMPTY │");
  const json after = quit_and_read(pane);
  EXPECT_EQ(after["loops"][0]["duration_samples"], 44'100);
  EXPECT_EQ(hits(after["loops"][0]), (std::vector<std::pair<int, std::uint64_t>>{{0, 0}, {2, 22'050}}));
  EXPECT_EQ(after["loops"][0].value("muted", false), false);
}

TEST_F(LoopsScreensE2e, TheSceneEditorSetsLoopsRepeatsAndWhatFollows) {
  TmuxHarness pane(when_released(program_command(kick_kit())), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  start(pane);
  keys(pane, {"Up", "Enter"});
  expect_text(pane, " [ ] 1 Loop 1 (STOP)");
  expect_text(pane, "[SPACE] toggle  [1-0] quick toggle  [←/→] switch scene  [ESC] back");
  keys(pane, {"Space"});
  expect_text(pane, " [X] 1 Loop 1 (STOP)");
  expect_text(pane, "loop 1: added from scene");
  keys(pane, {"Up", "Enter"});
  expect_text(pane, " After:   Stop (silence)");
  keys(pane, {"Up", "Right", "Right", "Right"});
  expect_text(pane, " Repeats: 4x");
  keys(pane, {"Escape"});
  EXPECT_TRUE(pane.wait_for([](const TmuxHarness::Screen& s) { return !screen_contains(s, "Repeats:"); }, kWait));
  const json after = quit_and_read(pane);
  EXPECT_EQ(after["scenes"][0],
            json::parse(R"({"loop_mask":[true,false,false,false,false,false,false,false,false,false],"name":null,)"
                        R"("repeats":4,"after_behavior":"Stop"})"));
  const json config = json::parse(read_text(config_dir(pane) / "config.json"));
  EXPECT_EQ(config["onboarding"]["scene1_has_loops"], true);
}

}  // namespace
