// The mixer strips in the real program: started in tmux on a demo kit with a
// saved session that assigns two pads, gives channel 1 a colour and mutes
// channel 4; the ten strips show their frames, labels, names, the selected
// strip's key hints and the mute badge, and the output history its border
// and logo.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "app/run_fixture.hpp"
#include "support/box_row.hpp"
#include "support/tmux_harness.hpp"

namespace {

using namespace run_e2e;
using test_support::characters_of;

// The ten strips of a 120-column row: 12 characters each.
std::vector<std::string> strips_of(const std::string& row) { return test_support::boxes_of(row); }

// A strip row's text without the blanks around it.
std::string inner(const std::string& strip) { return test_support::inner_trimmed(strip); }

class MixerStripsE2e : public RunE2e {};

TEST_F(MixerStripsE2e, SavedPadsColoursAndMutesShowInTheStrips) {
  TmuxHarness pane(when_released(program_command(demo_.string())), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  nlohmann::json session = two_pad_session(demo_);
  session["channel_colors"] = {"Teal", nullptr, nullptr, "Red", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  session["channel_mutes"] = {false, false, false, true, false, false, false, false, false, false};
  write_config_file(pane, "state.json", session.dump());
  release(pane);
  ASSERT_TRUE(pane.wait_for_text("Kick A", kWait)) << ::testing::PrintToString(pane.capture());
  pane.send_keys({"Escape"});

  const std::vector<std::string> labels{"[1]", "[2]", "[3]", "[4]", "[5]", "[6]", "[7]", "[8]", "[9]", "[0]"};
  // The strips' label row: every strip's inner text is its label, centred.
  auto label_row = [&](const TmuxHarness::Screen& s) -> std::optional<std::size_t> {
    for (std::size_t y = 1; y < s.size(); ++y) {
      const auto strips = strips_of(s[y]);
      bool all = characters_of(s[y]).size() >= 120;
      for (std::size_t i = 0; i < labels.size() && all; ++i) {
        // Centred in the strip, unlike the pads row's labels at the left.
        all = inner(strips[i]) == labels[i] && characters_of(strips[i]).size() > 1 && characters_of(strips[i])[1] == " ";
      }
      if (all) return y;
    }
    return std::nullopt;
  };
  const auto screen = pane.wait_for([&](const TmuxHarness::Screen& s) { return label_row(s).has_value(); }, kWait);
  ASSERT_TRUE(screen) << ::testing::PrintToString(pane.capture());
  const std::size_t labels_y = *label_row(*screen);
  const auto names = strips_of((*screen)[labels_y + 1]);
  EXPECT_EQ(inner(names[0]), "Kick A");
  EXPECT_EQ(inner(names[3]), "Loop B");
  EXPECT_EQ(inner(names[1]), "---");

  // The strips' top row: the first row above the labels whose strips all
  // start with a corner.
  std::size_t top = labels_y;
  while (top > 0 && !strips_of((*screen)[top])[0].starts_with("╭")) --top;
  const auto tops = strips_of((*screen)[top]);
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_TRUE(tops[i].starts_with(i == 0 || i == 3 ? "╭" : "┌")) << i << ": " << tops[i];
  }
  std::string strip_one;
  std::string strip_four;
  for (std::size_t y = top; y < labels_y; ++y) {
    strip_one += inner(strips_of((*screen)[y])[0]) + "\n";
    strip_four += inner(strips_of((*screen)[y])[3]) + "\n";
  }
  for (const char* hint : {"[c]hop", "[m]ute", "[s]olo", "[ENTR]"}) {
    EXPECT_NE(strip_one.find(hint), std::string::npos) << hint << "\n" << strip_one;
  }
  EXPECT_NE(strip_four.find("[M]"), std::string::npos) << strip_four;

  const auto coloured = pane.capture({.escapes = true});
  std::string all;
  for (const std::string& row : coloured) all += row + "\n";
  EXPECT_NE(coloured[labels_y].find("38;2;30;200;170"), std::string::npos) << coloured[labels_y];
  EXPECT_NE(all.find("38;2;255;60;60m   [M]"), std::string::npos);
  EXPECT_NE(all.find("38;2;60;70;85"), std::string::npos);
  EXPECT_NE(all.find("S  A  M  P  L  E  R"), std::string::npos);
}

}  // namespace
