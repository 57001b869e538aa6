/*
 * Checks the trim view in two stages: first the pure text builders for times, header and key
 * hints, then whole screens drawn through draw_main. The drawing tests share a fixture whose path
 * links the view, the route, the sample's trim data and the decoded audio. Without a decode the
 * screen shows a spinner; after decode() it shows the waveform with brackets, markers and cursor.
 * Trim data and view fields have to be set before draw(), which renders the state as it is at that
 * moment.
 */
#include "ui/trim_view.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/app_state_fixture.hpp"
#include "support/tui_print.hpp"
#include "ui/draw_main.hpp"
#include "ui/support/screen.hpp"

namespace {

TEST(ui_trim_view, TimesShowMinutesAndSecondsWithTwoDecimals) {
  struct Case {
    float seconds;
    const char* text;
  };
  // Minutes are not carried into hours: 7380.9 s is 123 × 60 + 0.9, shown as 123:00.90. NaN and
  // infinity show as zero.
  const Case cases[] = {
      {75.5f, "01:15.50"},
      {0.0f, "00:00.00"},
      {5.25f, "00:05.25"},
      {3600.0f, "60:00.00"},
      {7380.9f, "123:00.90"},
      {std::numeric_limits<float>::quiet_NaN(), "00:00.00"},
      {std::numeric_limits<float>::infinity(), "00:00.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ui::trim_view::time_text(c.seconds), c.text);
  }
}

// Fills a view for the header and drawing tests. The cursor is a fraction of the duration, not a
// time; total_frames is left alone, so a test that needs it sets it afterwards.
app::TrimViewState trim_view_of(std::filesystem::path path, float duration = 0.0f, float cursor = 0.0f,
                                 float zoom = 1.0f, bool playing = false, bool looping = false) {
  app::TrimViewState view;
  view.path = std::move(path);
  view.duration_secs = duration;
  view.cursor = cursor;
  view.zoom = zoom;
  view.playing = playing;
  view.looping = looping;
  return view;
}

TEST(ui_trim_view, HeaderComposesPositionTransportModeAndZoom) {
  struct Case {
    const char* name;
    app::TrimViewState view;
    std::string status;
  };
  // The position is cursor × duration: 0.5 × 75.5 s = 37.75 s. Zoom 2.5 reads as 250%. A NaN
  // cursor counts as position 0 and a negative zoom as 0%, so bad figures still give a readable
  // line.
  const Case cases[] = {
      {"stopped one-shot", trim_view_of("/s/kick_01.wav", 75.5f, 0.5f),
       "00:37.75 / 01:15.50  STOP  ONE  100% zoom"},
      {"playing loop zoomed",
       trim_view_of("/s/loop.wav", 2.0f, 1.0f, 2.5f, true, true),
       "00:02.00 / 00:02.00  PLAY  LOOP  250% zoom"},
      {"bad figures", trim_view_of("/s/x.wav", 1.0f, std::nanf(""), -3.0f),
       "00:00.00 / 00:01.00  STOP  ONE  0% zoom"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const tui::Text text = ui::trim_view::header_text(c.view);
    ASSERT_EQ(text.lines.size(), 2u);
    EXPECT_EQ(ui_test::line_text(text.lines[1]), c.status);
  }
  const tui::Text header = ui::trim_view::header_text(trim_view_of("/s/kick_01.wav", 0.0f, 0.0f, 1.0f, true));
  EXPECT_EQ(ui_test::line_text(header.lines[0]), "TRIM: kick_01.wav");
  EXPECT_EQ(header.lines[0].spans[0].style.fg, tui::rgb(0, 255, 200));
  EXPECT_EQ(header.lines[1].spans[1].style.fg, tui::rgb(0, 255, 0));
  // The path "/" has no file name, so nothing follows the title's prefix.
  EXPECT_EQ(ui_test::line_text(ui::trim_view::header_text(trim_view_of("/")).lines[0]), "TRIM: ");
}

TEST(ui_trim_view, HintBarNamesTheKeys) {
  const tui::Line hints = ui::trim_view::hint_line();
  EXPECT_EQ(ui_test::line_text(hints),
            "[←/→] move  [-/+] zoom  [SPACE] play  [r] replay  [0-9] chop  [s] start  [e] end  [l] loop  [ESC] exit");
  EXPECT_EQ(hints.spans[0].style.fg, tui::rgb(255, 200, 50));
  // The words between the keys set no foreground of their own, unlike the keys, so they take the
  // colour of whatever they are drawn on.
  EXPECT_FALSE(hints.spans[1].style.fg.has_value());
}

// The view of a trimmed file, drawn through ui::draw_main.
class ui_trim_view_drawing : public testing::Test {
 protected:
  ui_trim_view_drawing() {
    // Half of 75.5 s puts the cursor at 00:37.75 in the drawn header. No decode is inserted here,
    // so a test starts in the waiting state.
    state().ui.trim_view = trim_view_of(path_, 75.5f, 0.5f);
    state().ui.trim_view->total_frames = 1000;
    state().location.navigate(app::Route::Trim{path_});
  }
  app::AppState& state() { return fixture_.state(); }
  tui::Buffer draw(tui::Rect area) {
    tui::Buffer buffer = tui::Buffer::empty(area);
    ui::draw_main(buffer, area, state());
    return buffer;
  }
  // Puts a finished decode into the playback cache under path_, which ends the spinner. The 64
  // peaks are silent, leaving the overlays to be read from the cells. The frame total goes
  // straight into the view, so a test can choose 0 whatever the audio holds.
  void decode(std::uint64_t total_frames) {
    audio::decode::DecodedAudio audio;
    audio.path = path_;
    audio.sample_rate = 44100;
    audio.peaks = std::make_shared<const std::vector<float>>(64, 0.0f);
    state().services.playback->insert_decoded(path_, std::move(audio));
    state().ui.trim_view->total_frames = total_frames;
  }

  test_support::AppStateFixture fixture_;
  // One key for the view, the route, the sample entry and the decode; a differing path in one of
  // them would break the lookups.
  std::filesystem::path path_ = "/samples/kick_01.wav";
};

TEST_F(ui_trim_view_drawing, HeaderShowsBothLinesAndTheSpinnerWaitsForTheDecode) {
  state().ui.tick_count = 5;  // frame 2
  const tui::Buffer buffer = draw({0, 0, 60, 12});
  EXPECT_EQ(ui_test::row_text(buffer, 0), "╭──────────────────────────────────────────────────────────╮");
  EXPECT_TRUE(ui_test::row_text(buffer, 1).starts_with("│TRIM: kick_01.wav  "));
  EXPECT_TRUE(ui_test::row_text(buffer, 2).starts_with("│00:37.75 / 01:15.50  STOP  ONE  100% zoom"));
  EXPECT_EQ(std::string(ui_test::at(buffer, 0, 3).symbol()), "╰");
  // Waveform rows 4..9, the spinner on row 4 + (6 - 1) / 2 = 6, centred.
  const auto spinner = ui_test::find_text(buffer, "⠹ Decoding");
  ASSERT_TRUE(spinner.has_value());
  EXPECT_EQ(spinner->y, 6);
  // The spinner text is 10 cells wide: (60 - 10) / 2 = 25.
  EXPECT_EQ(spinner->x, 25);
  EXPECT_EQ(ui_test::at(buffer, spinner->x, 6).fg, tui::rgb(100, 110, 130));
  EXPECT_EQ(ui_test::at(buffer, 0, 5).bg, tui::rgb(8, 10, 18));
  EXPECT_TRUE(ui_test::row_text(buffer, 10).starts_with("[←/→] move  [-/+] zoom"));
  // Row 11 lies below the hint bar in row 10; the background must reach this last corner too.
  EXPECT_EQ(ui_test::at(buffer, 59, 11).bg, tui::rgb(8, 10, 18));
}

// A decode whose length in frames is 0 still draws its trim brackets and
// chop markers, at position 0, instead of dividing by zero.
TEST_F(ui_trim_view_drawing, ZeroTotalFramesPutsTheOverlaysAtTheStart) {
  auto& entry = state().services.sample_types.entry_for_change(path_);
  entry.trim_points = trim::TrimPoints{std::nullopt, 500};
  entry.chop_markers = trim::ChopMarkers{};
  entry.chop_markers->markers[3] = 250;
  decode(0);
  // Moves the cursor to the far end, so it can't hide what is drawn in column 0.
  state().ui.trim_view->cursor = 1.0f;
  const ui::widgets::TrimWaveform waveform =
      ui::trim_view::waveform_for(*state().ui.trim_view, *state().services.playback->get_decoded(path_),
                                  state().services.sample_types);
  EXPECT_FALSE(waveform.trim_start.has_value());  // only the end is set
  EXPECT_EQ(waveform.trim_end, 0.0f);
  // Only slot 3 was filled. Empty slots give no marker, and the filled one keeps its slot number
  // as its index.
  ASSERT_EQ(waveform.chop_markers.size(), 1u);
  EXPECT_EQ(waveform.chop_markers[0].index, 3u);
  EXPECT_EQ(waveform.chop_markers[0].position, 0.0f);

  const tui::Buffer buffer = draw({0, 0, 40, 12});
  // The marker is drawn over the end bracket in column 0; the cursor at the
  // right edge.
  EXPECT_EQ(ui_test::column(buffer, 0, 4, 6), std::vector<std::string>(6, "3"));
  EXPECT_EQ(ui_test::column(buffer, 39, 4, 6), std::vector<std::string>(6, "│"));
  EXPECT_FALSE(ui_test::has_text(buffer, "Decoding"));
}

TEST_F(ui_trim_view_drawing, TrimPointsBecomeFractionsOfTheTotal) {
  state().services.sample_types.entry_for_change(path_).trim_points = trim::TrimPoints{250, 750};
  decode(1000);
  const ui::widgets::TrimWaveform waveform =
      ui::trim_view::waveform_for(*state().ui.trim_view, *state().services.playback->get_decoded(path_),
                                  state().services.sample_types);
  // 250 / 1000 and 750 / 1000. Both fractions are exact in binary, so plain equality works.
  EXPECT_EQ(waveform.trim_start, 0.25f);
  EXPECT_EQ(waveform.trim_end, 0.75f);
  EXPECT_TRUE(waveform.chop_markers.empty());
  EXPECT_EQ(waveform.cursor, 0.5f);
  const tui::Buffer buffer = draw({0, 0, 40, 12});
  // On 40 columns the brackets stand at 0.25 × 40 = 10 and 0.75 × 40 = 30. The two checks use the
  // first and last waveform rows, 4 and 9.
  EXPECT_EQ(std::string(ui_test::at(buffer, 10, 4).symbol()), "[");
  EXPECT_EQ(std::string(ui_test::at(buffer, 30, 9).symbol()), "]");
  EXPECT_EQ(ui_test::at(buffer, 30, 9).fg, tui::rgb(255, 0, 255));
}

}  // namespace
