/*
 * Checks the search state from two sides: opened on a real folder, where the candidates come from
 * disk, and built from fixed lines, where the test controls text and order. Most tests edit the
 * query through type_query, which stores the text and then recomputes the results, and compare the
 * display strings in result order. Scores, match positions and the selection are read from the
 * same state after each update. The last tests cover how a path is shown below its root and how
 * names that are not valid UTF-8 are handled.
 */
#include "search/state.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "search/sample_tree.hpp"
#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using search::SearchCandidate;
using search::SearchState;

// Walks the results by index, so a comparison checks the ranking as well as which candidates
// matched.
std::vector<std::string> displays(const SearchState& state) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < state.results().size(); ++i) out.emplace_back(state.result(i).display());
  return out;
}

// The same line fills each text field of a candidate, so no disk is needed. The order of the lines
// matters: it is the order that equal scores fall back to.
SearchState over(const std::vector<std::string>& lines, std::string query = {}) {
  std::vector<SearchCandidate> candidates;
  for (const std::string& line : lines) candidates.push_back({line, line, fs::EntryKind::Audio, line});
  return SearchState::from_candidates(candidates, std::move(query));
}

// The update has to follow the assignment; otherwise the tests would compare the results of the
// query before.
void type_query(SearchState& state, std::string query) {
  state.query = std::move(query);
  state.update_results();
}

class SearchStateTree : public ::testing::Test {
 protected:
  SearchStateTree() { test_support::make_sample_tree(root_); }

  // Declared before root_, whose initializer calls home_.path(); members are built in this order,
  // and the constructor body fills the folder after both exist.
  test_support::TempHome home_;
  stdfs::path root_ = home_.path() / "samples";
};

TEST_F(SearchStateTree, OpeningListsEveryCandidateInPathOrder) {
  const SearchState state = SearchState::open(root_);
  EXPECT_EQ(state.query, "");
  // notes.txt and link are in the folder but not in this list. "Drums 2" follows the contents of
  // Drums because paths compare component by component; as plain strings, the space (0x20) would
  // sort before the slash (0x2F).
  EXPECT_EQ(displays(state), (std::vector<std::string>{"Drums", "Drums/Kick.wav", "Drums/Kicks",
                                                        "Drums/Kicks/Kick 01.wav", "Drums 2", "Loops",
                                                        "Loops/kick loop.wav"}));
  EXPECT_EQ(state.selected(), 0U);
  const search::ResultView first = state.result(0);
  EXPECT_EQ(first.path(), root_ / "Drums");
  EXPECT_EQ(first.name(), "Drums");
  EXPECT_EQ(first.kind(), fs::EntryKind::Dir);
  EXPECT_EQ(first.score, 0U);
  EXPECT_TRUE(first.indices.empty());
  EXPECT_EQ(state.result(1).kind(), fs::EntryKind::Audio);
}

TEST_F(SearchStateTree, EqualScoresKeepPathOrder) {
  SearchState state = SearchState::open(root_);
  type_query(state, "kick !loop");
  EXPECT_EQ(displays(state),
            (std::vector<std::string>{"Drums/Kick.wav", "Drums/Kicks", "Drums/Kicks/Kick 01.wav"}));
  // One position for each letter of "kick"; the negated atom only filters and adds none.
  EXPECT_EQ(state.result(0).indices.size(), 4U);
  // Both anchors ask for an exact match with the whole display, and that is "Drums/Kicks", not
  // "Kicks", so nothing is left to select.
  type_query(state, "^kicks$");
  EXPECT_TRUE(state.results().empty());
  EXPECT_FALSE(state.selected_result());
}

// A trailing separator must neither change the candidates nor leave a stray slash or a missing
// letter in the displays.
TEST_F(SearchStateTree, ARootWithATrailingSeparatorIsTheSameRoot) {
  const SearchState state = SearchState::open(stdfs::path(root_.string() + "/"));
  ASSERT_EQ(state.results().size(), 7U);
  EXPECT_EQ(state.result(1).display(), "Drums/Kick.wav");
}

// A missing folder is no error to the caller: open still returns a usable state, just an empty
// one.
TEST_F(SearchStateTree, AVanishedRootGivesNoCandidates) {
  const SearchState state = SearchState::open(root_ / "gone");
  EXPECT_EQ(state.candidate_count(), 0U);
  EXPECT_TRUE(state.results().empty());
}

