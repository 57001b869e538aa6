// The mixer strips: colours, overlays, label rows, the silent strip's still
// level and the stem disk-cache question.
#include "ui/mixer/mixer_view.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/app_state_fixture.hpp"
#include "support/tui_print.hpp"
#include "support/visualizer_fixtures.hpp"
#include "ui/support/screen.hpp"

namespace {

using test_support::AppStateFixture;

// Checks the mixer strips by drawing them into memory buffers and reading back symbols and
// colours. The rig joins an app state with a scripted player, whose playing flags the tests set
// and whose queries they count, to seams that replace the stem disk lookup and supply the
// still-level memo. A test assigns pads and sets mixer fields, then draws; each draw gets a new
// buffer, but the memo and the query counters carry over from draw to draw. The seams hold
// pointers into the rig itself, so a rig has to stay where it was built.
struct StripRig {
  AppStateFixture fixture{test_support::scripted_player_options()};
  ui::mixer::StillLevelMemo memo;
  int disk_queries = 0;
  bool on_disk = false;
  ui::mixer::MixerViewSeams seams{.stems_on_disk = [this](const std::filesystem::path&) {
                                    ++disk_queries;
                                    return on_disk;
                                  },
                                  .memo = &memo};

  app::AppState& state() { return fixture.state(); }
  test_support::ScriptedPlayer& player() { return *test_support::scripted_player(state()); }
  // Sets only the pad's path and name; no file or audio is created. Tests that need samples insert
  // them under this path, and the missing flag is set separately.
  void assign(std::size_t channel, std::string name = "kick") {
    state().services.drum_pads.pad(channel).path = "/samples/" + name + ".wav";
    state().services.drum_pads.pad(channel).name = name;
  }
  tui::Buffer draw(std::size_t channel, std::uint16_t width, std::uint16_t height, bool selected = false) {
    tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, width, height});
    ui::mixer::draw_fader_channel(buffer, buffer.area(), channel, state(), selected, seams);
    return buffer;
  }
};

// Removes spaces only, at both ends. An all-blank text becomes empty in the first loop, and the
// second loop's empty check keeps front() from being called on it.
std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  return text;
}

// The text inside the borders of row y.
std::string inner_row(const tui::Buffer& buffer, std::uint16_t y) {
  std::string out;
  // Comparing x + 1 with the width leaves out the right border, and a buffer one or two columns
  // wide gives an empty text.
  for (std::uint16_t x = 1; x + 1 < buffer.area().width; ++x) out += buffer.cell(x, y)->symbol();
  return trimmed(out);
}

TEST(UiMixerView, CenterTextCountsCharacters) {
  struct Case {
    std::string text;
    std::size_t width;
    std::string expected;
  };
  // The result is exactly the asked width, and an odd spare column goes to the right: "[M]" in 8
  // leaves 5, split into 2 and 3. Text that is too long loses its end. "é" and "⠋" take several
  // bytes but count as one character.
  for (const Case& c : std::vector<Case>{{"[M]", 8, "  [M]   "}, {"Stretching", 8, "Stretchi"}, {"é", 3, " é "},
                                         {"⠋", 1, "⠋"}, {"", 2, "  "}, {"abc", 0, ""}}) {
    EXPECT_EQ(ui::mixer::center_text(c.text, c.width), c.expected) << c.text;
  }
  tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, 6, 1});
  ui::mixer::render_centered_text(buffer, tui::Rect{0, 0, 6, 1}, "ééé", {});
  // Three characters in 6 columns leave 3 spare: 1 on the left, 2 on the right. Counting the 6
  // bytes instead would leave no padding at all.
  EXPECT_EQ(ui_test::row_text(buffer, 0), " ééé  ");
}

TEST(UiMixerView, FrameAndLabelRows) {
  StripRig rig;
  rig.assign(0, "a_rather_long_name_x");  // 20 characters
  const tui::Buffer loaded = rig.draw(0, 10, 12, true);
  EXPECT_EQ(loaded.cell(0, 0)->symbol(), "╭");
  EXPECT_EQ(inner_row(loaded, 9), "[1]");
  // The borders leave 8 columns, so the name keeps 7 characters and the ellipsis takes the eighth.
  EXPECT_EQ(inner_row(loaded, 10), "a_rathe…");
  EXPECT_EQ(rig.draw(9, 10, 12).cell(0, 0)->symbol(), "┌");
  EXPECT_EQ(inner_row(rig.draw(9, 10, 12), 9), "[0]");
  EXPECT_EQ(inner_row(rig.draw(9, 10, 12), 10), "---");
  // Control characters from a session file never reach the screen.
  rig.state().services.mixer.names[1] = std::string("bad\x1b[2Jname");
  // The mixer's own name for the channel wins over the pad's "kick". Only the escape character is
  // dropped; the printable "[2J" after it stays, and the 10 characters just fill the 12-column
  // strip.
  rig.assign(1);
  EXPECT_EQ(inner_row(rig.draw(1, 12, 12), 10), "bad[2Jname");
}

