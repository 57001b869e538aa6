// The recorder view and the input-device picker drawn into memory buffers.
#include "ui/audio_recording/audio_recording.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tui/buffer.hpp"
#include "tui/dump.hpp"
#include "ui/input_device_modal.hpp"
#include "ui/support/screen.hpp"

namespace {

using app::modals::record::RecordingViewState;
namespace states = audio::recording::states;

// Draws one view and one recorder state over the whole of a fresh buffer. The two are separate
// arguments: the view brings meters and ticks, the state decides which screen appears.
tui::Buffer draw(const RecordingViewState& view, const audio::recording::RecordingState& recording,
                 std::uint16_t w = 100, std::uint16_t h = 30) {
  tui::Buffer buffer = tui::Buffer::empty({0, 0, w, h});
  ui::audio_recording::draw_audio_recording_view(buffer, buffer.area(), view, recording);
  return buffer;
}

TEST(recorder_View, RecordingTimeEndsTwoColumnsFromTheEdgeWhileTheIconBlinks) {
  RecordingViewState view;
  view.meters.elapsed = 65.25f;
  // Tick 0 falls in the lit half of the blink and tick 15 in the dark half. The dark icon is
  // replaced by a space, so "RECORD" keeps its column.
  for (const std::uint64_t tick : {0u, 15u}) {
    view.tick_count = tick;
    const tui::Buffer buffer = draw(view, states::Recording{10});
    const std::string header = ui_test::row_text(buffer, 0);
    EXPECT_THAT(header, ::testing::StartsWith(tick == 0 ? "● RECORD  REC" : "  RECORD  REC"));
    const auto at = ui_test::find_text(buffer, "01:05.25");
    ASSERT_TRUE(at);
    EXPECT_EQ(at->y, 0);
    // "01:05.25" is 8 characters wide, so in 100 columns with 2 left free it starts at column 90
    // in both halves of the blink.
    EXPECT_EQ(at->x, 100 - 2 - 8);
  }
}

TEST(recorder_View, ReadyShowsTheGuideTheControlsAndTheWaitingText) {
  const tui::Buffer buffer = draw(RecordingViewState{}, states::Idle{});
  const std::string text = ui_test::screen_text(buffer);
  EXPECT_THAT(ui_test::row_text(buffer, 0), ::testing::StartsWith("○ RECORD  READY"));
  EXPECT_THAT(text, ::testing::HasSubstr("GETTING STARTED"));
  EXPECT_THAT(text, ::testing::HasSubstr("  Trigger: Manual  │  Threshold: -26 dB  │  Monitor: ON"));
  EXPECT_THAT(text, ::testing::HasSubstr("Waiting for audio..."));
  // Row 29 is the last of the 30 rows, where the key hints sit. They change with the state: a
  // finished take offers replay and undo there instead.
  EXPECT_THAT(ui_test::row_text(buffer, 29),
              ::testing::StartsWith("[SPACE] Arm  [T] Trigger  [M] Monitor  [↑/↓] Threshold  [ENTER] Device  [ESC] Back"));
}

TEST(recorder_View, CountingInShowsOnlyTheAmberNumber) {
  const tui::Buffer buffer = draw(RecordingViewState{}, states::CountIn{2, 500, {}});
  const std::string text = ui_test::screen_text(buffer);
  // The input meter's title must be gone, which shows that the count replaces the panels and is
  // not laid over them.
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr(" INPUT ")));
  EXPECT_THAT(text, ::testing::HasSubstr("  2..."));
  EXPECT_THAT(ui_test::row_text(buffer, 0), ::testing::StartsWith("◉ RECORD  COUNT-IN"));
}

TEST(recorder_View, ThePeakLabelReplacesTheScaleLabelOfItsRow) {
  RecordingViewState view;
  // A peak of 1.0 is full scale, 20 * log10(1) = 0 dB, so its label falls on the row of the
  // scale's own 0 and takes its place.
  view.meters.peak = 1.0f;
  const std::string full = ui_test::screen_text(draw(view, states::Idle{}));
  EXPECT_THAT(full, ::testing::Not(::testing::HasSubstr("  0░")));
  // Silence has no finite level in decibels and is labelled as minus infinity, while a scale label
  // such as -12 stays visible.
  view.meters.peak = 0.0f;
  const std::string none = ui_test::screen_text(draw(view, states::Idle{}));
  EXPECT_THAT(none, ::testing::HasSubstr("-12"));
  EXPECT_THAT(none, ::testing::HasSubstr(" -∞"));
}

TEST(recorder_View, ReviewShowsTheDurationAndTheTake) {
  // 2'000 samples at 48'000 per second last about 0.04 s, far from the 65'250 ms given beside
  // them. The expected 01:05.25 therefore proves that the view shows the stored duration and does
  // not work it out from the samples.
  auto samples = std::make_shared<const std::vector<float>>(2'000, 0.5f);
  const tui::Buffer buffer = draw(RecordingViewState{}, states::Recorded{samples, 48'000, std::chrono::milliseconds(65'250), nullptr});
  const std::string text = ui_test::screen_text(buffer);
  EXPECT_THAT(text, ::testing::HasSubstr("  Duration: 01:05.25"));
  EXPECT_THAT(text, ::testing::HasSubstr(" RECORDED "));
  EXPECT_THAT(ui_test::row_text(buffer, 29), ::testing::StartsWith("[SPACE] Replay  [U]/[BKSP] Undo & Discard"));
}

