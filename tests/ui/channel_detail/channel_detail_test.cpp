// The channel editor overlay as the user sees it: title, sections and rows
// for loaded, empty, looping and ducked channels; path shortening; the
// selected row; the meters and history marks; frames of every size; and
// that drawing asks the stem side only for its cached answer.
#include "ui/channel_detail/channel_detail.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/playback_rig.hpp"
#include "support/app_state_fixture.hpp"
#include "support/counting_stem_side.hpp"
#include "ui/support/screen.hpp"

namespace {

using mixer::ChannelDetailControl;
using ui_test::find_text;
using ui_test::has_text;
using ui_test::screen_text;

// Cells are compared with this exact colour to decide which rows are lit, so it has to match the
// background the overlay gives the selected control.
constexpr tui::Color kSelectedBackground = tui::rgb(8, 18, 14);

// rig_ must stay declared before fixture_: members are built in declaration order, and the
// constructor builds fixture_ from rig_.fixture_options(). Destruction runs the other way, so the
// rig outlives the state made from its options.
class ChannelOverlay : public ::testing::Test {
 protected:
  ChannelOverlay() : fixture_(rig_.fixture_options()) {
    // Sets the stem tool's answer by hand, so the Stems row reads [INSTALL] whatever is on the
    // machine that runs the tests.
    state().services.playback->stems().set_tool_available(false);
  }

  app::AppState& state() { return fixture_.state(); }

  // Resets the slot to a default pad before filling it, so flags such as missing do not carry
  // over. A test that wants such a flag has to set it after this call.
  void load_pad(std::size_t pad, const std::filesystem::path& path, std::string name) {
    drum_pads::DrumPad& slot = state().services.drum_pads.pad(pad);
    slot = drum_pads::DrumPad{};
    slot.path = path;
    slot.name = std::move(name);
  }
  // Channels count from zero here, while the title counts from one. The whole editor state is
  // replaced, which also ends name editing, so a test that edits the name must set editing_name
  // after opening.
  void open(std::size_t channel, ChannelDetailControl selected = ChannelDetailControl::File) {
    state().ui.channel_detail = mixer::ChannelDetailState{.channel = channel, .selected = selected, .editing_name = false};
  }

  // Starts from an empty buffer on each call, so nothing from an earlier draw can satisfy a later
  // check. The fixed coordinates in the tests are worked out for the default 120 x 40 size.
  tui::Buffer draw(std::uint16_t width = 120, std::uint16_t height = 40) {
    tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, width, height});
    tui::Frame frame(buffer);
    ui::channel_detail::draw_channel_detail_overlay(frame, state());
    return buffer;
  }

  app_test::PlaybackRig rig_;
  test_support::AppStateFixture fixture_;
};

TEST_F(ChannelOverlay, NothingWithoutAnOpenEditor) {
  const tui::Buffer buffer = draw();
  // Compares the text of the two screens, not their colours.
  EXPECT_EQ(screen_text(buffer), screen_text(tui::Buffer::empty(buffer.area())));
}

TEST_F(ChannelOverlay, LoadedPadShowsItsSectionsAndRows) {
  load_pad(0, "/Users/me/Samples/Drums/kick.wav", "Kick A");
  open(0);
  const tui::Buffer buffer = draw();
  const std::string text = screen_text(buffer);
  EXPECT_TRUE(has_text(buffer, " Channel 1: Kick A "));
  for (const char* header : {"── File ", "── Mix ", "── Tone ", "── Sidechain "}) EXPECT_TRUE(has_text(buffer, header)) << header;
  EXPECT_FALSE(has_text(buffer, "── Sync "));
  // The leading spaces are part of the check: they show that the label is right-aligned in its
  // column.
  EXPECT_TRUE(has_text(buffer, "       File  /U/m/S/D/kick.wav"));
  EXPECT_TRUE(has_text(buffer, "Type  ◀ Kick ▶"));
  EXPECT_TRUE(has_text(buffer, "Loop  ◀ Off ▶"));
  EXPECT_FALSE(has_text(buffer, "At Pattern End"));
  EXPECT_TRUE(has_text(buffer, "Stems  ◀ [INSTALL] ▶"));
  EXPECT_TRUE(has_text(buffer, "Source  ◀ Off ▶"));
  EXPECT_TRUE(has_text(buffer, "[ESC] close  [↑/↓] select  [←/→] adjust  [R] reset  [SPACE] play"));
  // Popup 96 × 27 (18 rows + 9) centred: the frame's corner at (12, 6).
  EXPECT_EQ(ui_test::at(buffer, 12, 6).symbol(), "╔");
  // The frame takes the automatic colour of the sample type, here the Kick that the Type row also
  // shows.
  EXPECT_EQ(ui_test::at(buffer, 12, 6).fg, mixer::auto_color(types::SampleType::Kick));
}