TEST(UiMixerView, OverlaysInTableOrder) {
  struct Case {
    std::string name;
    bool mute;
    bool solo;
    bool missing;
    std::vector<std::string> rows;  // meter rows mid − 1 and mid
  };
  // A 10 × 12 strip: meter rows 1 to 8, mid = 5.
  const std::vector<Case> cases{
      {"mute alone at mid", true, false, false, {"", "[M]"}},
      {"mute above solo", true, true, false, {"[M]", "[S]"}},
      {"solo alone", false, true, false, {"", "[S]"}},
      {"missing file", false, false, true, {"", "Missing"}},
  };
  for (const Case& c : cases) {
    StripRig rig;
    rig.assign(2);
    rig.state().services.mixer.mutes[2] = c.mute;
    rig.state().services.mixer.solos[2] = c.solo;
    rig.state().services.drum_pads.pad(2).missing = c.missing;
    // Drawn unselected, because the key hints of a selected strip contain brackets too and would
    // confuse the check of row 4.
    const tui::Buffer buffer = rig.draw(2, 10, 12);
    // Row 4 can hold meter symbols, so a row without a bracket counts as having no overlay.
    EXPECT_EQ(inner_row(buffer, 4).find("[") == std::string::npos ? "" : inner_row(buffer, 4), c.rows[0]) << c.name;
    EXPECT_NE(inner_row(buffer, 5).find(c.rows[1]), std::string::npos) << c.name << ": " << inner_row(buffer, 5);
  }
}

TEST(UiMixerView, KeyHintsOnTheSelectedStripWhileNothingPlays) {
  StripRig rig;
  rig.assign(0);
  const std::string screen = ui_test::screen_text(rig.draw(0, 10, 12, true));
  for (const char* hint : {"[c]hop", "[m]ute", "[s]olo", "[ENTR]"}) EXPECT_NE(screen.find(hint), std::string::npos) << hint;
  // Pad 7 is not the drawn strip's pad, which shows that the test covers all pads and not just the
  // strip's own.
  rig.player().pad_playing[7] = true;  // any pad playing hides them
  EXPECT_EQ(ui_test::screen_text(rig.draw(0, 10, 12, true)).find("[c]hop"), std::string::npos);
  rig.player().pad_playing[7] = false;
  rig.state().ui.chop_view = true;
  EXPECT_NE(ui_test::screen_text(rig.draw(0, 10, 12, true)).find("[C] chop"), std::string::npos);
  // A separate rig with no pads assigned: an empty strip offers a different hint.
  StripRig empty;
  EXPECT_NE(ui_test::screen_text(empty.draw(3, 10, 12, true)).find("[ENTER]"), std::string::npos);
}

TEST(UiMixerView, DimmingAndBadgeColours) {
  StripRig rig;
  rig.assign(0);
  rig.assign(1);
  rig.state().services.mixer.colors[0] = mixer::ChannelColor::Red;
  rig.state().services.mixer.colors[1] = mixer::ChannelColor::Red;
  rig.state().services.mixer.colors[5] = mixer::ChannelColor::Red;
  // One solo anywhere dims the other strips, with or without a sample, so this line also affects
  // channels 0, 5 and 6 below.
  rig.state().services.mixer.solos[1] = true;
  rig.state().services.mixer.mutes[5] = true;
  // Channel 0 is not soloed: two-fifths of its colours, selected label included.
  EXPECT_EQ(rig.draw(0, 10, 12, true).cell(0, 0)->fg, tui::rgb(102, 24, 24));
  // The soloed channel keeps its own colours; its badge is the channel colour.
  const tui::Buffer soloed = rig.draw(1, 10, 12, true);
  EXPECT_EQ(soloed.cell(0, 0)->fg, tui::rgb(255, 60, 60));
  // Without a sample: the greys, but the badge keeps the named colour, undimmed.
  const tui::Buffer empty = rig.draw(5, 10, 12);
  const auto badge = ui_test::find_text(empty, "[M]");
  ASSERT_TRUE(badge.has_value());
  EXPECT_EQ(empty.cell(badge->x, badge->y)->fg, tui::rgb(255, 60, 60));
  EXPECT_EQ(empty.cell(0, 0)->fg, tui::rgb(16, 18, 22));  // (40,45,55) dimmed
  // An Auto channel without a sample gets the default badge colour.
  rig.state().services.mixer.mutes[6] = true;
  const tui::Buffer auto_empty = rig.draw(6, 10, 12);
  const auto auto_badge = ui_test::find_text(auto_empty, "[M]");
  ASSERT_TRUE(auto_badge.has_value());
  EXPECT_EQ(auto_empty.cell(auto_badge->x, auto_badge->y)->fg, tui::rgb(0, 255, 200));
}

