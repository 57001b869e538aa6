/*
 * Drives the browser's key handling without a terminal or a network. Each key event goes into the
 * state, which changes its phase, cursor or query and returns an action for the caller to carry
 * out; the tests check both the action and the fields. The phases run from the category list
 * through the query and loading to results or an error, and Esc leads back. A fake clock supplies
 * the time for seeds and for the preview delay.
 */
#include "splice_browse/state.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "support/fake_clock.hpp"

namespace {

namespace browse = splice_browse::state;
using browse::SpliceBrowseState;
using splice_browse::SpliceSample;
using splice_browse::SpliceTag;
using term::KeyCode;
using term::KeyCodeKind;

term::KeyEvent key(KeyCodeKind kind) { return {KeyCode::of(kind)}; }
term::KeyEvent chr(char32_t c) { return {KeyCode::character(c)}; }

// Equal numbers give equal samples, so a test can compare an action's payload with row(i) by
// value.
SpliceSample row(int i) {
  return SpliceSample{fmt::format("u{}", i), fmt::format("Row {}", i), std::nullopt, std::nullopt,
                      fmt::format("https://f/{}.mp3", i), "P", fmt::format("https://web/sounds/sample/u{}", i)};
}

struct BrowseTest : ::testing::Test {
  // Declared before state, whose constructor takes the clock.
  test_support::FakeClock clock;
  SpliceBrowseState state{3, clock};

