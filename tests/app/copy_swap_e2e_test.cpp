// The copy and swap pickers in the real program, driven in tmux: the swap
// picker's rows and keys, a swap read back from the session written at
// quit (pads, gains, a duck source, loop hits), a loop copied into an empty
// slot, and a scene copied into an empty scene with the picker's colours.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "app/run_fixture.hpp"

namespace {

using namespace run_e2e;
using nlohmann::json;

class copy_swap_E2e : public RunE2e {
 protected:
  // A folder with the two sounds the session's pads use, so that the
  // start-up analysis is short and its status lines come before the keys.
  static std::string kit() {
    const stdfs::path kit = demo_.parent_path() / (demo_.filename().string() + "-copy-swap");
    stdfs::create_directories(kit);
    for (const char* name : {"kick_01.wav", "loop_120bpm.wav"}) {
      stdfs::copy_file(demo_ / name, kit / name, stdfs::copy_options::overwrite_existing);
    }
    return kit.string();
  }
  static void TearDownTestSuite() {
    stdfs::remove_all(demo_.parent_path() / (demo_.filename().string() + "-copy-swap"));
    RunE2e::TearDownTestSuite();
  }

  // Kick on pad 1, Loop on pad 3, channel 4 named "Bass", channel 1 at half
  // gain, channel 6 ducked by channel 1; loop 1 alternates pads 1 and 3,
  // loop 3 plays pad 3; scene 1 "Intro" holds loop 1.
  void start(TmuxHarness& pane) {
    const std::string folder = kit();
    const std::string kick = (stdfs::path(folder) / "kick_01.wav").string();
    const std::string loop = (stdfs::path(folder) / "loop_120bpm.wav").string();
    json mask = json::array();
    for (int slot = 0; slot < 10; ++slot) mask.push_back(slot == 0);
    const json session = {
        {"drum_pads",
         {{{"path", kick}, {"name", "Kick"}}, {{"path", nullptr}, {"name", nullptr}}, {{"path", loop}, {"name", "Loop"}}}},
        {"channel_gains", {0.5}},
        {"channel_duck_sources", {nullptr, nullptr, nullptr, nullptr, nullptr, 0}},
        {"channel_names", {nullptr, nullptr, nullptr, "Bass"}},
        {"loops",
         {{{"events", {{0, 0, 127}, {2, 22'050, 127}, {2, 44'100, 127}, {0, 66'150, 127}}},
           {"duration_samples", 88'200},
           {"state", "Stopped"}},
          {{"events", json::array()}, {"duration_samples", 0}, {"state", "Empty"}},
          {{"events", {{2, 0, 127}}}, {"duration_samples", 44'100}, {"state", "Stopped"}}}},
        {"session_loop_source", 0},
        {"scenes", {{{"loop_mask", mask}, {"name", "Intro"}, {"repeats", 2}, {"after_behavior", "Stop"}}}},
    };
    write_config_file(pane, "config.json", R"({"onboarding":{"dismissed":true}})");
    write_config_file(pane, "state.json", session.dump());
    release(pane);
    ASSERT_TRUE(wait_for_interface(pane)) << ::testing::PrintToString(pane.capture());
    ASSERT_TRUE(wait_for_folder_analysis(pane, 2)) << "the start-up analysis of the two sounds";
    keys(pane, {"Escape"});
  }
  // `w` on the pads row until the swap picker shows: a key that follows
  // Escape at once reads as Alt with it, and one that arrives while the logo
  // intro plays only ends the intro. A second `w` in the picker does nothing.
  static TmuxHarness::Screen open_swap_picker(TmuxHarness& pane) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      keys(pane, {"w"});
      if (auto screen = pane.wait_for_text(" Swap Channel 1 With ", 2s)) return *screen;
    }
    ADD_FAILURE() << "no swap picker\n" << ::testing::PrintToString(pane.capture());
    return {};
  }
  static TmuxHarness::Screen expect_text(TmuxHarness& pane, std::string_view text,
                                         TmuxHarness::CaptureOptions options = {}) {
    const auto screen = pane.wait_for_text(text, kWait, options);
    EXPECT_TRUE(screen) << text << "\n" << ::testing::PrintToString(pane.capture());
    return screen.value_or(TmuxHarness::Screen{});
  }
  static void keys(TmuxHarness& pane, const std::vector<std::string>& names) {
    for (const std::string& name : names) ASSERT_TRUE(pane.send_keys({name}));
  }
  static json quit_and_read(TmuxHarness& pane) {
    keys(pane, {"C-c"});
    expect_text(pane, "Are you sure you want to quit?");
    keys(pane, {"Right", "Enter"});
    EXPECT_EQ(pane.wait_for_exit(kWait), 0);
    return json::parse(read_text(config_dir(pane) / "state.json"));
  }
  static std::vector<std::pair<int, std::uint64_t>> hits(const json& loop) {
    std::vector<std::pair<int, std::uint64_t>> out;
    for (const json& e : loop["events"]) out.emplace_back(e["pad_index"], e["timestamp_samples"]);
    return out;
  }
  // The row of `screen` holding `text`, or "".
  static std::string row_with(const TmuxHarness::Screen& screen, std::string_view text) {
    for (const std::string& row : screen) {
      if (row.find(text) != std::string::npos) return row;
    }
    return "";
  }
};

TEST_F(copy_swap_E2e, the_swap_picker_lists_the_other_channels_and_closes_on_escape) {
  TmuxHarness pane(when_released(program_command(kit())), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  start(pane);
  const TmuxHarness::Screen screen = open_swap_picker(pane);
  for (const char* row : {" [2] (empty)", " [3] Loop", " [4] Bass", " [5] (empty)", " [0] (empty)"}) {
    EXPECT_NE(row_with(screen, row), "") << row;
  }
  EXPECT_EQ(row_with(screen, "║ [1] "), "") << "no row for the source";
  EXPECT_NE(row_with(screen, "[↑/↓] select  [ENTER] swap  [0-9] direct"), "");
  const TmuxHarness::Screen coloured = pane.capture({.escapes = true});
  EXPECT_NE(row_with(coloured, "48;2;0;60;55").find("[2]"), std::string::npos) << "the first row is highlighted";

  keys(pane, {"1"});
  expect_text(pane, " Swap Channel 1 With ");
  keys(pane, {"Down", "Escape"});
  EXPECT_TRUE(pane.wait_for([](const TmuxHarness::Screen& s) { return !screen_contains(s, "Swap Channel"); }, kWait));
}

TEST_F(copy_swap_E2e, a_swap_moves_pads_mixer_and_loop_hits_into_the_saved_session) {
  TmuxHarness pane(when_released(program_command(kit())), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  start(pane);
  open_swap_picker(pane);
  keys(pane, {"3"});
  expect_text(pane, "Swapped channel 1 ↔ 3");
  const json after = quit_and_read(pane);
  EXPECT_EQ(after["drum_pads"][0]["name"], "Loop");
  EXPECT_EQ(after["drum_pads"][2]["name"], "Kick");
  EXPECT_EQ(after["channel_gains"][0], 1.0);
  EXPECT_EQ(after["channel_gains"][1], 1.0);
  EXPECT_EQ(after["channel_gains"][2], 0.5);
  EXPECT_EQ(after["channel_duck_sources"][5], 2);
  EXPECT_EQ(hits(after["loops"][0]), (std::vector<std::pair<int, std::uint64_t>>{
                                         {2, 0}, {0, 22'050}, {0, 44'100}, {2, 66'150}}));
  EXPECT_EQ(hits(after["loops"][2]), (std::vector<std::pair<int, std::uint64_t>>{{0, 0}}));
}

TEST_F(copy_swap_E2e, a_loop_is_copied_into_the_empty_slot_that_its_digit_names) {
  TmuxHarness pane(when_released(program_command(kit())), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  start(pane);
  keys(pane, {"Down", "c"});
  const TmuxHarness::Screen screen = expect_text(pane, " Copy Loop 1 To ");
  for (const char* row : {" [2] (empty)", " [4] (empty)", " [0] (empty)"}) EXPECT_NE(row_with(screen, row), "") << row;
  EXPECT_EQ(row_with(screen, "║ [3] "), "") << "slot 3 holds a loop";
  keys(pane, {"3"});
  expect_text(pane, " Copy Loop 1 To ");
  keys(pane, {"5"});
  expect_text(pane, "Copied loop 1 → 5");
  expect_text(pane, " Loop 5 │ STOP │");
  const json after = quit_and_read(pane);
  EXPECT_EQ(after["loops"][4]["state"], "Stopped");
  EXPECT_EQ(after["loops"][4]["duration_samples"], 88'200);
  EXPECT_EQ(after["loops"][4]["events"], after["loops"][0]["events"]);
  EXPECT_EQ(hits(after["loops"][0]), (std::vector<std::pair<int, std::uint64_t>>{
                                         {0, 0}, {2, 22'050}, {2, 44'100}, {0, 66'150}}));
}

TEST_F(copy_swap_E2e, a_scene_is_copied_with_its_palette_colours_and_an_empty_scene_opens_nothing) {
  TmuxHarness pane(when_released(program_command(kit())), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  start(pane);
  keys(pane, {"Up", "c"});
  expect_text(pane, " Copy Scene 1 To ");
  const TmuxHarness::Screen coloured = pane.capture({.escapes = true});
  EXPECT_NE(row_with(coloured, "Copy Scene 1 To").find("38;2;148;103;189"), std::string::npos);
  // Scene 2's row is selected: its highlight covers the square's colour.
  EXPECT_NE(row_with(coloured, "[2]").find("48;2;0;60;55"), std::string::npos);
  const std::string row = row_with(coloured, "[3]");
  const std::size_t key = row.find("[3]");
  ASSERT_NE(key, std::string::npos);
  EXPECT_NE(row.find("38;2;100;149;237", key), std::string::npos) << "the target's colour on its square";

  keys(pane, {"Enter"});
  expect_text(pane, "Copied scene 1 → 2");
  keys(pane, {"c"});
  expect_text(pane, " Copy Scene 2 To ");
  keys(pane, {"Escape"});
  EXPECT_TRUE(pane.wait_for([](const TmuxHarness::Screen& s) { return !screen_contains(s, "Copy Scene"); }, kWait));
  keys(pane, {"Right", "c", "C-c"});
  // A picker would show under the quit question; scene 3 has no loops.
  EXPECT_FALSE(screen_contains(expect_text(pane, "Are you sure you want to quit?"), "Copy Scene"));
  keys(pane, {"Right", "Enter"});
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
  const json after = json::parse(read_text(config_dir(pane) / "state.json"));
  json mask = json::array();
  for (int slot = 0; slot < 10; ++slot) mask.push_back(slot == 0);
  EXPECT_EQ(after["scenes"][1],
            (json{{"loop_mask", mask}, {"name", "Intro"}, {"repeats", 2}, {"after_behavior", "Stop"}}));
}

}  // namespace
