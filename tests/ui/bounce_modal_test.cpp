// The bounce dialog's drawing: box size and place, the chain lines at the
// output's rate, the options, and the rendering phase's gauge and time.
#include "ui/bounce_modal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tui/buffer.hpp"
#include "tui/dump.hpp"
#include "tui/frame.hpp"

namespace {

using ::testing::HasSubstr;

// Builds a dialog state with a made-up output path, which only needs to be printable. The duration
// is computed from modal.plan because the argument has already been moved away by then.
// start_scene counts from zero, so 2 appears as "Scene 3".
app::BounceModalState modal_with(std::vector<app::BouncePlanEntry> plan, std::uint32_t rate = 44'100) {
  app::BounceModalState modal;
  modal.output_path = "/nowhere/Bounces/2026-01-05 1430 bounce.wav";
  modal.plan = std::move(plan);
  modal.sample_rate = rate;
  modal.duration_text = app::duration_text(modal.plan, rate);
  modal.start_scene = 2;
  return modal;
}

std::vector<std::string> draw(const app::BounceModalState& modal, std::uint16_t w, std::uint16_t h,
                              bool bouncing = false, float progress = 0.0f) {
  tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, w, h});
  tui::Frame frame(buffer);
  ui::bounce_modal::draw_bounce_modal(frame, modal, bouncing, progress);
  return tui::text_rows(buffer);
}

// The index of the first row from `from` on holding `text`, or -1.
int row_of(const std::vector<std::string>& rows, std::string_view text, int from = 0) {
  // A start past the last row gives -1, as does text that is not found. `from` must not be
  // negative, since the cast would turn it into a huge index.
  for (std::size_t i = static_cast<std::size_t>(from); i < rows.size(); ++i) {
    if (rows[i].find(text) != std::string::npos) return static_cast<int>(i);
  }
  return -1;
}

TEST(bounce_modal_draw, entry_lengths_round_minutes_first_and_follow_the_rate) {
  using ui::bounce_modal::entry_length_text;
  EXPECT_EQ(entry_length_text(176'400, 44'100), "4.0s");
  EXPECT_EQ(entry_length_text(551'250, 44'100), "12.5s");
  EXPECT_EQ(entry_length_text(3'307'500, 44'100), "1m15s");
  EXPECT_EQ(entry_length_text(3'969'000, 44'100), "1m30s");
  // Below a minute the text keeps the seconds form, so 59.96 rounds up to "60.0s" and does not
  // become "1m0s".
  EXPECT_EQ(entry_length_text(2'644'236, 44'100), "60.0s");        // 59.96 s
  // The seconds are rounded before they are split into minutes: 119.6 becomes 120 and then 2m0s.
  // Splitting first would give 1m60s.
  EXPECT_EQ(entry_length_text(5'274'360, 44'100), "2m0s");         // 119.6 s
  // At 44'100 the same samples would last about 2.4 s.
  EXPECT_EQ(entry_length_text(105'600, 48'000), "2.2s");            // at the output's rate
  // A rate of zero does not divide; the result is the one 44'100 would give.
  EXPECT_EQ(entry_length_text(44'100, 0), "1.0s");
}

TEST(bounce_modal_draw, the_box_is_centred_and_grows_with_the_chain_and_the_gauge) {
  const auto three = modal_with({{2, 176'400, 2}, {3, 44'100, 1}, {4, 3'307'500, 1}});
  const auto rows = draw(three, 80, 30);
  // 22 rows centred in 30 start at row (30 - 22) / 2 = 4.
  ASSERT_EQ(row_of(rows, "╔ Bounce from Scene 3 "), 4);
  EXPECT_EQ(rows[4].find("╔"), 10u);  // column 11
  EXPECT_EQ(row_of(rows, "╚"), 4 + 22 - 1);  // 3 entries + 19
  const auto bouncing = draw(three, 80, 30, true, 0.0f);
  // The gauge adds one row. Heights are compared as differences because a taller box may also
  // start higher.
  EXPECT_EQ(row_of(bouncing, "╚") - row_of(bouncing, "╔"), 23 - 1);
  EXPECT_NE(row_of(bouncing, "╔ Bouncing... "), -1);

  const auto empty = draw(modal_with({}), 80, 30);
  EXPECT_NE(row_of(empty, "    No scenes to bounce"), -1);
  EXPECT_EQ(row_of(empty, "╚") - row_of(empty, "╔"), 20 - 1);  // as high as one entry
}

TEST(bounce_modal_draw, the_lines_show_chain_duration_folder_options_and_hints_in_order) {
  // The first entry's length already covers both repeats: 4 + 1 + 75 = 80 seconds, shown as 1:20.
  // Multiplying by the ×2 again would give 1:24.
  auto modal = modal_with({{2, 176'400, 2}, {3, 44'100, 1}, {4, 3'307'500, 1}});
  modal.selected_row = 1;
  const auto rows = draw(modal, 80, 30);
  const std::vector<std::string_view> expected{
      "    Scene 3 ×2 4.0s", "    Scene 4 ×1 1.0s", "    Scene 5 ×1 1m15s", "  Duration: 1:20",
      "  Output: /nowhere/Bounces", "  Source:", "  [X] Master Bus", "  [ ] Separate Tracks", "  Output:",
      "  [X] WAV Audio", "  [ ] MP4 Visualizer", "  [X] Open Folder After", "[SPACE] toggle"};
  int previous = -1;
  for (std::string_view text : expected) {
    // Searching on from the row after the last hit checks the order, and it also tells the two "
    // Output:" lines apart: the folder line is found first, the heading of the format options
    // later.
    const int row = row_of(rows, text, previous + 1);
    EXPECT_GT(row, previous) << text;
    previous = row;
  }
}

TEST(bounce_modal_draw, rendering_shows_the_percentage_and_the_time_left) {
  // 441'000 samples at 44'100 are ten seconds, so half way through five remain.
  const auto modal = modal_with({{0, 441'000, 1}});
  const auto rows = draw(modal, 80, 30, true, 0.5f);
  EXPECT_NE(row_of(rows, "50%"), -1);
  EXPECT_NE(row_of(rows, "0:05 remaining  [ESC] cancel"), -1);
  // Progress above 1 is held at 100%, and the time left stops at zero instead of going negative.
  const auto over = draw(modal, 80, 30, true, 1.7f);
  EXPECT_NE(row_of(over, "100%"), -1);
  EXPECT_NE(row_of(over, "0:00 remaining"), -1);
}

TEST(bounce_modal_draw, a_screen_too_low_cuts_the_text_and_leaves_out_the_hints) {
  // One entry needs 20 rows and the screen has 12. The text is cut from below, so the "Chain:"
  // heading near the top remains.
  const auto rows = draw(modal_with({{0, 441'000, 1}}), 80, 12);
  EXPECT_EQ(row_of(rows, "[SPACE]"), -1);
  EXPECT_NE(row_of(rows, "  Chain:"), -1);
}

}  // namespace