  browse::SpliceBrowseAction press(const term::KeyEvent& event) { return state.handle_key(event, clock); }
  // Puts the state straight into the results phase with the cursor on the first row, so no query
  // or search has to run first.
  void with_results(int count) {
    state.results.clear();
    for (int i = 0; i < count; ++i) state.results.push_back(row(i));
    state.phase = browse::phase::Results{};
    state.selected_index = 0;
  }
};

TEST_F(BrowseTest, StartsInTheCategoryListWithTheWallClockSeed) {
  EXPECT_TRUE(state.in<browse::phase::TagSelection>());
  EXPECT_EQ(state.seed, browse::seed_from(clock.system_now()));
  // A time before the epoch has no usable millisecond count and gives the fixed seed 42.
  EXPECT_EQ(browse::seed_from(std::chrono::system_clock::time_point(std::chrono::milliseconds(-5))), 42u);
  EXPECT_EQ(state.title(), " Browser - All (0) ");
}

// Up from entry 0 lands on 11, so the list has twelve entries, and j wraps from 11 back to 0.
// Entry 0 is "All", which leaves the tag unset; entry 1 is Drums. Choosing a tag also puts the
// cursor back to 0.
TEST_F(BrowseTest, CategoryListWrapsAndEnterChoosesATag) {
  EXPECT_EQ(browse::action_name(press(key(KeyCodeKind::Up))), "None");
  EXPECT_EQ(state.selected_index, 11u);
  press(chr(U'j'));
  EXPECT_EQ(state.selected_index, 0u);
  press(key(KeyCodeKind::Enter));  // All
  EXPECT_TRUE(state.in<browse::phase::SearchQuery>());
  EXPECT_EQ(state.tag, std::nullopt);
  press(key(KeyCodeKind::Esc));
  press(key(KeyCodeKind::Down));
  EXPECT_EQ(press(key(KeyCodeKind::Enter)), browse::SpliceBrowseAction(browse::action::SelectTag{SpliceTag::Drums}));
  EXPECT_EQ(state.selected_index, 0u);
  EXPECT_EQ(press(key(KeyCodeKind::Esc)), browse::SpliceBrowseAction(browse::action::Back{}));
  EXPECT_EQ(press(key(KeyCodeKind::Esc)), browse::SpliceBrowseAction(browse::action::Close{}));
}

// Index 14 lies past the twelve entries. Enter must not read a tag there, Up simply steps to 13,
// and Down wraps to 0 because the next index is still outside the list.
TEST_F(BrowseTest, ACursorLeftBeyondTheListChoosesNothing) {
  state.selected_index = 14;
  EXPECT_EQ(browse::action_name(press(key(KeyCodeKind::Enter))), "None");
  EXPECT_TRUE(state.in<browse::phase::TagSelection>());
  press(key(KeyCodeKind::Up));
  EXPECT_EQ(state.selected_index, 13u);
  press(key(KeyCodeKind::Down));
  EXPECT_EQ(state.selected_index, 0u);
}

TEST_F(BrowseTest, TheQueryTakesEveryCharacterAndEscEmptiesIt) {
  press(key(KeyCodeKind::Enter));
  // The range over a string literal includes its terminating zero, which is skipped. The letter j
  // moves the cursor in the category list but is plain text here, and one Backspace removes é
  // whole although it takes two bytes in UTF-8.
  for (char32_t c : U"qjké") {
    if (c != 0) press(chr(c));
  }
  EXPECT_EQ(state.query, "qjké");
  press(key(KeyCodeKind::Backspace));
  EXPECT_EQ(state.query, "qjk");
  EXPECT_EQ(press(key(KeyCodeKind::Enter)), browse::SpliceBrowseAction(browse::action::SubmitQuery{}));
  press(key(KeyCodeKind::Esc));
  EXPECT_EQ(state.query, "");
  EXPECT_TRUE(state.in<browse::phase::TagSelection>());
}

// Single steps wrap, so Up from row 0 reaches row 49, while page steps stop at the ends: PageDown
// from 45 gives 49. A page step that cannot move returns None instead of SelectionChanged.
TEST_F(BrowseTest, ResultRowsWrapPageAndStopAtTheEnds) {
  with_results(50);
  EXPECT_EQ(press(key(KeyCodeKind::Up)), browse::SpliceBrowseAction(browse::action::SelectionChanged{row(49)}));
  state.selected_index = 45;
  press(key(KeyCodeKind::PageDown));
  EXPECT_EQ(state.selected_index, 49u);
  EXPECT_EQ(browse::action_name(press(key(KeyCodeKind::PageDown))), "None");
  state.selected_index = 3;
  press(key(KeyCodeKind::PageUp));
  EXPECT_EQ(state.selected_index, 0u);
  EXPECT_EQ(browse::action_name(press(key(KeyCodeKind::PageUp))), "None");
  EXPECT_EQ(press(chr(U' ')), browse::SpliceBrowseAction(browse::action::PreviewSample{row(0)}));
  EXPECT_EQ(press(chr(U'O')), browse::SpliceBrowseAction(browse::action::OpenUrl{row(0).pack_url}));
  EXPECT_EQ(press(key(KeyCodeKind::Enter)), browse::SpliceBrowseAction(browse::action::DownloadSample{row(0)}));
}

// With one row the wrap lands on the same row, which is no change. With none, index 0 names no
// row, so no key may produce an action that carries a sample.
TEST_F(BrowseTest, OneRowOrNoneMoveNothing) {
  with_results(1);
  EXPECT_EQ(browse::action_name(press(key(KeyCodeKind::Up))), "None");
  EXPECT_EQ(browse::action_name(press(key(KeyCodeKind::Down))), "None");
  with_results(0);
  for (const term::KeyEvent& k : {chr(U' '), key(KeyCodeKind::Enter), chr(U'o'), key(KeyCodeKind::Down)}) {
    EXPECT_EQ(browse::action_name(press(k)), "None");
  }
}

TEST_F(BrowseTest, RefreshTakesANewSeedAndEscKeepsTheQuery) {
  state.query = "kick";
  with_results(2);
  clock.advance(std::chrono::milliseconds(1500));
  EXPECT_EQ(press(chr(U'r')), browse::SpliceBrowseAction(browse::action::Refresh{}));
  // The seed depends only on the wall clock in milliseconds, so a second refresh with no advance
  // between gives the same one.
  const std::uint64_t seed = state.seed;
  EXPECT_EQ(seed, browse::seed_from(clock.system_now()));
  press(chr(U'R'));
  EXPECT_EQ(state.seed, seed);  // the same millisecond
  press(key(KeyCodeKind::Esc));
  EXPECT_EQ(state.query, "kick");
  EXPECT_TRUE(state.results.empty());
  EXPECT_TRUE(state.in<browse::phase::SearchQuery>());
}

TEST_F(BrowseTest, LoadingAndErrorGoBackToTheQuery) {
  state.phase = browse::phase::Loading{};
  EXPECT_EQ(browse::action_name(press(chr(U'x'))), "None");
  EXPECT_EQ(press(key(KeyCodeKind::Esc)), browse::SpliceBrowseAction(browse::action::Back{}));
  state.set_error("boom");
  EXPECT_EQ(press(key(KeyCodeKind::Enter)), browse::SpliceBrowseAction(browse::action::Back{}));
  EXPECT_TRUE(state.in<browse::phase::SearchQuery>());
}

TEST_F(BrowseTest, TitlesNameTheCategoryQueryAndCount) {
  state.tag = SpliceTag::Bass;
  state.query = "kick";
  with_results(50);
  EXPECT_EQ(state.title(), " Browser - Bass: \"kick\" (50) ");
  state.tag = SpliceTag::Brass;
  state.query.clear();
  state.results.clear();
  EXPECT_EQ(state.title(), " Browser - Brass (0) ");
}

// The delay is inclusive: 149 ms is too early and 150 ms is due. Taking the preview clears it, so
// it fires once. A current time before pending_since counts as not due.
TEST_F(BrowseTest, TheDebounceFiresAtOneHundredFiftyMillisecondsAndNotWhenTheClockWentBack) {
  state.pending_preview = row(1);
  state.pending_since = clock.now();
  clock.advance(std::chrono::milliseconds(149));
  EXPECT_FALSE(state.take_due_preview(clock.now()));
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(state.take_due_preview(clock.now()), row(1));
  EXPECT_FALSE(state.pending_preview);
  state.pending_preview = row(2);
  state.pending_since = clock.now();
  EXPECT_FALSE(state.take_due_preview(clock.now() - std::chrono::seconds(1)));
}

// The modifier has to be checked before the phase's own keys, since the query would otherwise take
// c as text.
TEST_F(BrowseTest, CtrlCQuitsInEveryPhase) {
  const term::KeyEvent ctrl_c{KeyCode::character(U'c'), term::KeyModifiers::Control};
  EXPECT_EQ(browse::action_name(press(ctrl_c)), "Quit");
  with_results(1);
  EXPECT_EQ(browse::action_name(press(ctrl_c)), "Quit");
}

}  // namespace
