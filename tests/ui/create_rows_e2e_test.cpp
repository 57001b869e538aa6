// The pads, loops and scenes rows in the real program: started in tmux on a
// demo kit with a saved session that assigns two pads, the CREATE body
// splits and the rows show the pads' names, their labels and colours.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/run_fixture.hpp"
#include "support/box_row.hpp"
#include "support/tmux_harness.hpp"

namespace {

using namespace run_e2e;
using test_support::boxes_of;
using test_support::inner;

class CreateRowsE2e : public RunE2e {};

TEST_F(CreateRowsE2e, TwoSavedPadsShowInTheRowsUnderTheBody) {
  // The pane waits until the session file is written into its HOME.
  TmuxHarness pane(when_released(program_command(demo_.string())), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  write_config_file(pane, "state.json", two_pad_session(demo_).dump());
  release(pane);

  ASSERT_TRUE(pane.wait_for_text("Kick A", kWait)) << ::testing::PrintToString(pane.capture());
  pane.send_keys({"Escape"});  // ends the logo intro if it still runs
  // The label rows of the three rows, top to bottom: pads, loops, scenes,
  // once all thirty boxes are drawn.
  const std::vector<std::string> labels{"[1]", "[2]", "[3]", "[4]", "[5]", "[6]", "[7]", "[8]", "[9]", "[0]"};
  auto label_rows_of = [&labels](const TmuxHarness::Screen& s) {
    std::vector<std::size_t> rows;
    for (std::size_t y = 0; y < s.size(); ++y) {
      const auto boxes = boxes_of(s[y]);
      bool all = true;
      for (std::size_t i = 0; i < labels.size(); ++i) all = all && inner(boxes[i]) == labels[i];
      if (all) rows.push_back(y);
    }
    return rows;
  };
  const auto screen =
      pane.wait_for([&](const TmuxHarness::Screen& s) { return label_rows_of(s).size() == 3; }, kWait);
  ASSERT_TRUE(screen) << ::testing::PrintToString(pane.capture());
  const std::vector<std::size_t> label_rows = label_rows_of(*screen);
  for (const std::size_t y : label_rows) {
    const auto name_boxes = boxes_of((*screen)[y + 1]);
    for (std::size_t i = 0; i < 10; ++i) {
      SCOPED_TRACE(testing::Message() << "row " << y << " box " << i);
      const bool pads = y == label_rows[0];
      EXPECT_EQ(inner(name_boxes[i]), pads && i == 0 ? "Kick A" : pads && i == 3 ? "Loop B" : "---");
    }
  }
  // Box 1 is selected on the focused pads row: the double border; box 2 has
  // no sample: the plain one.
  const auto pads_top = boxes_of((*screen)[label_rows[0] - 1]);
  EXPECT_TRUE(pads_top[0].starts_with("╔"));
  EXPECT_TRUE(pads_top[1].starts_with("┌"));
  EXPECT_TRUE(pads_top[3].starts_with("╭"));

  const auto coloured = pane.capture({.escapes = true});
  const std::string all = [&] {
    std::string text;
    for (const std::string& row : coloured) text += row + "\n";
    return text;
  }();
  EXPECT_NE(all.find("38;2;255;255;255m╔"), std::string::npos);
  EXPECT_NE(all.find("38;2;235;238;255mKick A"), std::string::npos);
}

}  // namespace
