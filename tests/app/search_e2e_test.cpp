// The search dialog in the real program, in tmux: a result whose folder is
// removed while the dialog is open cannot be opened, and the program says
// so and keeps running.

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "search/sample_tree.hpp"
#include "support/tmux_harness.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using test_support::TmuxHarness;

const std::string kProgram = std::string(VELKO_BUILD_DIR) + "/velko-sampler";
constexpr auto kWait = 20s;

std::string joined(const TmuxHarness::Screen& screen) {
  std::string text;
  for (const std::string& row : screen) text += row + "\n";
  return text;
}

TEST(SearchDialogE2e, AResultWhoseFolderWasRemovedIsReportedAndTheProgramRunsOn) {
  if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
  ASSERT_TRUE(stdfs::exists(kProgram)) << kProgram;
  const stdfs::path samples = stdfs::temp_directory_path() / ("velko-search-e2e-" + std::to_string(::getpid()));
  stdfs::remove_all(samples);
  test_support::make_sample_tree(samples);

  TmuxHarness pane(kProgram + " --no-update-check '" + samples.string() + "'", {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  // A key typed during the splash ends the logo intro.
  ASSERT_TRUE(pane.wait_for_text("Loading...", kWait)) << joined(pane.capture());
  pane.send_keys({"x"});
  ASSERT_TRUE(pane.wait_for_text("[CTRL+C] quit", kWait)) << joined(pane.capture());
  // A Ctrl+F that still met the intro only ended it: ask again until the
  // dialog shows (a second Ctrl+F opens the same search).
  bool opened = false;
  for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
    pane.send_keys({"C-f"});
    opened = pane.wait_for_text("Results (7)", 3s).has_value();
  }
  ASSERT_TRUE(opened) << joined(pane.capture());
  pane.send_keys({"k", "i", "c", "k", "Space", "0", "1"});
  ASSERT_TRUE(pane.wait_for_text("Drums/Kicks/Kick 01.wav", kWait)) << joined(pane.capture());
  ASSERT_TRUE(pane.wait_for_text("Results (1)", kWait)) << joined(pane.capture());

  stdfs::remove_all(samples / "Drums");
  pane.send_keys({"Enter"});
  const auto screen = pane.wait_for(
      [](const TmuxHarness::Screen& s) { return !s.empty() && s.back().find("Could not navigate to file") != std::string::npos; },
      kWait);
  EXPECT_TRUE(screen) << joined(pane.capture());
  EXPECT_EQ(pane.pane_format("#{pane_dead}"), "0");
  stdfs::remove_all(samples);
}

}  // namespace
