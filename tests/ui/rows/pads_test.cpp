/*
 * Checks the pad row from its smallest parts up: pad_box and is_flashing are fed plain values from
 * tables, then colour choice, the drawn row and the loaded check run against a full application
 * state. In the fixture tests, assign writes straight into a pad record, draw renders the current
 * state into a fresh buffer, and the ui_test helpers read text and cell colours back. A buffer is
 * a snapshot, so a test that changes state or time has to draw again before it looks. Time comes
 * from the fixture's fake clock, which lets a flash end without waiting.
 */
#include "ui/rows/pads.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/app_state_fixture.hpp"
#include "support/tui_print.hpp"
#include "ui/support/screen.hpp"

namespace {

using namespace std::chrono_literals;
using ui::rows::PadBoxInput;
using ui::rows::SlotBox;

const tui::Color kRed = tui::rgb(255, 60, 60);
const tui::Color kWhite = tui::rgb(255, 255, 255);
const tui::Color kBackground = tui::rgb(8, 10, 18);

// The table pins which state wins. An unfocused row greys everything, even a missing or selected
// pad; on the focused row a flash beats sounding, and selection changes only the border, leaving
// label, name and background as they were.
TEST(ui_pads_row, BoxColoursByPadState) {
  struct Case {
    const char* name;
    PadBoxInput pad;
    bool selected;
    bool focused;
    std::string text;
    tui::Color label;
    tui::Style name_style;
    tui::Color background;
    tui::BorderType border;
    tui::Color border_color;
  };
  const PadBoxInput loaded{.has_sample = true, .name = "Kick A", .channel_color = kRed};
  PadBoxInput sounding = loaded;
  sounding.sounding = true;
  // Sets both flags, as a pad just hit is also playing, so the white flash colours must win over
  // the red sounding ones.
  PadBoxInput flashing = loaded;
  flashing.flashing = true;
  flashing.sounding = true;
  PadBoxInput missing = loaded;
  missing.missing = true;
  // The name is optional, so a missing file without one must show the "---" placeholder behind the
  // "! " mark.
  PadBoxInput missing_unnamed = missing;
  missing_unnamed.name.reset();
  PadBoxInput long_name = loaded;
  long_name.name = "Kick Drum Long";
  const PadBoxInput empty{};
  // The sounding background is the channel colour divided by 4 with the remainder dropped: 255,
  // 60, 60 gives 63, 15, 15. The long name has 14 characters for 8 cells, so 7 are kept and the
  // ellipsis fills the last.
  const Case cases[] = {
      {"unfocused row", loaded, false, false, "Kick A", tui::rgb(40, 45, 55), {.fg = tui::rgb(60, 65, 75)},
       kBackground, tui::BorderType::Rounded, tui::rgb(40, 45, 55)},
      {"no sample", empty, false, true, "---", tui::rgb(50, 55, 65), {.fg = tui::rgb(80, 85, 95)}, kBackground,
       tui::BorderType::Plain, tui::rgb(50, 55, 65)},
      {"missing file", missing, false, true, "! Kick A", tui::rgb(200, 80, 60),
       {.fg = tui::rgb(120, 100, 100), .add_modifier = tui::Modifier::Dim}, tui::rgb(40, 30, 30),
       tui::BorderType::Rounded, tui::rgb(200, 80, 60)},
      {"missing, no name", missing_unnamed, false, true, "! ---", tui::rgb(200, 80, 60),
       {.fg = tui::rgb(120, 100, 100), .add_modifier = tui::Modifier::Dim}, tui::rgb(40, 30, 30),
       tui::BorderType::Rounded, tui::rgb(200, 80, 60)},
      {"missing keeps its mark unfocused", missing, false, false, "! Kick A", tui::rgb(40, 45, 55),
       {.fg = tui::rgb(60, 65, 75)}, kBackground, tui::BorderType::Rounded, tui::rgb(40, 45, 55)},
      {"hit just now", flashing, false, true, "Kick A", kWhite, {.fg = kWhite, .add_modifier = tui::Modifier::Bold},
       tui::rgb(60, 60, 60), tui::BorderType::Rounded, kWhite},
      {"sounding: a quarter of red", sounding, false, true, "Kick A", kRed,
       {.fg = tui::rgb(235, 238, 255), .add_modifier = tui::Modifier::Bold}, tui::rgb(63, 15, 15),
       tui::BorderType::Rounded, kRed},
      {"loaded", loaded, false, true, "Kick A", kRed, {.fg = tui::rgb(235, 238, 255)}, kBackground,
       tui::BorderType::Rounded, kRed},
      {"selected on the focused row", loaded, true, true, "Kick A", kRed, {.fg = tui::rgb(235, 238, 255)},
       kBackground, tui::BorderType::Double, kWhite},
      {"selected empty pad", empty, true, true, "---", tui::rgb(50, 55, 65), {.fg = tui::rgb(80, 85, 95)},
       kBackground, tui::BorderType::Double, kWhite},
      {"selected on an unfocused row", loaded, true, false, "Kick A", tui::rgb(40, 45, 55),
       {.fg = tui::rgb(60, 65, 75)}, kBackground, tui::BorderType::Rounded, tui::rgb(40, 45, 55)},
      {"long name shortened", long_name, false, true, "Kick Dr…", kRed, {.fg = tui::rgb(235, 238, 255)},
       kBackground, tui::BorderType::Rounded, kRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Index 3 gives label "4", as labels count from 1; the last argument is the text width in
    // cells.
    const SlotBox box = ui::rows::pad_box(c.pad, 3, c.selected, c.focused, 8);
    EXPECT_EQ(box.label, "4");
    EXPECT_EQ(box.label_style, (tui::Style{.fg = c.label, .add_modifier = tui::Modifier::Bold}));
    EXPECT_EQ(ui_test::spans_text(box.text), c.text);
    // Stops here unless there is exactly one span, because the next check indexes text[0].
    ASSERT_EQ(box.text.size(), 1u);
    EXPECT_EQ(box.text[0].style, c.name_style);
    EXPECT_EQ(box.background, c.background);
    EXPECT_EQ(box.border_type, c.border);
    EXPECT_EQ(box.border_color, c.border_color);
  }
}

TEST(ui_pads_row, FlashLastsOneHundredMilliseconds) {
  // A made-up time point, well past zero, so the subtractions below stay positive and no real
  // clock is read.
  const auto now = std::chrono::steady_clock::time_point(100s);
  struct Case {
    const char* name;
    std::optional<std::chrono::steady_clock::time_point> hit;
    bool flashing;
  };
  // The limit is exclusive: 99 ms still flashes, 100 ms does not. A hit later than now also counts
  // as flashing, since its age is below the limit.
  const Case cases[] = {
      {"never hit", std::nullopt, false}, {"50 ms ago", now - 50ms, true},  {"99 ms ago", now - 99ms, true},
      {"100 ms ago", now - 100ms, false}, {"a second ago", now - 1s, false}, {"in the future", now + 5s, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ui::rows::is_flashing(c.hit, now), c.flashing);
  }
}

class ui_pads_row_state : public testing::Test {
 protected:
  app::AppState& state() { return fixture_.state(); }
  // Writes the record directly, so no sample is loaded from disk and the paths need not exist.
  void assign(std::size_t pad, std::filesystem::path path, std::optional<std::string> name) {
    drum_pads::DrumPad& record = state().services.drum_pads.pad(pad);
    record.path = std::move(path);
    record.name = std::move(name);
  }
  // The default area holds ten boxes of 10 columns each: a border on both sides and 8 cells of
  // text. Box n, counted from 0, therefore starts at column 10 * n.
  tui::Buffer draw(bool chops, tui::Rect area = {0, 0, 100, 4}) {
    tui::Buffer buffer = tui::Buffer::empty(area);
    ui::rows::draw_pads_row(buffer, area, state(), chops);
    return buffer;
  }
  test_support::AppStateFixture fixture_;
};

// With no colour set, the channel takes one from the kind of sample, here orange for a hi-hat. An
// explicit mixer colour overrides that, and a pad without a sample returns the caller's fallback,
// shown by the odd value 1, 2, 3.
TEST_F(ui_pads_row_state, AutoColourFollowsTheSampleType) {
  assign(2, "/samples/closed_hihat.wav", "Hat");
  EXPECT_EQ(ui::rows::channel_color(state(), 2, kBackground), tui::rgb(255, 165, 0));
  state().services.mixer.colors[2] = mixer::ChannelColor::Blue;
  EXPECT_EQ(ui::rows::channel_color(state(), 2, kBackground), tui::rgb(80, 100, 255));
  EXPECT_EQ(ui::rows::channel_color(state(), 5, tui::rgb(1, 2, 3)), tui::rgb(1, 2, 3));
}

TEST_F(ui_pads_row_state, RowShowsNamesHitsAndFocus) {
  assign(0, "/samples/kick_01.wav", "Kick A");
  assign(3, "/samples/loop_120bpm.wav", "Loop B");
  state().services.mixer.names[3] = std::string("Bass\x1b[2J");  // the channel's name wins, made safe
  // 40 ms old, so the first draw falls inside the flash.
  state().services.drum_pads.pad(0).last_trigger = state().now() - 40ms;
  tui::Buffer buffer = draw(false);
  EXPECT_EQ(ui_test::row_text(buffer, 0),
            "╔════════╗┌────────┐┌────────┐╭────────╮┌────────┐┌────────┐┌────────┐┌────────┐┌────────┐┌────────┐");
  EXPECT_EQ(ui_test::row_text(buffer, 1),
            "║[1]     ║│[2]     ││[3]     ││[4]     ││[5]     ││[6]     ││[7]     ││[8]     ││[9]     ││[0]     │");
  EXPECT_EQ(ui_test::row_text(buffer, 2),
            "║Kick A  ║│---     ││---     ││Bass[2J ││---     ││---     ││---     ││---     ││---     ││---     │");
  EXPECT_EQ(ui_test::at(buffer, 1, 1).fg, kWhite);  // flashing
  // Column 5 is a blank cell right of "[1]", so it shows the box background.
  EXPECT_EQ(ui_test::at(buffer, 5, 1).bg, tui::rgb(60, 60, 60));
  EXPECT_EQ(ui_test::at(buffer, 0, 0).fg, kWhite);  // selected on the focused row

  // The hit is now 140 ms old, which ends the flash without touching the pad.
  fixture_.fake_clock()->advance(100ms);
  buffer = draw(false);
  EXPECT_EQ(ui_test::at(buffer, 1, 1).fg, kRed);  // Auto: a kick
  EXPECT_EQ(ui_test::at(buffer, 5, 1).bg, kBackground);

  // Moving to another route takes focus off the pad row: pad 0 is still selected but loses its
  // double border and its colours, while its name stays readable.
  state().location.navigate(app::Route::Loops{0, app::SlotView::Root});
  buffer = draw(false);
  EXPECT_EQ(ui_test::at(buffer, 1, 1).fg, tui::rgb(40, 45, 55));
  EXPECT_EQ(ui_test::at(buffer, 1, 2).fg, tui::rgb(60, 65, 75));
  EXPECT_EQ(std::string(ui_test::at(buffer, 0, 0).symbol()), "╭");
  EXPECT_TRUE(ui_test::has_text(buffer, "Kick A"));
}

TEST_F(ui_pads_row_state, ChopModeShowsTheSelectedPadsChops) {
  const std::filesystem::path path = "/samples/snare_roll.wav";
  assign(4, path, "Roll");
  state().services.mixer.selected_channel = 4;
  state().services.mixer.colors[4] = mixer::ChannelColor::Red;
  trim::ChopMarkers markers;
  markers.markers[0] = 0;
  markers.markers[1] = 100;
  markers.markers[2] = 200;
  // Chop data is stored by sample path, not by pad, so this must be the path given to pad 4 for
  // the row to find it.
  auto& entry = state().services.sample_types.entry_for_change(path);
  entry.chop_markers = markers;
  entry.chop_gate = true;
  state().ui.playing_chop = 2;

  const tui::Buffer buffer = draw(true);
  EXPECT_TRUE(ui_test::row_text(buffer, 0).starts_with("╭GATE────╮╭────────╮┌────────┐"));
  EXPECT_EQ(ui_test::at(buffer, 1, 0).fg, tui::rgb(255, 255, 0));
  EXPECT_TRUE(ui_test::row_text(buffer, 2).starts_with("│CHOP 1  ││CHOP 2  ││---     │"));
  // The boxes follow the key order 1 to 9, then 0, so chop 0 sits in the last box and the first
  // box shows chop 1.
  EXPECT_TRUE(ui_test::row_text(buffer, 1).ends_with("│[0]     │"));
  EXPECT_TRUE(ui_test::row_text(buffer, 2).ends_with("│CHOP 0  │"));
  EXPECT_EQ(ui_test::at(buffer, 1, 1).fg, kRed);                        // chop 1
  EXPECT_EQ(ui_test::at(buffer, 11, 2).fg, kWhite);                     // chop 2 sounds
  EXPECT_EQ(ui_test::at(buffer, 11, 2).bg, tui::rgb(85, 20, 20));       // red / 3
  EXPECT_EQ(ui_test::at(buffer, 10, 0).fg, kWhite);
  EXPECT_EQ(ui_test::at(buffer, 21, 1).fg, tui::rgb(50, 55, 65));       // no marker 3

  // Without a file: no markers, no gate.
  state().services.drum_pads.pad(4).path.reset();
  // The markers and gate are still stored under the old path; the row must reach them through the
  // pad, whose path is now gone.
  const tui::Buffer bare = draw(true);
  EXPECT_TRUE(ui_test::row_text(bare, 0).starts_with("┌────────┐"));
  EXPECT_FALSE(ui_test::has_text(bare, "GATE"));
}

TEST_F(ui_pads_row_state, AnyPadLoaded) {
  EXPECT_FALSE(ui::rows::any_pad_loaded(state()));
  // Uses the last of the ten pads and gives it no name, so the search has to cover the whole range
  // and go by the path.
  assign(9, "/samples/x.wav", std::nullopt);
  EXPECT_TRUE(ui::rows::any_pad_loaded(state()));
}

}  // namespace
