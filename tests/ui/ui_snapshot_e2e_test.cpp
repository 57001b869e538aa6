// velko-ui-snapshot in tmux: its --interactive mode runs the real main loop
// (input thread, timers, draw cycle) in a real terminal.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/tmux_harness.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::TmuxHarness;

const std::string kSnapshot = std::string(VELKO_BUILD_DIR) + "/velko-ui-snapshot";
constexpr auto kWait = 10s;

// The tick count the demo hook shows, or -1.
long shown_ticks(const TmuxHarness::Screen& screen) {
  for (const std::string& row : screen) {
    const std::size_t at = row.find("ticks: ");
    if (at != std::string::npos) return std::stol(row.substr(at + 7));
  }
  return -1;
}

class UiSnapshotE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TmuxHarness::available()) GTEST_SKIP() << "tmux is not installed";
    ASSERT_TRUE(std::filesystem::exists(kSnapshot)) << kSnapshot;
  }
};

TEST_F(UiSnapshotE2e, TheInteractiveLoopAnswersKeysTicksAndQuits) {
  TmuxHarness pane(kSnapshot + " --interactive --flag midi", {.columns = 80, .rows = 24});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  const auto first = pane.wait_for_text("ticks: ", kWait);
  ASSERT_TRUE(first);
  EXPECT_NE((*first)[0].find(" CREATE | MIDI [TAB]"), std::string::npos);
  EXPECT_EQ(pane.pane_format("#{alternate_on}"), "1");

  pane.send_keys({"x"});
  EXPECT_TRUE(pane.wait_for_text("last key: x", kWait));
  pane.send_keys({"F5"});
  EXPECT_TRUE(pane.wait_for_text("last key: F5", kWait));

  // The interface tick keeps coming while nothing else happens.
  const long before = shown_ticks(pane.capture());
  EXPECT_TRUE(pane.wait_for([&](const TmuxHarness::Screen& s) { return shown_ticks(s) > before + 3; }, kWait));

  pane.send_keys({"q"});
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
  EXPECT_EQ(pane.pane_format("#{alternate_on}"), "0");
}

}  // namespace
