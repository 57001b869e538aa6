// The channel editor in the real program, in tmux: opening it on a loaded
// pad, moving and changing rows, renaming, the clear-track question, the
// stems row without the stem tool, and a pan that survives a restart.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <thread>
#include <string>
#include <vector>

#include "app/run_fixture.hpp"
#include "support/tmux_harness.hpp"

namespace {

using namespace run_e2e;
using nlohmann::json;

// Drives the program's channel editor with keys in a tmux pane and judges it by the text on
// screen. A test queues the command, writes a state.json that puts a sample named Kick A on the
// first pad, and only then releases the program, so the state is there when it starts. open_editor
// must come next: the counts of Down and Up in the tests start from the row selected when the
// editor opens. After a key the tests wait for a text, since the screen changes some time later.
class ChannelDetailE2e : public RunE2e {
 protected:
  static std::string kit() { return demo_.string(); }
  void write_state(TmuxHarness& pane) {
    // Absolute, so the saved path does not depend on the folder the program runs in.
    const std::string kick = stdfs::absolute(demo_ / "kick_01.wav").string();
    write_config_file(pane, "state.json", json{{"drum_pads", json::array({{{"path", kick}, {"name", "Kick A"}}})}}.dump());
  }
  static void keys(TmuxHarness& pane, const std::vector<std::string>& names) {
    // One send per name, so the keys go out singly and in order, and a failed send names itself.
    for (const std::string& name : names) ASSERT_TRUE(pane.send_keys({name}));
  }
  static std::optional<TmuxHarness::Screen> wait_text(TmuxHarness& pane, std::string_view text) {
    return pane.wait_for_text(text, kWait);
  }
  static std::optional<std::string> row_with(const TmuxHarness::Screen& screen, std::string_view text) {
    // The first match wins, and the row is returned as a copy, so it may outlive the screen.
    for (const std::string& row : screen) {
      if (row.find(text) != std::string::npos) return row;
    }
    return std::nullopt;
  }
  static void open_editor(TmuxHarness& pane) {
    ASSERT_TRUE(wait_for_interface(pane)) << ::testing::PrintToString(pane.capture());
    keys(pane, {"Escape"});
    // Escape and Enter in one read would arrive as Alt+Enter; Enter is
    // repeated until the editor shows (a second Enter would close it, so
    // each try waits for the screen first).
    std::optional<TmuxHarness::Screen> shown;
    // At worst ten tries of 200 ms plus 1500 ms, about 17 s, before the assertion below fails with
    // the last screen.
    for (int attempt = 0; attempt < 10 && !shown; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      keys(pane, {"Enter"});
      shown = pane.wait_for_text(" Channel 1: Kick A ", std::chrono::milliseconds(1500));
    }
    ASSERT_TRUE(shown) << ::testing::PrintToString(pane.capture());
  }
  static void wait_pan(TmuxHarness& pane, std::string_view value) {
    const auto screen = pane.wait_for(
        [&](const TmuxHarness::Screen& s) {
          // The value must stand in the Pan row itself; the same text elsewhere on the screen does
          // not count.
          const auto row = row_with(s, "Pan  ");
          return row && row->find(value) != std::string::npos;
        },
        kWait);
    ASSERT_TRUE(screen) << ::testing::PrintToString(pane.capture());
  }
};

TEST_F(ChannelDetailE2e, EditsRenamesAndAsksBeforeClearing) {
  TmuxHarness pane(when_released(program_command(kit())), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  write_state(pane);
  release(pane);
  open_editor(pane);

  const TmuxHarness::Screen opened = pane.capture();
  for (const char* header : {"── File ", "── Mix ", "── Tone ", "── Sidechain "}) {
    EXPECT_TRUE(screen_contains(opened, header)) << header;
  }
  EXPECT_FALSE(screen_contains(opened, "── Sync "));
  EXPECT_TRUE(screen_contains(opened, "kick_01.wav"));
  EXPECT_TRUE(screen_contains(opened, "◀ [INSTALL] ▶"));
  EXPECT_TRUE(screen_contains(opened, "[ESC] close  [↑/↓] select  [←/→] adjust  [R] reset  [SPACE] play"));

  // Pan is six rows below File, the row selected on opening. Two steps to the right from the
  // centre give 0.2 R.
  keys(pane, {"Down", "Down", "Down", "Down", "Down", "Down", "Right", "Right"});
  wait_pan(pane, "0.2 R");
  // Colours are lost in a plain capture, so this one keeps the escape sequences. 48;2;r;g;b sets a
  // 24-bit background.
  const auto coloured = pane.capture({.escapes = true});
  EXPECT_TRUE(row_with(coloured, "48;2;8;18;14").has_value());

  // Five rows up from Pan is Name. Enter starts the renaming, and the typed letters replace the
  // old name instead of being added to it: the title becomes Kik, not Kick AKik.
  keys(pane, {"Up", "Up", "Up", "Up", "Up", "Enter", "K", "i", "k", "Enter"});
  ASSERT_TRUE(wait_text(pane, " Channel 1: Kik ")) << ::testing::PrintToString(pane.capture());

  keys(pane, {"Delete"});
  const auto dialog = wait_text(pane, "This will remove the sample");
  ASSERT_TRUE(dialog) << ::testing::PrintToString(pane.capture());
  EXPECT_TRUE(screen_contains(*dialog, "Clear Track"));
  EXPECT_TRUE(screen_contains(*dialog, "Keep"));
  // Enter without moving first takes the preselected answer, which must be the harmless one: the
  // sample is still on the pad afterwards.
  keys(pane, {"Enter"});
  ASSERT_TRUE(pane.wait_for([](const TmuxHarness::Screen& s) { return !screen_contains(s, "This will remove"); },
                            kWait));
  EXPECT_TRUE(screen_contains(pane.capture(), "kick_01.wav"));

  keys(pane, {"Up"});  // from Name to File
  // Eight rows below File is the stems row. A new row above it in the editor would shift this
  // count, and the six used for Pan.
  for (int i = 0; i < 8; ++i) keys(pane, {"Down"});
  keys(pane, {"Right"});
  // Without the stem tool the row offers its install.
  ASSERT_TRUE(wait_text(pane, "Install Stems Addon")) << ::testing::PrintToString(pane.capture());
  // The first Escape closes only the install question; the editor must still be open beneath it.
  keys(pane, {"Escape"});
  ASSERT_TRUE(pane.wait_for([](const TmuxHarness::Screen& s) { return !screen_contains(s, "Install Stems Addon"); },
                            kWait));
  EXPECT_TRUE(screen_contains(pane.capture(), "◀ [INSTALL] ▶"));
  EXPECT_TRUE(screen_contains(pane.capture(), " Channel 1: Kik "));

  keys(pane, {"Escape"});
  EXPECT_TRUE(wait_text(pane, "Kik"));
}

TEST_F(ChannelDetailE2e, PanIsThereAfterARestart) {
  // The shell starts the second run when the first one exits, with the same home folder. The state
  // is written by the test only once, so a pan seen in the second run was saved by the first.
  TmuxHarness pane(when_released(program_command(kit()) + "; " + program_command(kit())),
                   {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  write_state(pane);
  release(pane);
  open_editor(pane);
  keys(pane, {"Down", "Down", "Down", "Down", "Down", "Down", "Right", "Right"});
  wait_pan(pane, "0.2 R");
  keys(pane, {"C-c"});
  ASSERT_TRUE(wait_text(pane, "Are you sure you want to quit?")) << ::testing::PrintToString(pane.capture());
  // Here the preselected answer would stay in the program, so Right moves to the other one before
  // Enter.
  keys(pane, {"Right", "Enter"});
  // The second run starts in the same pane.
  ASSERT_TRUE(pane.wait_for([](const TmuxHarness::Screen& s) { return !screen_contains(s, "Channel 1:"); }, kWait));
  // The wait above matters here: the title left from the first run could otherwise pass for the
  // second run's editor.
  open_editor(pane);
  // No Right this time: the value must already be there.
  keys(pane, {"Down", "Down", "Down", "Down", "Down", "Down"});
  wait_pan(pane, "0.2 R");
}

}  // namespace
