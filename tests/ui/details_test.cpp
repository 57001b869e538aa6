/*
 * Checks the Details pane, which lists facts about the selected entry above a waveform box. The
 * two helpers for trim points are tested first with plain numbers. The pane tests then set up the
 * app state, draw into a fresh buffer and read back rows, cells and colours. The highlighted
 * entry, the selected path and the decoded audio are separate pieces of that state, and several
 * tests make them disagree to show which line reads which.
 */
#include "ui/details.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "logging/capture.hpp"
#include "support/app_state_fixture.hpp"
#include "support/tui_print.hpp"
#include "ui/support/screen.hpp"

namespace {

using app::PadView;
using app::Route;
using FlattenState = decltype(app::AppUiState::flatten)::value_type;
using FlattenEntry = decltype(FlattenState::entries)::value_type;
using namespace std::chrono_literals;

// Points are sample positions, divided by the rate: 66150 / 44100 is 1.50s. A missing start reads
// as 0.00s and a missing end as the word "end". Trim points with neither side set give the same
// text as no trim points at all.
TEST(ui_details_trim, RangeTextInSecondsAtTheSelectionsRate) {
  struct Case {
    const char* name;
    std::optional<trim::TrimPoints> trim;
    std::uint32_t rate;
    const char* text;
  };
  const Case cases[] = {
      {"start only", trim::TrimPoints{66150, std::nullopt}, 44100, "1.50s → end"},
      {"end only", trim::TrimPoints{std::nullopt, 88200}, 44100, "0.00s → 2.00s"},
      {"both at 48 kHz", trim::TrimPoints{24000, 96000}, 48000, "0.50s → 2.00s"},
      {"no points", std::nullopt, 44100, "Full sample"},
      {"neither point set", trim::TrimPoints{}, 44100, "Full sample"},
      {"a rate of zero counts as 44.1 kHz", trim::TrimPoints{44100, std::nullopt}, 0, "1.00s → end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ui::details::trim_range_text(c.trim, c.rate), c.text);
  }
}

// Positions are fractions of the file. The view adds a tenth of the region on each side, cut at
// the file's ends, and the zoom is one over the width in view. For 0.4 to 0.5 the margin is 0.01,
// so the view runs from 0.39 to 0.51 and the zoom is 1 / 0.12. With just a start at 0.25 the
// margin is 0.075, and the right side stops at 1.
TEST(ui_details_trim, FramingZoomsOnTheTrimmedRegion) {
  struct Case {
    const char* name;
    std::uint32_t rate;
    float duration;
    trim::TrimPoints trim;
    float start, end, offset, zoom;
  };
  const Case cases[] = {
      {"0.40 to 0.50", 1000, 1.0f, {400, 500}, 0.4f, 0.5f, 0.39f, 1.0f / 0.12f},
      {"the whole file", 1000, 1.0f, {0, 1000}, 0.0f, 1.0f, 0.0f, 1.0f},
      {"start only", 1000, 2.0f, {500, std::nullopt}, 0.25f, 1.0f, 0.175f, 1.0f / 0.825f},
      {"a very short trim", 100000, 1.0f, {50000, 50001}, 0.5f, 0.50001f, 0.499f, 64.0f},
      // A decode of zero length: every set point sits at 0, nothing divides
      // by zero and no NaN reaches the zoom.
      {"zero length", 44100, 0.0f, {100, 200}, 0.0f, 0.0f, 0.0f, 64.0f},
      {"zero rate, end unset", 0, 3.0f, {100, std::nullopt}, 0.0f, 1.0f, 0.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ui::details::TrimFraming framing = ui::details::trim_framing(c.rate, c.duration, c.trim);
    // The tolerance matters for the zero rate: treated as 44.1 kHz, as the range text does, the
    // start would be 100 / 132300, about 0.00076, and fail. Here it must be 0, while the unset end
    // stays at 1.
    EXPECT_NEAR(framing.start, c.start, 1e-5f);
    EXPECT_NEAR(framing.end, c.end, 1e-5f);
    EXPECT_NEAR(framing.view_offset, c.offset, 1e-4f);
    EXPECT_NEAR(framing.zoom, c.zoom, 1e-2f);
    EXPECT_FALSE(std::isnan(framing.zoom));
  }
}

class ui_details_pane : public testing::Test {
 protected:
  app::AppState& state() { return fixture_.state(); }

  // The default 70 by 20 pane splits into two boxes of ten rows: details on rows 0 to 9, waveform
  // on 10 to 19. Each call starts from an empty buffer, so a later draw shows nothing of an
  // earlier one.
  tui::Buffer draw(tui::Rect area = {0, 0, 70, 20}) {
    tui::Buffer buffer = tui::Buffer::empty(area);
    ui::draw_details(buffer, area, state());
    return buffer;
  }
  // An audio row in flatten mode, selected, with its decode in the state.
  std::filesystem::path select_audio(std::chrono::nanoseconds duration = 1500ms, bool with_audio = true) {
    // The file is never written to disk: the decode result is made up below, and the path serves
    // as the key for the sample settings.
    const std::filesystem::path path = fixture_.browser_folder() / "kick_01.wav";
    state().ui.flatten = FlattenState{
        .root = fixture_.browser_folder(), .entries = {FlattenEntry{.path = path, .name = "kick_01.wav"}}, .selected = 0};
    state().ui.selected_path = path;
    if (with_audio) {
      audio::decode::DecodedAudio audio;
      audio.path = path;
      audio.sample_rate = 44100;
      audio.channels = 2;
      audio.duration = duration;
      // Full-height peaks make each waveform column reach the top inner row, so one cell there is
      // enough to see that bars were drawn.
      audio.peaks = std::make_shared<const std::vector<float>>(64, 1.0f);
      state().ui.selected_audio = std::move(audio);
    }
    return path;
  }
  // The waveform box's inner rows in a 70 × 20 pane: 11..18.
  static constexpr std::uint16_t kWaveTop = 11;

  test_support::AppStateFixture fixture_;
};

// Nothing has been selected, so the pane describes the navigator's first row, the parent folder.
// It has no Kind line, and the waveform box holds a hint instead of bars.
TEST_F(ui_details_pane, FolderEntrySaysWhyThereIsNoWaveform) {
  const tui::Buffer buffer = draw();
  EXPECT_TRUE(ui_test::row_text(buffer, 0).starts_with("╭ Details ─"));
  EXPECT_TRUE(ui_test::row_text(buffer, 1).starts_with("│Name: .."));
  EXPECT_TRUE(ui_test::row_text(buffer, 2).starts_with("│Type: dir"));
  EXPECT_TRUE(ui_test::row_text(buffer, 3).starts_with("│Loop: OFF"));
  EXPECT_TRUE(ui_test::row_text(buffer, 4).starts_with("│Path: /"));
  EXPECT_FALSE(ui_test::has_text(buffer, "Kind: "));
  EXPECT_EQ(ui_test::at(buffer, 1, 1).fg, tui::rgb(0, 255, 200));    // label
  // The border and "Name: " fill columns 0 to 6, so the value starts at column 7.
  EXPECT_EQ(ui_test::at(buffer, 7, 1).fg, tui::rgb(235, 238, 255));  // value
  EXPECT_EQ(ui_test::at(buffer, 0, 1).fg, tui::rgb(90, 60, 90));     // unfocused
  EXPECT_TRUE(ui_test::row_text(buffer, 10).starts_with("╭ Waveform ─"));
  // Centred on inner row 11 + 8 / 2.
  const auto line = ui_test::find_text(buffer, "Select a sample to see waveform + playback progress.");
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->y, 15);
  // The hint is 52 columns wide: (68 - 52) / 2 = 8, plus one for the border.
  EXPECT_EQ(line->x, 9);
  EXPECT_EQ(ui_test::at(buffer, line->x, line->y).fg, tui::rgb(80, 85, 95));
}

// Ten rows: the eight lines of a decoded audio file fit, Path included.
TEST_F(ui_details_pane, DecodedAudioShowsEveryLineInsideTheBox) {
  select_audio();
  // Focus comes from the route, and it changes the border colour of both boxes.
  state().location.navigate(Route::Pads{0, PadView::Details});
  const tui::Buffer buffer = draw();
  const std::vector<std::string> lines = {
      "│Name: kick_01.wav", "│Type: audio",       "│Kind: Kick", "│Loop End: Stop",
      "│Format: 44100 Hz / 2 ch / 1.50s", "│Loop: OFF (l)", "│Trim: Full sample (Enter to edit)", "│Path: /",
  };
  // Checks each line at its own row, so the order counts too. With eight lines on rows 1 to 8, the
  // bottom border at row 9 shows that none of them overwrote it.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    EXPECT_TRUE(ui_test::row_text(buffer, static_cast<std::uint16_t>(i + 1)).starts_with(lines[i]));
  }
  EXPECT_TRUE(ui_test::row_text(buffer, 9).starts_with("╰"));
  EXPECT_EQ(ui_test::at(buffer, 0, 1).fg, tui::rgb(255, 0, 200));   // focused
  EXPECT_EQ(ui_test::at(buffer, 0, 12).fg, tui::rgb(0, 255, 200));  // the waveform box too
  EXPECT_EQ(ui_test::at(buffer, 7, 3).fg, tui::rgb(0, 255, 200));   // the kind
  // Column 11 is where the hint's bracket starts, after the border, "Loop: OFF" and a space.
  EXPECT_EQ(ui_test::at(buffer, 11, 6).fg, tui::rgb(120, 130, 150));  // the " (l)" hint
  // The waveform: full peaks fill the box's inside, unplayed.
  EXPECT_EQ(std::string(ui_test::at(buffer, 30, kWaveTop).symbol()), "█");
  EXPECT_EQ(ui_test::at(buffer, 30, kWaveTop).fg, tui::rgb(50, 90, 110));
}

// Loop mode and loop end are stored by path and looked up through the selected path, while the
// trim points are looked up through the highlighted entry. Both name the same file at first;
// clearing the selection then separates them.
TEST_F(ui_details_pane, SelectionSettingsAndTheEntrysOwnTrim) {
  const std::filesystem::path path = select_audio();
  state().services.sample_types.set_loop_mode(path, true);
  state().services.sample_types.set_when_loop_ends(path, types::WhenLoopEnds::KeepPlaying);
  state().services.sample_types.entry_for_change(path).trim_points = trim::TrimPoints{66150, std::nullopt};
  const tui::Buffer buffer = draw();
  EXPECT_TRUE(ui_test::has_text(buffer, "Loop End: Keep Playing"));
  EXPECT_TRUE(ui_test::has_text(buffer, "Loop: ON"));
  EXPECT_TRUE(ui_test::has_text(buffer, "Trim: 1.50s → end"));
  EXPECT_FALSE(ui_test::has_text(buffer, "(Enter to edit)"));

  // Loop End and Loop follow the selection path, not the entry.
  state().ui.selected_path.reset();
  // Without a selected path the loop lines fall back to their defaults, although the settings for
  // the file are still stored.
  const tui::Buffer unselected = draw();
  EXPECT_TRUE(ui_test::has_text(unselected, "Loop End: Stop"));
  EXPECT_TRUE(ui_test::has_text(unselected, "Loop: OFF"));
  EXPECT_TRUE(ui_test::has_text(unselected, "Trim: 1.50s → end"));
}

// The Format line depends only on decoded audio being present.
TEST_F(ui_details_pane, FormatLineFollowsTheDecodedAudioAlone) {
  // This audio has no path and belongs to no entry, and the highlighted row is a folder. The
  // Format line appears all the same, as it is filled from the decoded audio.
  audio::decode::DecodedAudio audio;
  audio.sample_rate = 48000;
  audio.channels = 1;
  audio.duration = 250ms;
  state().ui.selected_audio = audio;
  const tui::Buffer buffer = draw();  // the ".." row is selected
  EXPECT_TRUE(ui_test::has_text(buffer, "Type: dir"));
  EXPECT_TRUE(ui_test::has_text(buffer, "Format: 48000 Hz / 1 ch / 0.25s"));
}

// Goes through the box's texts in turn: waiting with no decode requested, spinner during a decode,
// and the empty list once there is neither an entry nor a selected path.
TEST_F(ui_details_pane, PlaceholdersWithoutDecodedAudio) {
  const std::filesystem::path path = select_audio(1s, false);
  EXPECT_TRUE(ui_test::has_text(draw(), "Waveform pending decode…"));

  // A decode in flight (nothing drains the service here): the spinner,
  // one frame further every two interface ticks, logged once per frame.
  logging::CaptureSink log;
  // The result is never collected in this test, so the decode counts as in flight for each draw
  // that follows.
  state().services.playback->request_decode_with_mode(path, playback::DecodeMode::Fast);
  // Drops what the request itself logged, so the count below covers one draw only.
  log.clear();
  EXPECT_TRUE(ui_test::has_text(draw(), "⠋ Decoding"));
  const auto records = log.records();
  std::size_t queries = 0;
  for (const logging::Record& record : records) {
    if (record.message.starts_with("is_decoding: ")) {
      ++queries;
      EXPECT_EQ(record.level, logging::Level::Debug);
      EXPECT_EQ(record.target, "velko_sampler::playback::service");
      EXPECT_NE(record.message.find("-> true (inflight count: 1)"), std::string::npos) << record.message;
    }
  }
  EXPECT_EQ(queries, 1u);
  // The spinner frame is the tick count divided by two: ticks 0 and 1 show the first frame, tick 2
  // the second.
  state().ui.tick_count = 1;
  EXPECT_TRUE(ui_test::has_text(draw(), "⠋ Decoding"));
  state().ui.tick_count = 2;
  EXPECT_TRUE(ui_test::has_text(draw(), "⠙ Decoding"));

  // Flatten mode stays on with an empty list. The details box reports that at once, but the
  // waveform box goes by the selected path and keeps the spinner until that is cleared too.
  state().ui.flatten->entries.clear();
  const tui::Buffer empty = draw();
  EXPECT_TRUE(ui_test::row_text(empty, 1).starts_with("│No audio files found."));
  EXPECT_TRUE(ui_test::has_text(empty, "⠙ Decoding"));  // the selection path still decodes
  state().ui.selected_path.reset();
  const tui::Buffer nothing = draw();
  EXPECT_TRUE(ui_test::row_text(nothing, 1).starts_with("│No audio files found."));
  // The text is centred on this row, so it is searched for instead of being matched at the start.
  EXPECT_NE(ui_test::row_text(nothing, 15).find("No audio files found."), std::string::npos);
}

// A failed decode of the selection says why in the waveform box instead of
// waiting for ever; the reason wraps below the centre row.
TEST_F(ui_details_pane, AFailedDecodeOfTheSelectionShowsItsReason) {
  const std::filesystem::path path = select_audio(1s, false);
  // The reason ends in a terminal escape sequence. The ESC byte must be dropped before drawing,
  // leaving the harmless text "[2J".
  state().ui.selected_decode_error =
      app::AppUiState::DecodeFailure{path, "File too long to load: 3h22m (limit 30m) \x1b[2J"};
  const tui::Buffer buffer = draw();
  EXPECT_FALSE(ui_test::has_text(buffer, "pending")) << ui_test::row_text(buffer, 15);
  const auto line = ui_test::find_text(buffer, "Cannot decode: File too long to load: 3h22m (limit 30m) [2J");
  ASSERT_TRUE(line.has_value()) << ui_test::row_text(buffer, 15);
  EXPECT_EQ(line->y, 15);

  // With 28 columns inside the borders the message no longer fits on one line. It still starts on
  // the centre row and grows downwards, so the end of the reason must be found on a later row.
  const tui::Buffer narrow = draw({0, 0, 30, 20});
  const auto start = ui_test::find_text(narrow, "Cannot decode:");
  const auto end = ui_test::find_text(narrow, "(limit 30m)");
  ASSERT_TRUE(start && end) << ui_test::row_text(narrow, 15) << "\n" << ui_test::row_text(narrow, 16);
  EXPECT_EQ(start->y, 15);
  EXPECT_GT(end->y, 15);

  // The reason belongs to its file: another selection waits as before.
  state().ui.selected_decode_error->path = fixture_.browser_folder() / "other.wav";
  EXPECT_TRUE(ui_test::has_text(draw(), "Waveform pending decode…"));
}

// A zero-length decode with trim points frames its region at 0 and draws.
TEST_F(ui_details_pane, ZeroLengthTrimmedDecodeDraws) {
  // Real trim points on a decode of no length would mean a division by zero if the length were not
  // checked. Every mark lands in the first inner column instead.
  const std::filesystem::path path = select_audio(0ns);
  state().services.sample_types.entry_for_change(path).trim_points = trim::TrimPoints{100, 200};
  const tui::Buffer buffer = draw();
  // Start, end and cursor all at 0: the cursor drawn last over both brackets.
  EXPECT_EQ(std::string(ui_test::at(buffer, 1, kWaveTop).symbol()), "│");
  EXPECT_EQ(ui_test::at(buffer, 1, kWaveTop).fg, tui::rgb(255, 255, 0));
  EXPECT_TRUE(ui_test::has_text(buffer, "Format: 44100 Hz / 2 ch / 0.00s"));
}

TEST_F(ui_details_pane, TrimmedDecodeIsFramedWithBracketsAndCursor) {
  const std::filesystem::path path = select_audio(1s);
  // 17640 / 44100 is 0.4 and 22050 / 44100 is 0.5, the region framed by the first case of the
  // framing test.
  state().services.sample_types.entry_for_change(path).trim_points = trim::TrimPoints{17640, 22050};  // 0.4 .. 0.5
  const tui::Buffer buffer = draw();
  // 68 inner columns over 0.39 .. 0.51: the start at round(68 × 0.01 / 0.12).
  EXPECT_EQ(std::string(ui_test::at(buffer, 1 + 6, kWaveTop).symbol()), "│");  // the cursor sits on the start
  EXPECT_EQ(ui_test::at(buffer, 1 + 6, kWaveTop).fg, tui::rgb(255, 255, 0));
  // The end bracket lies 0.11 into a view 0.12 wide: 68 × 0.11 / 0.12 is 62.3, so column 62, plus
  // one for the border. No opening bracket is looked for, as the cursor covers it.
  EXPECT_EQ(std::string(ui_test::at(buffer, 1 + 62, kWaveTop).symbol()), "]");
}

TEST_F(ui_details_pane, DecodeWithoutPeaksDrawsTheBoxOnly) {
  select_audio();
  // Audio without peaks still counts as decoded, so the null pointer has to be handled where the
  // bars are drawn. The box appears with nothing in it.
  state().ui.selected_audio->peaks.reset();
  const tui::Buffer buffer = draw();
  EXPECT_TRUE(ui_test::row_text(buffer, 10).starts_with("╭ Waveform ─"));
  EXPECT_EQ(std::string(ui_test::at(buffer, 30, kWaveTop + 3).symbol()), " ");
}

// All three sections can show a Details panel, and each focuses the pane. Other panels don't, nor
// does a dialog as the current route.
TEST(ui_details_focus, OnlyTheDetailsPanelsFocusThePane) {
  EXPECT_TRUE(ui::details::is_focused(Route::Pads{0, PadView::Details}));
  EXPECT_TRUE(ui::details::is_focused(Route::Loops{0, app::SlotView::Details}));
  EXPECT_TRUE(ui::details::is_focused(Route::Scenes{0, app::SlotView::Details}));
  EXPECT_FALSE(ui::details::is_focused(Route::Pads{0, PadView::Browser}));
  EXPECT_FALSE(ui::details::is_focused(Route::Flatten{}));
  EXPECT_FALSE(ui::details::is_focused(Route::modal(app::ModalRoute::Confirm)));
}

}  // namespace