TEST_F(ChannelOverlay, EmptyPadHasNoSampleRows) {
  // No pad is loaded first, so this is the default empty slot. Index 9 is the tenth channel, which
  // the title shows as 0.
  open(9);
  const tui::Buffer buffer = draw();
  EXPECT_TRUE(has_text(buffer, " Channel 0: (empty) "));
  EXPECT_TRUE(has_text(buffer, "File  (no file)"));
  EXPECT_FALSE(has_text(buffer, "Type  ◀"));
  EXPECT_FALSE(has_text(buffer, "Loop  ◀"));
  // The Mix header follows one empty row under the Name and Color row.
  const auto name = find_text(buffer, "Name  (empty)");
  const auto mix = find_text(buffer, "── Mix ");
  ASSERT_TRUE(name && mix);
  EXPECT_EQ(mix->y, name->y + 2);
  // Three columns past the match skips the two rule glyphs and the space, landing on the M of Mix.
  EXPECT_EQ(ui_test::at(buffer, mix->x + 3, mix->y).fg, tui::rgb(100, 110, 130));
}

TEST_F(ChannelOverlay, LoopingAndDuckedChannelShowsEveryRow) {
  load_pad(2, "loops/a.wav", "Loop");
  load_pad(4, "/s/b.wav", "Bass line");
  // The loop mode is looked up by path, so this string has to equal the one given to load_pad for
  // pad 2.
  state().services.sample_types.set_loop_mode("loops/a.wav", true);
  // The source is a zero-based channel: 4 is shown as [5], followed by the name of pad 4, which is
  // why that pad is loaded too.
  state().services.mixer.channels[2].duck_source = 4;
  state().services.mixer.channels[2].sync = mixer::SyncMultiple::X0_125;
  state().services.drum_pads.pad(2).missing = true;
  open(2);
  const tui::Buffer buffer = draw();
  EXPECT_TRUE(has_text(buffer, "File  l/a.wav [MISSING]"));
  EXPECT_TRUE(has_text(buffer, "At Pattern End  ◀ Stop ▶"));
  EXPECT_TRUE(has_text(buffer, "Source  ◀ [5] Bass line ▶"));
  EXPECT_TRUE(has_text(buffer, "Amount"));
  EXPECT_TRUE(has_text(buffer, "Release"));
  EXPECT_TRUE(has_text(buffer, "── Sync "));
  EXPECT_TRUE(has_text(buffer, "Sync  ◀ ⅛x ▶"));
}

// Folders shrink to their first character and the file name stays whole. The third case shows that
// "." and ".." are dropped without being resolved, since b survives the ".." after it, and that
// the two-byte ü is kept as one character.
TEST_F(ChannelOverlay, PathShortening) {
  struct Case {
    const char* path;
    const char* shown;
  };
  const Case cases[] = {
      {"/Users/me/Samples/Drums/kick.wav", "/U/m/S/D/kick.wav"},
      {"loops/a.wav", "l/a.wav"},
      {"/a/./b/../ünï/x.wav", "/a/b/ü/x.wav"},
      {"kick.wav", "kick.wav"},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::channel_detail::shorten_path(c.path), c.shown) << c.path;
}