TEST(recorder_Waveform, BinsSpreadOverColumnsAndTheProgressLineSitsInTheMiddle) {
  tui::Buffer buffer = tui::Buffer::empty({0, 0, 10, 4});
  // A column takes the bin column * 3 / 10, rounded down: columns 0 to 3 read bin 0, columns 4 to
  // 6 bin 1 and columns 7 to 9 bin 2. Progress 0.5 puts the line at column 5, inside the empty
  // bin, where no bar could hide it.
  ui::audio_recording::ReviewWaveform{0.5f, {1.0f, 0.0f, 1.0f}, tui::rgb(0, 220, 150)}.render(buffer.area(), buffer);
  // Three bins over ten columns: 0-3 from the first, the middle bin empty.
  EXPECT_EQ(buffer.cell(0, 2)->symbol(), "█");
  EXPECT_EQ(buffer.cell(4, 2)->symbol(), " ");
  EXPECT_EQ(buffer.cell(5, 0)->symbol(), "│");
  EXPECT_EQ(buffer.cell(5, 0)->fg, tui::rgb(255, 255, 0));
  // One column fewer than above, and even a full bin draws no bar: nine columns are too narrow for
  // the waveform.
  tui::Buffer small = tui::Buffer::empty({0, 0, 9, 4});
  ui::audio_recording::ReviewWaveform{std::nullopt, {1.0f}, tui::rgb(0, 220, 150)}.render(small.area(), small);
  EXPECT_EQ(ui_test::screen_text(small).find("█"), std::string::npos);
}

TEST(recorder_View, DeviceNamesAreCleanedAndCutByCharacters) {
  EXPECT_EQ(ui::audio_recording::fit_device_name("Mic\x1b[2J", 10), "Mic[2J");
  // Width counts characters, not bytes: "Ü" takes two bytes but one place, so five letters and the
  // ellipsis make six.
  EXPECT_EQ(ui::audio_recording::fit_device_name("Überinterface", 6), "Überi…");
  // At a width of 3 the name is simply cut, with no place spent on an ellipsis.
  EXPECT_EQ(ui::audio_recording::fit_device_name("Interface", 3), "Int");
  EXPECT_EQ(ui::audio_recording::minutes_seconds(65.25f), "01:05.25");
}

TEST(input_device_Modal, TheBoxSitsCentredAndNamesTheDefaultInput) {
  // The full size is 60 by 18, centred at (80 - 60) / 2 = 10 and (24 - 18) / 2 = 3. A smaller
  // screen keeps two columns and one row free on each side, hence 46 by 8, and a width of 4 leaves
  // zero instead of wrapping around.
  EXPECT_EQ(ui::input_device_modal::box_area({0, 0, 80, 24}), (tui::Rect{10, 3, 60, 18}));
  EXPECT_EQ(ui::input_device_modal::box_area({0, 0, 50, 10}), (tui::Rect{2, 1, 46, 8}));
  EXPECT_EQ(ui::input_device_modal::box_area({0, 0, 4, 10}).width, 0);

  app::modals::input_device::InputDeviceModalState modal;
  modal.devices = {{"Mic", 1, true}, {"Interface", 4, false}};
  modal.selected_device = 1;
  // Comes after the list and the selection are set, because the channel choices depend on the
  // selected device: the four channels of "Interface" are what make "Stereo 3-4" possible.
  modal.update_channel_options();
  tui::Buffer buffer = tui::Buffer::empty({0, 0, 80, 24});
  ui::input_device_modal::draw_input_device_modal(buffer, buffer.area(), modal);
  const auto title = ui_test::find_text(buffer, "╔ Select Input Device ");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->x, 10);
  EXPECT_EQ(title->y, 3);
  const std::string text = ui_test::screen_text(buffer);
  EXPECT_THAT(text, ::testing::HasSubstr("Mic (*)"));
  EXPECT_THAT(text, ::testing::HasSubstr("Stereo 3-4"));
  EXPECT_THAT(text, ::testing::HasSubstr("[LEFT/RIGHT] switch"));
}

TEST(input_device_Modal, EmptyListsAndASelectionBelowTheVisibleRows) {
  app::modals::input_device::InputDeviceModalState modal;
  // With no devices there is nothing to look up by the selected index, and the channel column
  // falls back to "Default".
  modal.update_channel_options();
  tui::Buffer empty = tui::Buffer::empty({0, 0, 80, 24});
  ui::input_device_modal::draw_input_device_modal(empty, empty.area(), modal);
  EXPECT_THAT(ui_test::screen_text(empty), ::testing::HasSubstr("(No devices found)"));
  EXPECT_THAT(ui_test::screen_text(empty), ::testing::HasSubstr("Default"));

  for (int i = 0; i < 30; ++i) modal.devices.push_back({"Device " + std::to_string(i), 2, false});
  // Rows 5 to 17 hold 13 devices, so with number 29 on the last of them the list starts at number
  // 17 and number 0 is scrolled out.
  modal.selected_device = 29;
  tui::Buffer buffer = tui::Buffer::empty({0, 0, 80, 24});
  ui::input_device_modal::draw_input_device_modal(buffer, buffer.area(), modal);
  const auto last = ui_test::find_text(buffer, "Device 29");
  ASSERT_TRUE(last);
  // The box's inside is rows 4 to 19, the hint row 19, the column frame
  // rows 4 and 18: the selected device is the last of rows 5 to 17.
  EXPECT_EQ(last->y, 17);
  EXPECT_FALSE(ui_test::find_text(buffer, "Device 0 "));
}

}  // namespace
