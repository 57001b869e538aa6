// The file browser in the real program, in tmux: choosing a pad's sample,
// digits that put files on pads, stars saved to stars.json, a folder that
// vanished after it was listed, and a file name holding control characters
// that must reach the screen without them. Each test starts the program on
// a kit folder of its own (the demo kit plus what the test adds).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/run_fixture.hpp"
#include "support/tmux_harness.hpp"

namespace {

using namespace run_e2e;

constexpr test_support::TmuxPaneOptions kWide{.columns = 200, .rows = 50};

// The texts inside the ten boxes of a row line, split at the box borders.
std::vector<std::string> box_texts(std::string_view line) {
  std::vector<std::string> boxes;
  std::string current;
  auto flush = [&] {
    const std::size_t first = current.find_first_not_of(' ');
    if (first != std::string::npos) boxes.push_back(current.substr(first, current.find_last_not_of(' ') - first + 1));
    current.clear();
  };
  for (std::size_t i = 0; i < line.size();) {
    if (line.substr(i).starts_with("│") || line.substr(i).starts_with("║")) {
      flush();
      i += std::string_view("│").size();
    } else {
      current += line[i++];
    }
  }
  flush();
  return boxes;
}

// The second line of the pads row (the first row of boxes labelled [1] to
// [0]): each pad's sample name, or "---".
std::optional<std::vector<std::string>> pad_names(const TmuxHarness::Screen& screen) {
  for (std::size_t i = 0; i + 1 < screen.size(); ++i) {
    const std::vector<std::string> labels = box_texts(screen[i]);
    if (labels.size() == 10 && labels.front() == "[1]" && labels.back() == "[0]") {
      std::vector<std::string> names = box_texts(screen[i + 1]);
      if (names.size() == 10) return names;
    }
  }
  return std::nullopt;
}

class BrowserE2e : public RunE2e {
 protected:
  // The demo kit in the pane's folder, plus sub-folders; the program starts
  // on it once the kit is there and the interface has taken the first key.
  void start(TmuxHarness& pane, const std::vector<std::string>& folders = {}) {
    ASSERT_TRUE(pane.started()) << pane.start_error();
    ASSERT_TRUE(run_tool(kDemoKitTool, {kit(pane).string()}));
    for (const std::string& folder : folders) stdfs::create_directories(kit(pane) / folder);
    release(pane);
    ASSERT_TRUE(pane.wait_for_text("Loading...", kWait)) << joined(pane.capture());
    pane.send_keys({"x"});  // ends the logo intro
    ASSERT_TRUE(pane.wait_for_text("[CTRL+C] quit", kWait)) << joined(pane.capture());
    ASSERT_TRUE(wait_for_folder_analysis(pane, kDemoFiles)) << "the kit's start-up analysis";
  }
  static stdfs::path kit(const TmuxHarness& pane) { return pane.folder() / "kit"; }
  // The program on the kit, which lies beside the pane's home folder.
  static std::string kit_program() { return kProgram + " --no-update-check \"$(cd \"$HOME/..\" && pwd)/kit\""; }
  static std::string command_on_kit() { return when_released(kit_program()); }

  // Enter on the empty pad 1 opens the source list; f its browser.
  static void open_browser_for_pad_1(TmuxHarness& pane) {
    choose_filesystem_for_pad_1(pane);
    const auto screen = wait_browser_for_pad_1(pane);
    ASSERT_TRUE(screen) << joined(pane.capture());
    ASSERT_TRUE(screen_contains(*screen, "kick_01.wav")) << joined(*screen);
  }
  // The browser is focused for pad 1: its prompt is in the footer, or the
  // selected row carries the browser's hint. A background decode of the
  // selected file, finishing later, clears the status line, so on a loaded
  // machine the prompt can be gone before the screen is read.
  static std::optional<TmuxHarness::Screen> wait_browser_for_pad_1(TmuxHarness& pane) {
    return pane.wait_for(
        [](const TmuxHarness::Screen& s) {
          return footer_has(s, "Select sample for channel 1") ||
                 (screen_contains(s, "[t] trim & edit") && !screen_contains(s, "Select Source for Channel 1"));
        },
        kWait);
  }
  static void choose_filesystem_for_pad_1(TmuxHarness& pane) {
    pane.send_keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text("Select Source for Channel 1", kWait)) << joined(pane.capture());
    pane.send_keys({"f"});
  }
  // The row whose file carries the selection hint.
  static bool selected(const TmuxHarness::Screen& screen, std::string_view name) {
    return std::ranges::any_of(screen, [&](const std::string& row) {
      return row.find(name) != std::string::npos && row.find("[t] trim & edit") != std::string::npos;
    });
  }
  static std::optional<TmuxHarness::Screen> wait_footer(TmuxHarness& pane, std::string_view text) {
    return pane.wait_for([&](const TmuxHarness::Screen& s) { return footer_has(s, text); }, kWait);
  }
};

TEST_F(BrowserE2e, EnterOnAnEmptyPadChoosesItsSampleAndDigitsFillOtherPads) {
  TmuxHarness pane(command_on_kit(), kWide);
  start(pane, {"drums"});
  open_browser_for_pad_1(pane);

  // The folder row is selected first: a digit on it changes nothing.
  pane.send_keys({"3"});
  pane.send_keys({"Down"});
  ASSERT_TRUE(pane.wait_for([](const TmuxHarness::Screen& s) { return selected(s, "clap_01.wav"); }, kWait))
      << joined(pane.capture());
  EXPECT_FALSE(footer_has(pane.capture(), "Assigned")) << "the digit on the folder did nothing";

  pane.send_keys({"0"});
  ASSERT_TRUE(wait_footer(pane, "Assigned to pad 0")) << joined(pane.capture());

  pane.send_keys({"Down", "Down", "Down"});
  ASSERT_TRUE(pane.wait_for([](const TmuxHarness::Screen& s) { return selected(s, "kick_01.wav"); }, kWait))
      << joined(pane.capture());
  pane.send_keys({"Enter"});
  const auto pads = wait_footer(pane, "Assigned to channel 1");
  ASSERT_TRUE(pads) << joined(pane.capture());
  const auto names = pad_names(*pads);
  ASSERT_TRUE(names) << joined(*pads);
  EXPECT_EQ((*names)[0], "kick_01.wav");
  EXPECT_EQ((*names)[9], "clap_01.wav");
  EXPECT_EQ((*names)[2], "---");
  EXPECT_FALSE(screen_contains(*pads, "[↑/↓] nav")) << "the pads layer is back";
}