TEST_F(ChannelOverlay, OnlyTheSelectedControlIsHighlighted) {
  load_pad(0, "/s/kick.wav", "Kick");
  struct Case {
    ChannelDetailControl selected;
    const char* item;  // the text of the highlighted item, or none
  };
  const Case cases[] = {
      {ChannelDetailControl::Pan, "Pan"},
      {ChannelDetailControl::Stems, "Stems"},
      {ChannelDetailControl::File, "File"},
      {ChannelDetailControl::Sync, nullptr},    // hidden: nothing lit
      {ChannelDetailControl::Amount, nullptr},  // hidden without a source
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.selected));
    open(0, c.selected);
    const tui::Buffer buffer = draw();
    // Collects lit rows from the entire screen, so a highlight on a wrong row is caught as well as
    // a missing one. The loop bounds are draw's default size.
    std::set<std::uint16_t> lit_rows;
    for (std::uint16_t y = 0; y < 40; ++y) {
      for (std::uint16_t x = 0; x < 120; ++x) {
        if (ui_test::at(buffer, x, y).bg == kSelectedBackground) lit_rows.insert(y);
      }
    }
    if (c.item == nullptr) {
      EXPECT_TRUE(lit_rows.empty());
      continue;
    }
    // The two spaces are the gap between a label and its control; with them the search aims at the
    // row's label and not at another use of the word.
    const auto at = find_text(buffer, std::string(c.item) + "  ");
    ASSERT_TRUE(at);
    // Equality means one lit row and no other. The next two checks place the highlight on the
    // label itself.
    EXPECT_EQ(lit_rows, std::set<std::uint16_t>{at->y});
    EXPECT_EQ(ui_test::at(buffer, at->x, at->y).bg, kSelectedBackground);
    EXPECT_EQ(ui_test::at(buffer, at->x, at->y).fg, tui::rgb(0, 255, 200));
  }
}

TEST_F(ChannelOverlay, NameRowWhileEditing) {
  load_pad(1, "/s/snare.wav", "Snare");
  // The mixer's name takes precedence over the pad's own name, so the row shows Sn and not Snare.
  // The bar after it is the editing cursor.
  state().services.mixer.names[1] = "Sn";
  open(1, ChannelDetailControl::Name);
  state().ui.channel_detail->editing_name = true;
  EXPECT_TRUE(has_text(draw(), "Name  Sn|"));
  state().services.mixer.names[1] = std::string(300, 'x');  // longer than the popup
  state().ui.channel_detail->editing_name = false;
  // Four letters are enough to show that an overlong name still appears in the title.
  EXPECT_TRUE(has_text(draw(), " Channel 2: xxxx"));
}

TEST_F(ChannelOverlay, LevelMeterAndRecentPeak) {
  load_pad(0, "/s/kick.wav", "Kick");
  open(0);
  rig_.player->pad_playing[0] = true;
  state().ui.pad_levels[0] = 0.5f;
  state().services.mixer.peak_levels[0] = 0.8f;
  // Stamping the peak with the current time makes it recent, so the mark is drawn at 0.8 and not
  // at the level.
  state().services.mixer.peak_times[0] = state().now();
  tui::Buffer buffer = draw();
  EXPECT_TRUE(has_text(buffer, "0.50 (-6.0 dB)"));
  const auto peak = find_text(buffer, "   Peak");
  ASSERT_TRUE(peak);
  // Rows are 92 wide: meter width M = 92 - 7 - 2 - 20 = 63, from two
  // columns after the label; the level text two columns after the meter.
  const std::uint16_t start = peak->x + 9;
  EXPECT_EQ(ui_test::at(buffer, start, peak->y).symbol(), "█");
  // Half of 63 is 31.5, which rounds to 32 full cells: offsets 0 to 31 are filled and offset 32 is
  // the first empty one.
  EXPECT_EQ(ui_test::at(buffer, start + 31, peak->y).symbol(), "█");
  EXPECT_EQ(ui_test::at(buffer, start + 32, peak->y).symbol(), "░");
  // 0.8 × 63 = 50.4, so the mark sits at offset 50, beyond the filled part.
  EXPECT_EQ(ui_test::at(buffer, start + 50, peak->y).symbol(), "▌");  // nearest(0.8 × 63)
  EXPECT_EQ(ui_test::at(buffer, start + 62, peak->y).symbol(), "░");
  EXPECT_EQ(ui_test::at(buffer, start + 65, peak->y).symbol(), "0");

  fixture_.fake_clock()->advance(std::chrono::seconds(2));
  rig_.player->pad_playing[0] = false;  // not sounding: level 0
  buffer = draw();
  // The stored pad level is still 0.5; the zero comes from the pad no longer playing. Silence
  // reads as a floor of -60 dB, because the logarithm of zero has no finite value.
  EXPECT_TRUE(has_text(buffer, "0.00 (-60.0 dB)"));
  EXPECT_EQ(ui_test::at(buffer, start, peak->y).symbol(), "▌");  // the peak is back on the first cell
}