TEST(UiMixerView, SmallStripsDrawWhatFits) {
  StripRig rig;
  rig.assign(0);
  rig.state().services.mixer.mutes[0] = true;
  // Four rows: border only.
  const tui::Buffer four = rig.draw(0, 10, 4, true);
  EXPECT_EQ(inner_row(four, 1), "");
  EXPECT_EQ(inner_row(four, 2), "");
  // Five rows: a one-row meter, no overlays, label rows still there.
  const tui::Buffer five = rig.draw(0, 10, 5, true);
  EXPECT_EQ(ui_test::screen_text(five).find("[M]"), std::string::npos);
  // The five rows are border, meter, label, name and border, which puts the label in row 2.
  EXPECT_EQ(inner_row(five, 2), "[1]");
  for (std::uint16_t w : {1, 2, 3}) {
    // Only returning matters here; at these widths the borders leave one column or none.
    for (std::uint16_t h : {1, 2, 3, 6}) rig.draw(0, w, h, true);
  }
}

TEST(UiMixerView, PlayingStripUsesTheCachedLevelAndPeak) {
  StripRig rig;
  rig.assign(0);
  rig.state().services.mixer.colors[0] = mixer::ChannelColor::Red;
  rig.player().pad_playing[0] = true;
  // While the pad plays, the meter takes its level from this cached value, so the test needs no
  // audio.
  rig.state().ui.pad_levels[0] = 1.0f;
  // 10 × 8: a four-row meter in rows 1 to 4.
  const tui::Buffer full = rig.draw(0, 10, 8);
  // From the bottom up the colour runs from the channel's own to yellow, then orange at the top.
  // Row 3 is halfway between red and yellow: green (60 + 255) / 2 = 157.5, cut to 157, and blue 60
  // / 2 = 30.
  EXPECT_EQ(full.cell(1, 4)->fg, tui::rgb(255, 60, 60));
  EXPECT_EQ(full.cell(1, 3)->fg, tui::rgb(255, 157, 30));
  EXPECT_EQ(full.cell(1, 2)->fg, tui::rgb(255, 255, 0));
  EXPECT_EQ(full.cell(1, 1)->fg, tui::rgb(255, 160, 0));
  // Peak recency: shown under 2 s, and when the clock went backwards.
  rig.state().ui.pad_levels[0] = 0.0f;
  rig.state().services.mixer.peak_levels[0] = 1.0f;
  struct Case {
    std::chrono::milliseconds age;
    bool shown;
  };
  for (const Case& c : std::vector<Case>{{std::chrono::milliseconds(1999), true},
                                         {std::chrono::milliseconds(2000), false},
                                         {std::chrono::milliseconds(-500), true}}) {
    // The age is taken from the state's clock: the limit of 2000 ms itself is already too old, and
    // an age of -500 ms puts the peak in the future.
    rig.state().services.mixer.peak_times[0] = rig.state().now() - c.age;
    EXPECT_EQ(rig.draw(0, 10, 8).cell(1, 1)->symbol() == "▀", c.shown) << c.age.count();
  }
}

TEST(UiMixerView, StillLevelIsTheRmsReadOnce) {
  StripRig rig;
  rig.assign(0);
  const std::filesystem::path path = *rig.state().services.drum_pads.pad(0).path;
  // The audio goes in under the pad's own path, since that is how the strip finds its samples.
  rig.state().services.playback->insert_decoded(path, test_support::constant_audio(path, 44100, 1.0f));
  rig.player().pad_playing[0] = false;
  // RMS 1.0: still level 0.3 lights the bottom two of four rows, at a third.
  const tui::Buffer first = rig.draw(0, 10, 8);
  const tui::Buffer second = rig.draw(0, 10, 8);
  // The second draw must be answered from the memo; reading all samples again on each frame would
  // be wasted work.
  EXPECT_EQ(rig.memo.computations(), 1u);
  EXPECT_EQ(ui_test::screen_text(first), ui_test::screen_text(second));
  EXPECT_EQ(first.cell(1, 4)->symbol(), "█");
  EXPECT_EQ(first.cell(1, 3)->symbol(), "█");
  EXPECT_EQ(first.cell(1, 2)->symbol(), "░");
  // The still level is the RMS times 0.3, so a constant 0.5 gives 0.15. No samples give 0 rather
  // than a division by zero.
  EXPECT_FLOAT_EQ(ui::mixer::still_level(std::vector<float>(10, 0.5f)), 0.15f);
  EXPECT_FLOAT_EQ(ui::mixer::still_level({}), 0.0f);
}

