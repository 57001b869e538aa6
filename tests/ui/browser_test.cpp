/*
 * Draws the file browser pane from an application state and checks the resulting cells. The
 * fixture supplies a real folder, so a test writes files, refreshes the navigator, sets the route
 * and the selected row, and only then draws. The route decides whether the pane has focus and
 * which of two listings it shows: the navigator's folder, or a flat list of files held in the UI
 * state. The last tests check the scroll arithmetic and the hint line without a pane.
 */
#include "ui/browser.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "audio/wav/pcm16.hpp"
#include "support/app_state_fixture.hpp"
#include "support/tui_print.hpp"
#include "ui/support/screen.hpp"

namespace {

using app::PadView;
using app::Route;
using FlattenState = decltype(app::AppUiState::flatten)::value_type;
using FlattenEntry = decltype(FlattenState::entries)::value_type;

// The background of a row that is not selected; tests compare with it to prove that a highlight is
// absent.
const tui::Color kBackground = tui::rgb(8, 10, 18);

// Writes 441 mono samples at 44'100 per second, a valid file of 10 ms. The assertion leaves only
// this function, so a caller still goes on after a failed write, with the test marked as failed.
void write_wav(const std::filesystem::path& path) {
  const std::vector<float> samples(441, 0.25f);
  ASSERT_TRUE(audio::wav::write_pcm16(path, samples, 1, 44100)) << path;
}

class ui_browser_pane : public testing::Test {
 protected:
  app::AppState& state() { return fixture_.state(); }
  const std::filesystem::path& folder() const { return fixture_.browser_folder(); }

  // A folder of short WAVs written here, a sub-folder, the browser on it.
  void fill_folder() {
    std::filesystem::create_directory(folder() / "loops");
    for (const char* name : {"kick_01.wav", "snare.wav", "closed_hihat.wav", "pad.wav"}) write_wav(folder() / name);
    // The navigator holds the listing it last read, so the new files have no rows until this
    // refresh.
    ASSERT_TRUE(state().services.navigator.refresh());
  }
  // Looks the row up by name, so tests don't depend on the sort order. Folders are listed without
  // the slash that the pane adds, and the parent is "..". The index holds until the next refresh.
  // An unknown name fails the test and returns 0, which lets the remaining checks run.
  std::size_t row_of(std::string_view name) const {
    const auto& entries = fixture_.state().services.navigator.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].name == name) return i;
    }
    ADD_FAILURE() << "no row " << name;
    return 0;
  }
  // Renders into a fresh buffer, so nothing of an earlier draw can satisfy a check. The default 12
  // rows leave nine for the list after two borders and the hint row.
  tui::Buffer draw(tui::Rect area = {0, 0, 80, 12}) {
    tui::Buffer buffer = tui::Buffer::empty(area);
    ui::draw_browser(buffer, area, state());
    return buffer;
  }

  test_support::AppStateFixture fixture_;
};

TEST_F(ui_browser_pane, RowsCarryBadgesStarsAndTheTrimHint) {
  fill_folder();
  state().location.navigate(Route::Pads{0, PadView::Browser});
  state().services.stars.toggle(folder() / "snare.wav");
  // The trailing slash in the path must not keep the star from being matched to the folder's row.
  state().services.stars.toggle(folder() / "loops/");  // folders can be starred too
  state().services.navigator.select(row_of("kick_01.wav"));

  const tui::Buffer buffer = draw();
  EXPECT_TRUE(ui_test::row_text(buffer, 0).starts_with("╭ Browser ──"));
  EXPECT_TRUE(ui_test::row_text(buffer, 0).ends_with("─╮"));
  // The parent comes first, then the folder, then the files by name. The badge follows the file
  // name: "closed_hihat" gives HHAT, while "pad" names no drum and falls to 1SHT. Entry i is
  // expected on screen row i + 1, below the border.
  const std::vector<std::string> rows = {
      "│[ ..] (parent directory)",      "│[DIR] ★ loops/",  "│[HHAT] closed_hihat.wav",
      "│[KICK] kick_01.wav [t] trim & edit", "│[1SHT] pad.wav", "│[SNRE] ★ snare.wav",
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i]);
    EXPECT_TRUE(ui_test::row_text(buffer, static_cast<std::uint16_t>(i + 1)).starts_with(rows[i]));
  }
  EXPECT_EQ(ui_test::at(buffer, 2, 3).fg, tui::rgb(255, 165, 0));   // the HHAT badge
  // Column 7 follows from the row's text: the border is 0, "[DIR]" fills 1 to 5, and a space comes
  // before the star.
  EXPECT_EQ(ui_test::at(buffer, 7, 2).fg, tui::rgb(255, 215, 0));   // the star
  EXPECT_EQ(ui_test::at(buffer, 0, 1).fg, tui::rgb(0, 255, 200));   // focused border
  EXPECT_EQ(ui_test::at(buffer, 3, 0).fg, tui::rgb(0, 255, 200));   // the title keeps the border's colour
  // The selected row: light text on the selection green, bold, to the edge.
  for (std::uint16_t x : {1, 10, 78}) {
    EXPECT_EQ(ui_test::at(buffer, x, 4).bg, tui::rgb(0, 60, 55)) << x;
    EXPECT_EQ(ui_test::at(buffer, x, 4).fg, tui::rgb(235, 238, 255)) << x;
    EXPECT_TRUE(tui::contains(ui_test::at(buffer, x, 4).modifier, tui::Modifier::Bold)) << x;
  }
  EXPECT_EQ(ui_test::at(buffer, 10, 5).bg, kBackground);
  EXPECT_TRUE(ui_test::row_text(buffer, 10).starts_with(
      "│ [↑/↓] nav  [0-9] assign  [t] trim  [*] star  [SHIFT+A] flatten"));
}

