// The real program in tmux on the demo kit: the tutorial's callout on a
// fresh home folder, steps passed by the keys they ask for and saved at
// once, and the last step's fireworks, which Enter closes.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "app/run_fixture.hpp"
#include "support/test_services.hpp"

namespace {

using namespace std::chrono_literals;
using run_e2e::footer_has;
using run_e2e::joined;
using run_e2e::kWait;
using run_e2e::screen_contains;
using test_support::TmuxHarness;
namespace stdfs = std::filesystem;

// Drives the real program in a tmux pane at both ends of the tutorial and compares the screen with
// the "onboarding" object in config.json. One test begins with a fresh home and passes two steps
// by key; the other writes a config that puts the last step first in line, then lets the program
// start. Both go through past_the_intro before they look for tutorial text. The empty folder lies
// beside demo_ on disk and is removed when the suite ends.
class OnboardingE2e : public run_e2e::RunE2e {
 protected:
  // The program on the demo kit, past its logo intro (a key ends it).
  std::optional<TmuxHarness::Screen> past_the_intro(TmuxHarness& pane) {
    // The key waits until the intro is on screen, so that the running program receives it. An
    // empty result means that the intro or the main screen did not come in time.
    if (!pane.wait_for_text("Loading...", kWait)) return std::nullopt;
    pane.send_keys({"x"});
    return pane.wait_for_text("[0-9] trigger", kWait);
  }
  // An empty folder: the decode of a selected file or the detection of a
  // loop would put their own status over the congratulation.
  static std::string empty_folder() {
    const stdfs::path folder = demo_.parent_path() / (demo_.filename().string() + "-onboarding-empty");
    stdfs::create_directories(folder);
    return folder.string();
  }
  static void TearDownTestSuite() {
    // Must build the same path as empty_folder. remove_all accepts a folder that was never made,
    // as when the fireworks test did not run.
    stdfs::remove_all(demo_.parent_path() / (demo_.filename().string() + "-onboarding-empty"));
    RunE2e::TearDownTestSuite();
  }
  // Reads the disk anew on each call, so it must come after the step whose saving is checked.
  nlohmann::json saved_onboarding(const TmuxHarness& pane) {
    return nlohmann::json::parse(read_text(config_dir(pane) / "config.json"))["onboarding"];
  }
};

TEST_F(OnboardingE2e, AFreshHomeShowsTheFirstStepAndTheArrowKeysPassIt) {
  VELKO_REQUIRE_TEST_SERVICES();
  TmuxHarness pane(program_command(demo_.string()), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  ASSERT_TRUE(past_the_intro(pane)) << joined(pane.capture());
  auto screen = pane.wait_for_text("Tutorial (1/29)", kWait);
  ASSERT_TRUE(screen) << joined(pane.capture());
  // Rows up to index 8 are read below, so a shorter capture has to stop the test here.
  ASSERT_GE(screen->size(), 9u);
  EXPECT_NE((*screen)[1].find("╭ Tutorial (1/29) "), std::string::npos) << (*screen)[1];
  EXPECT_NE((*screen)[3].find("Chapter 1: Pad Management"), std::string::npos) << (*screen)[3];
  EXPECT_NE((*screen)[5].find("Use [LEFT] and [RIGHT] arrow keys to switch"), std::string::npos) << (*screen)[5];
  EXPECT_NE((*screen)[8].find("╰ [,] quit │ 0% "), std::string::npos) << (*screen)[8];

  pane.send_keys({"Right"});
  screen = pane.wait_for([](const TmuxHarness::Screen& s) { return screen_contains(s, "Tutorial (2/29)"); }, kWait);
  ASSERT_TRUE(screen) << joined(pane.capture());
  // One of 29 steps is 3.4 percent, shown as 3.
  EXPECT_TRUE(screen_contains(*screen, "quit │ 3% "));
  // The program is still running here, so a save made only at exit would fail these checks.
  const nlohmann::json onboarding = saved_onboarding(pane);
  EXPECT_EQ(onboarding["current_step"], "OpenSoundSelection");
  EXPECT_EQ(onboarding["completed_steps"], nlohmann::json::array({"SwitchBetweenPads"}));

  pane.send_keys({"Left", "Enter"});
  screen = pane.wait_for([](const TmuxHarness::Screen& s) { return screen_contains(s, "Tutorial (3/29)"); }, kWait);
  ASSERT_TRUE(screen) << joined(pane.capture());
  // Two of 29 is 6.9 percent. Rounding would show 7, while the 3 above would look the same either
  // way.
  EXPECT_TRUE(screen_contains(*screen, "quit │ 6% ")) << "cut, not rounded";
  send_signal(pane, SIGTERM);
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
}

TEST_F(OnboardingE2e, TheLastStepEndsInFireworksThatEnterCloses) {
  VELKO_REQUIRE_TEST_SERVICES();
  // The config folder belongs to the pane, so the pane comes first and the program is held back
  // until release has been called.
  TmuxHarness pane(when_released(program_command(empty_folder())), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  write_config_file(pane, "config.json",
                    R"({"onboarding":{"current_step":"ExportComplete","export_completed":true}})");
  release(pane);
  ASSERT_TRUE(past_the_intro(pane)) << joined(pane.capture());
  pane.send_keys({"j"});
  auto screen = pane.wait_for(
      [](const TmuxHarness::Screen& s) { return footer_has(s, "Congratulations! You've completed the tutorial."); },
      kWait);
  ASSERT_TRUE(screen) << joined(pane.capture());
  // Taken from the same capture as the congratulation: the callout must already be gone by then.
  EXPECT_FALSE(screen_contains(*screen, "Tutorial (29/29)"));
  screen = pane.wait_for(
      [](const TmuxHarness::Screen& s) {
        // All three texts must stand in one capture, so a half-drawn screen keeps the wait going.
        return screen_contains(s, "TUTORIAL COMPLETE!") && screen_contains(s, "[ENTER] Continue") &&
               screen_contains(s, "Restart anytime in Settings");
      },
      kWait);
  ASSERT_TRUE(screen) << joined(pane.capture());
  pane.send_keys({"Enter"});
  ASSERT_TRUE(pane.wait_for([](const TmuxHarness::Screen& s) { return !screen_contains(s, "TUTORIAL COMPLETE!"); },
                            kWait))
      << joined(pane.capture());
  send_signal(pane, SIGTERM);
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
  const nlohmann::json onboarding = saved_onboarding(pane);
  EXPECT_EQ(onboarding["active"], false);
  EXPECT_EQ(onboarding["completed"], true);
  EXPECT_TRUE(onboarding["current_step"].is_null());
  // The written config listed no completed steps, so the one passed here stands alone.
  EXPECT_EQ(onboarding["completed_steps"], nlohmann::json::array({"ExportComplete"}));
}

}  // namespace