TEST_F(ChannelOverlay, HistoryMarksBeforeTheRingIsFull) {
  load_pad(0, "/s/kick.wav", "Kick");
  open(0);
  mixer::ChannelOutputBuffer& history = state().services.output_buffer;
  std::array<float, 10> levels{};
  levels[0] = 0.8f;
  const std::array<float, 10> none{};
  // Leaves the ring partly filled, the case in which the oldest tick is not at the left edge.
  for (int i = 0; i < 100; ++i) history.record_tick(levels, none);  // fewer than 240 ticks
  history.trigger_marks[0].push(history.tick_count);                // now: the right edge
  history.cycle_marks[0].push(0);                                    // the oldest kept tick
  const tui::Buffer buffer = draw();
  const auto rule = find_text(buffer, "[ESC]");
  ASSERT_TRUE(rule);
  // The history area: inside the frame (x 13 .. 106), below its top rule.
  const std::uint16_t right = 12 + 96 - 2;
  const std::uint16_t bottom = rule->y - 1;
  EXPECT_EQ(ui_test::at(buffer, right, bottom).fg, tui::rgb(255, 0, 200));
  // The axis spans 240 ticks even when fewer are stored. A mark 100 ticks old lies at 1 - 100/240
  // = 0.583 of the 93 steps between the first and last column, 54.25, rounded to 54: column 67.
  const std::uint16_t left_column = static_cast<std::uint16_t>(13 + std::lround((1.0 - 100.0 / 240.0) * 93));
  EXPECT_EQ(ui_test::at(buffer, left_column, bottom).symbol(), "┃");
  EXPECT_EQ(ui_test::at(buffer, left_column, bottom).fg, tui::rgb(0, 255, 128));
}

TEST_F(ChannelOverlay, EveryFrameSizeDrawsInsideTheBuffer) {
  load_pad(3, "/a/very/long/path/with/many/levels/of/folders/and_a_long_name.wav", std::string(200, 'n'));
  state().services.mixer.channels[3].duck_source = 3;
  state().services.mixer.channels[3].gain = -7.0f;  // out of range: drawn as stored
  open(12);  // a broken channel index draws the last channel
  // Widths run from 1 to 127 and heights from 1 to 45, from a single cell to frames larger than
  // the popup.
  for (std::uint16_t width = 1; width <= 130; width += 7) {
    for (std::uint16_t height = 1; height <= 45; height += 4) {
      SCOPED_TRACE(testing::Message() << width << "x" << height);
      const tui::Buffer buffer = draw(width, height);
      EXPECT_EQ(buffer.content().size(), std::size_t{width} * height);
    }
  }
  const tui::Buffer narrow = draw(40, 20);
  EXPECT_EQ(ui_test::at(narrow, 0, 1).symbol(), "╔");  // the 50-column popup at x 0, clipped
}

// Builds its own state instead of using the shared fixture, because the stem options must carry
// the probe counter.
TEST(UiChannelDetailStemTool, HundredFramesMakeNoProbe) {
  auto probes = std::make_shared<int>(0);
  test_support::AppStateFixture fixture(test_support::counting_stem_options(probes));
  fixture.state().services.drum_pads.pad(0).path = "/s/kick.wav";
  fixture.state().ui.channel_detail = mixer::ChannelDetailState{.channel = 0, .selected = ChannelDetailControl::Stems, .editing_name = false};
  // Read after setup, so a probe made while building the state does not count against drawing.
  const int before = *probes;
  tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, 120, 40});
  for (int i = 0; i < 100; ++i) {
    tui::Frame frame(buffer);
    ui::channel_detail::draw_channel_detail_overlay(frame, fixture.state());
  }
  EXPECT_EQ(*probes, before);
  // Shows that the Stems row really was drawn, so the unchanged counter is not the result of
  // skipping it.
  EXPECT_TRUE(has_text(buffer, "[INSTALL]"));
}

}  // namespace
