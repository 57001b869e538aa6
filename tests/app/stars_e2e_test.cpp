// The stars dialog in the real program, in tmux: a starred file whose
// folder is removed while the dialog is open cannot be opened in the
// browser; the program says so and keeps running.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/run_fixture.hpp"
#include "support/tmux_harness.hpp"

namespace {

using namespace run_e2e;

class StarsDialogE2e : public RunE2e {};

TEST_F(StarsDialogE2e, AStarWhoseFolderWasRemovedIsReportedAndTheProgramRunsOn) {
  TmuxHarness pane(when_released(program_command(demo_.string())), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  const stdfs::path folder = pane.folder() / "starred";
  stdfs::create_directories(folder);
  stdfs::copy_file(demo_ / "kick_01.wav", folder / "x.wav");
  write_config_file(pane, "stars.json", "[\"" + (folder / "x.wav").string() + "\"]");
  release(pane);
  ASSERT_TRUE(pane.wait_for_text("Loading...", kWait)) << joined(pane.capture());
  pane.send_keys({"x"});  // ends the logo intro
  ASSERT_TRUE(pane.wait_for_text("[CTRL+C] quit", kWait)) << joined(pane.capture());

  pane.send_keys({"Enter"});
  ASSERT_TRUE(pane.wait_for_text("Select Source for Channel 1", kWait)) << joined(pane.capture());
  pane.send_keys({"*"});
  ASSERT_TRUE(pane.wait_for_text(" Stars (1) ", kWait)) << joined(pane.capture());
  pane.send_keys({"Down"});
  ASSERT_TRUE(pane.wait_for_text("x.wav", kWait)) << joined(pane.capture());
  stdfs::remove_all(folder);
  pane.send_keys({"Enter"});
  const auto screen = pane.wait_for(
      [](const TmuxHarness::Screen& s) {
        return !s.empty() && s.back().find("Could not navigate to file") != std::string::npos;
      },
      kWait);
  EXPECT_TRUE(screen) << joined(pane.capture());
  EXPECT_EQ(pane.pane_format("#{pane_dead}"), "0");
}

}  // namespace