TEST(UiMixerView, MemoHoldsBuffersWeakly) {
  ui::mixer::StillLevelMemo memo;
  auto loud = std::make_shared<const std::vector<float>>(8, 1.0f);
  EXPECT_FLOAT_EQ(memo.level(loud), 0.3f);
  // This weak pointer shows whether the memo still owns the samples once the test's own pointer is
  // released.
  std::weak_ptr<const std::vector<float>> gone = loud;
  loud.reset();
  EXPECT_TRUE(gone.expired());  // the memo does not keep the samples alive
  // A new buffer (perhaps at the old address) is read afresh.
  auto quiet = std::make_shared<const std::vector<float>>(8, 0.0f);
  EXPECT_FLOAT_EQ(memo.level(quiet), 0.0f);
  // One computation for each buffer: a leftover entry matched by address alone would have kept the
  // count at 1 and returned 0.3.
  EXPECT_EQ(memo.computations(), 2u);
  // Eleven live buffers: the memo keeps ten, and still answers right.
  std::vector<std::shared_ptr<const std::vector<float>>> many;
  // Each buffer has its own constant value, from 0.0 to 1.0, so an answer taken from another
  // buffer's entry would differ.
  for (int i = 0; i < 11; ++i) many.push_back(std::make_shared<const std::vector<float>>(4, 0.1f * i));
  for (const auto& samples : many) memo.level(samples);
  // A second pass over buffers that are all still alive: one that lost its place has to be
  // computed again with the same result.
  for (std::size_t i = 0; i < many.size(); ++i) {
    EXPECT_FLOAT_EQ(memo.level(many[i]), ui::mixer::still_level(*many[i])) << i;
  }
}

TEST(UiMixerView, StemDiskCacheAskedOnlyAfterTheCheaperTests) {
  StripRig rig;
  rig.assign(0);
  rig.draw(0, 12, 12);
  EXPECT_EQ(rig.disk_queries, 0);  // stem All: never asked
  // Any stem other than All needs its split audio, which is what brings the disk lookup into play.
  rig.state().services.mixer.channels[0].stem = audio::stems::StemType::Drums;
  const tui::Buffer waiting = rig.draw(0, 12, 12);
  EXPECT_EQ(rig.disk_queries, 1);
  EXPECT_NE(ui_test::screen_text(waiting).find("Splitting"), std::string::npos) << ui_test::screen_text(waiting);
  // A strip narrower than the text shows what fits.
  EXPECT_NE(ui_test::screen_text(rig.draw(0, 10, 12)).find("│Splittin│"), std::string::npos);
  // The answer is not kept between draws: each draw that gets as far as the lookup asks once more.
  EXPECT_EQ(rig.disk_queries, 2);
  EXPECT_NE(ui_test::screen_text(waiting).find("ZzZ"), std::string::npos);
  // With the stem found on disk there is nothing to wait for, so the sleeping mark goes.
  rig.on_disk = true;
  EXPECT_EQ(ui_test::screen_text(rig.draw(0, 12, 12)).find("ZzZ"), std::string::npos);
  EXPECT_EQ(rig.disk_queries, 3);
  rig.state().services.drum_pads.pad(0).missing = true;  // rows 7 to 11 skipped
  rig.draw(0, 12, 12);
  // The missing flag is tested before the disk, so the count stays at 3 although the stem is still
  // Drums.
  EXPECT_EQ(rig.disk_queries, 3);
}

TEST(UiMixerView, PlayingAskedPadByPad) {
  StripRig rig;
  rig.assign(0);
  // Cleared so that only the queries of the following draw are counted.
  rig.player().playing_queries = 0;
  rig.draw(0, 10, 12, true);
  // One for the strip's own meter, then pads 0 to 9 for the key hints.
  EXPECT_EQ(rig.player().playing_queries, 11u);
}

TEST(UiMixerView, MixerSplitsIntoTenStrips) {
  StripRig rig;
  rig.assign(0);
  tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, 100, 12});
  // Called without the rig's seams, so the defaults apply. 100 columns give ten strips of 10, and
  // strip i starts at x = 10 × i.
  ui::mixer::draw_mixer_channels(buffer, buffer.area(), rig.state());
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(buffer.cell(static_cast<std::uint16_t>(i * 10), 0)->symbol(), i == 0 ? "╭" : "┌") << i;
  }
  for (std::uint16_t w : {1, 5, 9, 11}) {
    tui::Buffer small = tui::Buffer::empty(tui::Rect{0, 0, w, 3});
    // The area is far larger than the buffer, so the strips must be clipped to it, including at
    // widths that do not divide by ten.
    ui::mixer::draw_mixer_channels(small, tui::Rect{0, 0, 200, 60}, rig.state());
  }
}

}  // namespace