TEST_F(ui_browser_pane, TrimHintOnlyOnAFocusedAudioRow) {
  fill_folder();
  struct Case {
    const char* name;
    std::vector<Route> routes;
    std::string selected;
    bool hint;
    tui::Color border;
  };
  // The hint needs two things at once: the browser must have focus, which also colours the border,
  // and the selected row must be an audio file. The first two cases have focus but no file, the
  // last three a file but no focus. Pads, Loops and Scenes can each give the focus.
  const Case cases[] = {
      {"folder row", {Route::Pads{0, PadView::Browser}}, "loops", false, tui::rgb(0, 255, 200)},
      {"parent row", {Route::Loops{2, app::SlotView::Browser}}, "..", false, tui::rgb(0, 255, 200)},
      {"audio row", {Route::Scenes{1, app::SlotView::Browser}}, "pad.wav", true, tui::rgb(0, 255, 200)},
      {"a dialog over the browser",
       {Route::Pads{0, PadView::Browser}, Route::modal(app::ModalRoute::Confirm)},
       "pad.wav",
       false,
       tui::rgb(60, 80, 95)},
      {"details panel", {Route::Pads{0, PadView::Details}}, "pad.wav", false, tui::rgb(60, 80, 95)},
      {"trim route", {Route::Trim{"/x.wav"}}, "pad.wav", false, tui::rgb(60, 80, 95)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh location, or the routes of the case before would still count.
    state().location = app::Location();
    for (const Route& route : c.routes) state().location.navigate(route);
    state().services.navigator.select(row_of(c.selected));
    const tui::Buffer buffer = draw();
    EXPECT_EQ(ui_test::has_text(buffer, "[t] trim & edit"), c.hint);
    EXPECT_EQ(ui_test::at(buffer, 0, 1).fg, c.border);
  }
}

// File names come from disk: control characters never reach a cell, and
// bytes that are not UTF-8 show as U+FFFD.
TEST_F(ui_browser_pane, OutsideNamesAreMadeSafeToDraw) {
  // Both names go through the real folder listing, so they reach the pane the way names on a disk
  // do. Only the escape and bell bytes vanish; the printable text around them stays.
  write_wav(folder() / "evil\x1b]0;pwned\x07name.wav");
  write_wav(folder() / "caf\xff.wav");
  ASSERT_TRUE(state().services.navigator.refresh());
  const tui::Buffer buffer = draw();
  for (const tui::Cell& cell : buffer.content()) {
    for (const char c : cell.symbol()) EXPECT_FALSE(c == '\x1b' || c == '\x07') << "control byte in a cell";
  }
  EXPECT_TRUE(ui_test::has_text(buffer, "evil]0;pwnedname.wav"));
  // EF BF BD is U+FFFD in UTF-8: the single bad byte FF becomes one replacement character.
  EXPECT_TRUE(ui_test::has_text(buffer, "caf\xEF\xBF\xBD.wav"));
}

TEST_F(ui_browser_pane, AVanishedFolderStillDrawsItsLastListing) {
  fill_folder();
  std::filesystem::remove_all(folder());
  // The refresh reports failure but leaves the earlier entries in place, which is what the pane
  // then draws.
  EXPECT_FALSE(state().services.navigator.refresh());
  const tui::Buffer buffer = draw();
  EXPECT_TRUE(ui_test::has_text(buffer, "snare.wav"));
  std::filesystem::create_directories(folder());  // for the fixture's clean-up
}

TEST_F(ui_browser_pane, FlattenModeListsPathsBelowTheRoot) {
  const std::filesystem::path root = folder();
  // root / "" ends in a slash, while the long-list test passes the folder without one; paths must
  // be shortened correctly with both. The third entry lies outside the root and therefore keeps
  // its full path.
  state().ui.flatten = FlattenState{
      .root = root / "",
      .entries = {FlattenEntry{.path = root / "drums" / "kick.wav", .name = "kick.wav"},
                  FlattenEntry{.path = root / "snare.wav", .name = "snare.wav"},
                  FlattenEntry{.path = "/elsewhere/hat.wav", .name = "hat.wav"}},
      .selected = 1,
  };
  state().location.navigate(Route::Flatten{});
  {
    const tui::Buffer buffer = draw();
    EXPECT_TRUE(ui_test::row_text(buffer, 0).starts_with("╭ Flatten (3) ─"));
    EXPECT_TRUE(ui_test::row_text(buffer, 1).starts_with("│[KICK] drums/kick.wav"));
    EXPECT_TRUE(ui_test::row_text(buffer, 2).starts_with("│[SNRE] snare.wav [t] trim & edit"));
    EXPECT_TRUE(ui_test::row_text(buffer, 3).starts_with("│[1SHT] /elsewhere/hat.wav"));
    EXPECT_EQ(ui_test::at(buffer, 0, 1).fg, tui::rgb(255, 0, 200));
    EXPECT_EQ(ui_test::at(buffer, 5, 2).bg, tui::rgb(60, 0, 55));
    EXPECT_TRUE(ui_test::has_text(buffer, "[SHIFT+A] dir mode"));
  }
  {
    SCOPED_TRACE("a stale index highlights nothing");
    // Index 7 is past the three entries. No row is highlighted, and it is not pulled back to the
    // last one, so the trim hint disappears as well.
    state().ui.flatten->selected = 7;
    const tui::Buffer buffer = draw();
    for (std::uint16_t y = 1; y <= 3; ++y) EXPECT_EQ(ui_test::at(buffer, 5, y).bg, kBackground) << y;
    EXPECT_FALSE(ui_test::has_text(buffer, "[t] trim & edit"));
  }
  {
    SCOPED_TRACE("an empty list shows its placeholder, highlighted at index 0 only");
    state().ui.flatten->entries.clear();
    state().ui.flatten->selected = 0;
    tui::Buffer buffer = draw();
    EXPECT_TRUE(ui_test::row_text(buffer, 1).starts_with("│(no audio files found in directory tree)"));
    EXPECT_EQ(ui_test::at(buffer, 5, 1).bg, tui::rgb(60, 0, 55));
    EXPECT_TRUE(ui_test::row_text(buffer, 0).starts_with("╭ Flatten (0) ─"));
    // The placeholder is treated as row 0, so index 2 leaves it without a highlight.
    state().ui.flatten->selected = 2;
    buffer = draw();
    EXPECT_EQ(ui_test::at(buffer, 5, 1).bg, kBackground);
  }
}

TEST_F(ui_browser_pane, LongListsKeepTheSelectionCentred) {
  std::vector<FlattenEntry> entries;
  for (int i = 0; i < 30; ++i) {
    entries.push_back(FlattenEntry{.path = folder() / fmt::format("s{:02}.wav", i), .name = fmt::format("s{:02}.wav", i)});
  }
  // Entry 25 in a window of 10 gives an offset of 25 - 5 = 20, so s20 is on top. Entry 25 is then
  // five rows below it, on screen row 6.
  state().ui.flatten = FlattenState{.root = folder(), .entries = entries, .selected = 25};
  // 10 list rows inside a 13-row box (borders and the hint row).
  const tui::Buffer buffer = draw({0, 0, 40, 13});
  EXPECT_TRUE(ui_test::row_text(buffer, 1).starts_with("│[1SHT] s20.wav"));
  EXPECT_TRUE(ui_test::row_text(buffer, 10).starts_with("│[1SHT] s29.wav"));
  EXPECT_EQ(ui_test::at(buffer, 3, 6).bg, tui::rgb(60, 0, 55));  // entry 25
}

TEST(ui_browser_scroll, OffsetKeepsTheSelectionInTheMiddle) {
  struct Case {
    std::size_t rows, height, selected, offset;
  };
  // The offset is the selection less half the height, never below 0 and at most rows - height.
  // Selected 15 gives 15 - 5 = 10; selected 3 stops at 0; selected 29 would give 24 but stops at
  // 20. A height of 0 leaves the selection itself, and the SIZE_MAX case shows that no step
  // overflows.
  const Case cases[] = {
      {30, 10, 25, 20}, {30, 10, 3, 0},  {30, 10, 15, 10}, {30, 10, 29, 20}, {5, 10, 4, 0},
      {10, 10, 9, 0},   {11, 10, 10, 1}, {30, 0, 5, 5},    {30, 10, 1000, 20},
      {SIZE_MAX, 10, SIZE_MAX, SIZE_MAX - 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rows << " rows, height " << c.height << ", selected " << c.selected);
    EXPECT_EQ(ui::browser::scroll_offset(c.rows, c.height, c.selected), c.offset);
  }
}

TEST(ui_browser_hint, TenSpansOfKeysAndLabels) {
  const tui::Line folder = ui::browser_hint_line(false);
  // Five keys alternate with five labels, so even indexes hold keys and odd ones labels. The count
  // is asserted because spans 8 and 9 are read below.
  ASSERT_EQ(folder.spans.size(), 10u);
  EXPECT_EQ(ui_test::line_text(folder), " [↑/↓] nav  [0-9] assign  [t] trim  [*] star  [SHIFT+A] flatten");
  EXPECT_EQ(folder.spans[8].style.fg, tui::rgb(255, 200, 50));
  EXPECT_EQ(folder.spans[9].style.fg, tui::rgb(120, 125, 135));
  EXPECT_TRUE(ui_test::line_text(ui::browser_hint_line(true)).ends_with("[*] star  [SHIFT+A] dir mode"));
}

}  // namespace