TEST(SearchState, QueriesWithoutAtomsGiveEveryCandidateUnscored) {
  SearchState state = over({"b.wav", "a.wav", "c.wav"});
  // The last query splits at its space into "^" and "$", and each piece is dropped because no
  // needle remains.
  for (const std::string query : {"", "   ", "!", "^ $"}) {
    SCOPED_TRACE(query);
    type_query(state, query);
    EXPECT_EQ(displays(state), (std::vector<std::string>{"b.wav", "a.wav", "c.wav"}));
    for (std::size_t i = 0; i < state.results().size(); ++i) {
      EXPECT_EQ(state.result(i).score, 0U);
      EXPECT_TRUE(state.result(i).indices.empty());
    }
  }
}

TEST(SearchState, BestFirstAndTheFirstSelectedAfterEveryEdit) {
  // The lines that should match go in worst first, so the expected order can only come from the
  // scores.
  SearchState state = over({"akick", "a/kick", "a kick", "snare"});
  state.select(2);
  EXPECT_EQ(state.selected(), 2U);
  type_query(state, "kick");
  EXPECT_EQ(displays(state), (std::vector<std::string>{"a kick", "a/kick", "akick"}));
  EXPECT_EQ(state.selected(), 0U);
  // An index past the end is clamped to the last result: 99 becomes 2 with three results.
  state.select(99);
  EXPECT_EQ(state.selected(), 2U);
  type_query(state, "kic");
  EXPECT_EQ(state.selected(), 0U);
  type_query(state, "zzz");
  // With no results there is no last index to clamp to, so the selection stays at 0.
  state.select(3);
  EXPECT_EQ(state.selected(), 0U);
}

// The needle starts at 2 in one line and at 0 in the other, so positions attached to the wrong
// result would show.
TEST(SearchState, PositionsStayWithTheirResultsAfterSorting) {
  SearchState state = over({"x kick", "kick"});
  type_query(state, "kick");
  ASSERT_EQ(state.results().size(), 2U);
  // Equal scores: input order; each result's positions are its own.
  EXPECT_EQ(state.result(0).display(), "x kick");
  EXPECT_EQ(std::vector<std::uint32_t>(state.result(0).indices.begin(), state.result(0).indices.end()),
            (std::vector<std::uint32_t>{2, 3, 4, 5}));
  EXPECT_EQ(std::vector<std::uint32_t>(state.result(1).indices.begin(), state.result(1).indices.end()),
            (std::vector<std::uint32_t>{0, 1, 2, 3}));
}

TEST(SearchState, PathOrderIsByComponentsAndBytes) {
  test_support::TempHome home;
  const stdfs::path root = home.path() / "s";
  // The files are empty, so being listed cannot depend on readable audio. B.wav and b.wav need a
  // file system that tells case apart.
  for (const char* name : {"b.wav", "B.wav", "b/x.wav", "a b/y.wav"}) test_support::write_file(root / name, "");
  const SearchState state = SearchState::open(root);
  // Upper case before lower case; the folder b and its files before b.wav;
  // "a b" (space) after "B.wav" only by bytes.
  EXPECT_EQ(displays(state),
            (std::vector<std::string>{"B.wav", "a b", "a b/y.wav", "b", "b/x.wav", "b.wav"}));
}

TEST(SearchState, DisplaysBelowTheRoot) {
  struct Case {
    std::string_view root;
    std::string_view path;
    std::string_view display;
  };
  // A root matches by whole components, so "/a/b" does not cover "/a/bc". A path outside the root,
  // or the root itself, falls back to the given name. Extra slashes in the root make no
  // difference.
  const Case kCases[] = {
      {"/a/b", "/a/b/Drums/Kick.wav", "Drums/Kick.wav"},
      {"/a/b/", "/a/b/Drums", "Drums"},
      {"/a//b", "/a/b/x.wav", "x.wav"},
      {"/", "/x/y.wav", "x/y.wav"},
      {"/a/b", "/a/bc/x.wav", "NAME"},
      {"/a/b", "/a/b", "NAME"},
      {"/a/b", "/a/b/\xff.wav", "\uFFFD.wav"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.root) + " " + std::string(c.path));
    EXPECT_EQ(search::display_below(std::string(c.root), std::string(c.path), "NAME"), c.display);
  }
}

TEST(SearchState, ANonUtf8NameIsMatchedWithTheReplacementCharacter) {
  test_support::TempHome home;
  const stdfs::path root = home.path() / "s";
  // The literal is split because a hex escape takes every hex digit after it: without the break,
  // the "c" would become part of the escape.
  const stdfs::path odd = root / std::string("k\xff" "ck.wav");
  test_support::write_file(odd, "");
  SearchState state = SearchState::open(root);
  type_query(state, "k\uFFFDck");
  ASSERT_EQ(state.results().size(), 1U);
  EXPECT_EQ(state.result(0).display(), "k\uFFFDck.wav");
  // The path keeps the bytes on disk, so opening the result finds the file.
  EXPECT_EQ(state.result(0).path(), odd);
}

}  // namespace