TEST_F(BrowserE2e, TheStarKeyWritesAndRemovesThePathInStarsJson) {
  TmuxHarness pane(command_on_kit(), kWide);
  start(pane);
  open_browser_for_pad_1(pane);
  const stdfs::path stars = config_dir(pane) / "stars.json";
  const std::string clap = (kit(pane) / "clap_01.wav").string();

  pane.send_keys({"*"});
  ASSERT_TRUE(wait_footer(pane, "Starred")) << joined(pane.capture());
  EXPECT_THAT(read_text(stars), testing::HasSubstr(clap));

  pane.send_keys({"*"});
  ASSERT_TRUE(wait_footer(pane, "Removed star")) << joined(pane.capture());
  EXPECT_THAT(read_text(stars), testing::Not(testing::HasSubstr(clap)));
}

TEST_F(BrowserE2e, AFolderRemovedAfterItWasListedCannotBeOpenedAndTheListStays) {
  TmuxHarness pane(command_on_kit(), kWide);
  start(pane, {"extra"});
  open_browser_for_pad_1(pane);
  stdfs::remove_all(kit(pane) / "extra");

  pane.send_keys({"Enter"});
  const auto failed = pane.wait_for_text("Cannot open folder: ", kWait);
  ASSERT_TRUE(failed) << joined(pane.capture());
  EXPECT_TRUE(screen_contains(*failed, "extra"));
  EXPECT_TRUE(screen_contains(*failed, "kick_01.wav")) << "still the kit's rows";

  // The folder row stayed selected: the next row down is the first file.
  pane.send_keys({"Down"});
  EXPECT_TRUE(pane.wait_for([](const TmuxHarness::Screen& s) { return selected(s, "clap_01.wav"); }, kWait))
      << joined(pane.capture());
  pane.send_keys({"Up", "BSpace"});
  const auto parent = pane.wait_for(
      [](const TmuxHarness::Screen& s) { return !screen_contains(s, "kick_01.wav") && screen_contains(s, "kit"); },
      kWait);
  EXPECT_TRUE(parent) << joined(pane.capture());
}

// File names are outside text: the name keeps its ESC and line feed in the
// program's texts, but drawing leaves them out and the screen stays whole.
TEST_F(BrowserE2e, AFileNameWithControlCharactersIsDrawnWithoutThem) {
  const std::string name = "Esc\x1b[2Jname\nline.wav";
  // Two runs on one home: the second finds the file gone and reports it on
  // the hit, with the name in the footer.
  const std::string twice = command_on_kit() + "; echo first=$?; " +
                            "while [ ! -e \"$HOME/../second\" ]; do sleep 0.02; done; " + kit_program();
  TmuxHarness pane(twice, kWide);
  ASSERT_TRUE(pane.started()) << pane.start_error();
  stdfs::create_directories(kit(pane));
  { std::ofstream(kit(pane) / name) << "RIFF"; }
  release(pane);
  ASSERT_TRUE(pane.wait_for_text("Loading...", kWait)) << joined(pane.capture());
  pane.send_keys({"x"});
  ASSERT_TRUE(pane.wait_for_text("[CTRL+C] quit", kWait)) << joined(pane.capture());
  choose_filesystem_for_pad_1(pane);
  ASSERT_TRUE(wait_browser_for_pad_1(pane)) << joined(pane.capture());
  pane.send_keys({"Enter"});
  const auto assigned = wait_footer(pane, "Assigned to channel 1");
  ASSERT_TRUE(assigned) << joined(pane.capture());
  EXPECT_TRUE(first_row_has(*assigned, "CREATE")) << joined(*assigned);
  const auto names = pad_names(*assigned);
  ASSERT_TRUE(names) << joined(*assigned);
  EXPECT_EQ((*names)[0].substr(0, 8), "Esc[2Jna") << (*names)[0];

  send_signal(pane, SIGTERM);
  ASSERT_TRUE(pane.wait_for_text("first=0", kWait, {.history = true})) << joined(pane.capture());
  stdfs::remove(kit(pane) / name);
  { std::ofstream(pane.folder() / "second").flush(); }
  ASSERT_TRUE(pane.wait_for_text("Loading...", kWait)) << joined(pane.capture());
  pane.send_keys({"x"});
  // The pads' prefetch fails on the missing file and says so in the footer;
  // the hit waits for that report, which would otherwise replace the hit's
  // own text when the decode worker is slow to answer.
  ASSERT_TRUE(pane.wait_for_text("decode error: pad 1", kWait)) << joined(pane.capture());
  pane.send_keys({"1"});
  const auto missing = wait_footer(pane, "File not found: ");
  ASSERT_TRUE(missing) << joined(pane.capture());
  EXPECT_TRUE(footer_has(*missing, "File not found: Esc[2Jnameline.wav")) << missing->back();
  EXPECT_TRUE(first_row_has(*missing, "CREATE")) << joined(*missing);
  send_signal(pane, SIGTERM);
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
}

}  // namespace
