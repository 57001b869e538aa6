/*
 * Runs FsNavigator against a real folder tree in a temporary home and checks the four things a
 * user would notice: the rows, the selected index, the current folder and the history. The fixture
 * builds the tree anew for each of its tests, so a test may delete or add files freely. Most tests
 * open a folder, move by selecting and entering, going up or jumping to a path, then compare the
 * state left behind, including after a listing that fails.
 */
#include "fs/navigator.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using fs::EntryKind;
using fs::FsNavigator;

void touch(const stdfs::path& path) { test_support::write_file(path, ""); }

std::vector<std::string> names(const FsNavigator& navigator) {
  std::vector<std::string> out;
  for (const fs::FsEntry& entry : navigator.entries()) out.push_back(entry.name);
  return out;
}

// No selection reads as an empty name, so a test fails on the comparison instead of dereferencing
// null.
std::string selected_name(const FsNavigator& navigator) {
  const fs::FsEntry* entry = navigator.selected_entry();
  return entry ? entry->name : "";
}

TEST(FsNavigatorParent, ParentsByComponents) {
  struct Case {
    std::string_view path;
    std::optional<std::string_view> parent;
  };
  // Repeated slashes, a trailing slash and inner "." parts do not count as components: "/a/b/"
  // gives "/a", where std::filesystem's parent_path would give "/a/b". A bare name has the parent
  // ".", while "/", "." and "" have none.
  const Case kCases[] = {
      {"/a/b", "/a"},  {"/a/b/", "/a"}, {"/a//b", "/a"}, {"/a", "/"},         {"/", std::nullopt},
      {"a", "."},      {"a/b", "a"},    {".", std::nullopt}, {"./a", "."}, {"/a/./b", "/a"},
      {"", std::nullopt},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    const auto parent = fs::parent_folder(std::string(c.path));
    // Stops the test on a mismatch, so *c.parent below is read only when it holds a value.
    ASSERT_EQ(parent.has_value(), c.parent.has_value());
    if (parent) {
      EXPECT_EQ(parent->string(), *c.parent);
    }
  }
}

class FsNavigatorTree : public ::testing::Test {
 protected:
  // The files come first, so touch relies on write_file to create a and a/b.
  void SetUp() override {
    // root/a/b/{c.wav, readme.txt, x/, y/}, root/a/{one.wav}, root/empty/
    for (const char* file : {"a/b/c.wav", "a/b/readme.txt", "a/one.wav"}) touch(root_ / file);
    for (const char* dir : {"a/b/x", "a/b/y", "empty"}) stdfs::create_directories(root_ / dir);
  }

  FsNavigator open(const stdfs::path& path) {
    auto navigator = FsNavigator::open(path);
    // An ASSERT macro cannot be used here, since it returns without a value. The streamed error is
    // evaluated only on failure.
    EXPECT_TRUE(navigator) << navigator.error().full_message();
    return std::move(navigator).value();
  }

  test_support::TempHome home_;
  // Must stay declared after home_, because members are initialised in declaration order.
  stdfs::path root_ = home_.path();
};

TEST_F(FsNavigatorTree, OpensWithTheParentRowAndTheFirstRealRowSelected) {
  const FsNavigator navigator = open(root_ / "a/b");
  // Folders come before files, and readme.txt gets no row.
  EXPECT_EQ(names(navigator), (std::vector<std::string>{"..", "x", "y", "c.wav"}));
  EXPECT_EQ(navigator.entries()[0].kind, EntryKind::Parent);
  EXPECT_EQ(navigator.entries()[0].path, root_ / "a");
  EXPECT_EQ(navigator.selected(), 1u);
  EXPECT_TRUE(navigator.history().empty());
}

TEST_F(FsNavigatorTree, AnEmptyFolderHasOnlyTheParentRow) {
  const FsNavigator navigator = open(root_ / "empty");
  EXPECT_EQ(names(navigator), (std::vector<std::string>{".."}));
  EXPECT_EQ(navigator.selected(), 0u);
}

TEST_F(FsNavigatorTree, TheRootHasNoParentRow) {
  const FsNavigator navigator = open("/");
  ASSERT_FALSE(navigator.entries().empty());
  EXPECT_NE(navigator.entries()[0].kind, EntryKind::Parent);
  EXPECT_EQ(navigator.selected(), 0u);
}

TEST_F(FsNavigatorTree, GoingUpWithoutHistorySelectsTheFolderJustLeft) {
  // The trailing slash must not count as a level: going up has to reach a and still find the row
  // named b.
  FsNavigator navigator = open(root_ / "a/b/");
  ASSERT_TRUE(navigator.go_up());
  EXPECT_EQ(navigator.current_dir(), root_ / "a");
  EXPECT_EQ(selected_name(navigator), "b");
}

TEST_F(FsNavigatorTree, GoingUpReturnsToTheRowAFolderWasEnteredFrom) {
  // Gives x a real row, so that entering it selects index 1 and not the parent row.
  touch(root_ / "a/b/x/1.wav");
  FsNavigator navigator = open(root_ / "a/b");
  navigator.select(1);  // x
  ASSERT_EQ(navigator.enter_selected(), true);
  EXPECT_EQ(navigator.current_dir(), root_ / "a/b/x");
  EXPECT_EQ(selected_name(navigator), "1.wav");
  ASSERT_EQ(navigator.history().size(), 1u);

  ASSERT_TRUE(navigator.go_up());
  EXPECT_EQ(navigator.current_dir(), root_ / "a/b");
  EXPECT_EQ(navigator.selected(), 1u);
  EXPECT_TRUE(navigator.history().empty());
}

TEST_F(FsNavigatorTree, EnteringTheParentRowGoesUpAndAnAudioRowDoesNothing) {
  FsNavigator navigator = open(root_ / "a/b");
  navigator.select(3);  // c.wav
  // Comparing with a bool checks the carried value: false means nothing was entered, which differs
  // from an error.
  EXPECT_EQ(navigator.enter_selected(), false);
  EXPECT_EQ(navigator.current_dir(), root_ / "a/b");

  navigator.select(0);
  EXPECT_EQ(navigator.enter_selected(), true);
  EXPECT_EQ(navigator.current_dir(), root_ / "a");
  EXPECT_EQ(selected_name(navigator), "b");
}

TEST_F(FsNavigatorTree, GoingUpAtTheRootChangesNothing) {
  FsNavigator navigator = open("/");
  const std::size_t selected = navigator.selected();
  ASSERT_TRUE(navigator.go_up());
  EXPECT_EQ(navigator.current_dir(), "/");
  EXPECT_EQ(navigator.selected(), selected);
}

TEST_F(FsNavigatorTree, NavigatingToAFileSelectsItsRow) {
  FsNavigator navigator = open(root_ / "empty");
  ASSERT_EQ(navigator.navigate_to_path(root_ / "a/b/c.wav"), true);
  EXPECT_EQ(navigator.current_dir(), root_ / "a/b");
  EXPECT_EQ(selected_name(navigator), "c.wav");
  EXPECT_TRUE(navigator.history().empty());

  // readme.txt exists but has no row to select, so index 3 is kept; the rows "..", x, y, c.wav
  // make it the last valid one.
  ASSERT_EQ(navigator.navigate_to_path(root_ / "a/b/readme.txt"), true);
  EXPECT_EQ(navigator.current_dir(), root_ / "a/b");
  EXPECT_EQ(navigator.selected(), 3u);  // clamped from the previous row

  ASSERT_EQ(navigator.navigate_to_path(root_ / "a"), true);
  EXPECT_EQ(navigator.current_dir(), root_ / "a");
  // The rows here are "..", b, one.wav. Clamping the old index 3 would give 2, so 1 shows that a
  // folder target starts at its first real row.
  EXPECT_EQ(navigator.selected(), 1u);
}

TEST_F(FsNavigatorTree, NavigatingClearsTheHistory) {
  FsNavigator navigator = open(root_ / "a/b");
  navigator.select(1);
  ASSERT_EQ(navigator.enter_selected(), true);
  ASSERT_EQ(navigator.navigate_to_path(root_ / "a/one.wav"), true);
  EXPECT_TRUE(navigator.history().empty());
  EXPECT_EQ(selected_name(navigator), "one.wav");
}

TEST_F(FsNavigatorTree, APathWithoutAParentIsNotNavigated) {
  FsNavigator navigator = open(root_ / "a");
  EXPECT_EQ(navigator.navigate_to_path(""), false);
  EXPECT_EQ(navigator.current_dir(), root_ / "a");
}

TEST_F(FsNavigatorTree, ARelativeFileNameNavigatesToTheCurrentFolder) {
  const stdfs::path previous = stdfs::current_path();
  stdfs::current_path(root_ / "a");
  FsNavigator navigator = open(root_);
  const auto navigated = navigator.navigate_to_path("one.wav");
  // The working directory is shared by the whole process, so it is restored before any assertion
  // can leave the test.
  stdfs::current_path(previous);
  ASSERT_TRUE(navigated) << navigated.error().full_message();
  EXPECT_EQ(navigator.current_dir(), ".");
  EXPECT_EQ(selected_name(navigator), "one.wav");
}

// A failed listing must leave the rows and the folder they belong to together.
TEST_F(FsNavigatorTree, AFailedListingRestoresFolderHistoryAndSelection) {
  FsNavigator navigator = open(root_ / "a/b");
  navigator.select(2);  // y
  ASSERT_EQ(navigator.enter_selected(), true);
  ASSERT_EQ(navigator.current_dir(), root_ / "a/b/y");
  // A copy, so the rows can be compared after the failed move.
  const auto entries = navigator.entries();
  stdfs::remove(root_ / "a/b/y");
  // With a/b gone too, going up from y has no folder to list.
  stdfs::remove_all(root_ / "a/b");

  const auto up = navigator.go_up();
  ASSERT_FALSE(up);
  EXPECT_NE(up.error().message().find("read_dir("), std::string::npos);
  EXPECT_EQ(navigator.current_dir(), root_ / "a/b/y");
  // The entry for a/b must still be there after the failure, or a later go_up would lose its row.
  EXPECT_EQ(navigator.history().size(), 1u);
  EXPECT_EQ(navigator.entries(), entries);

  const auto jumped = navigator.navigate_to_path(root_ / "gone/file.wav");
  ASSERT_FALSE(jumped);
  EXPECT_EQ(navigator.current_dir(), root_ / "a/b/y");
  EXPECT_EQ(navigator.history().size(), 1u);
}

TEST_F(FsNavigatorTree, EnteringAFolderThatVanishedRestoresThePlace) {
  FsNavigator navigator = open(root_ / "a/b");
  navigator.select(1);  // x
  // The navigator is not refreshed, so row 1 still names the removed folder.
  stdfs::remove(root_ / "a/b/x");
  const auto entered = navigator.enter_selected();
  ASSERT_FALSE(entered);
  EXPECT_EQ(navigator.current_dir(), root_ / "a/b");
  EXPECT_TRUE(navigator.history().empty());
  EXPECT_EQ(navigator.selected(), 1u);
}

TEST_F(FsNavigatorTree, RefreshClampsTheSelectionToTheNewLastRow) {
  FsNavigator navigator = open(root_ / "a/b");
  navigator.select(3);
  // Four rows shrink to two, so the selected index 3 has to drop to 1.
  stdfs::remove(root_ / "a/b/c.wav");
  stdfs::remove(root_ / "a/b/y");
  ASSERT_TRUE(navigator.refresh());
  EXPECT_EQ(names(navigator), (std::vector<std::string>{"..", "x"}));
  EXPECT_EQ(navigator.selected(), 1u);

  navigator.select(99);
  EXPECT_EQ(navigator.selected(), 1u);
}

TEST_F(FsNavigatorTree, OpeningAMissingFolderFails) {
  // Calls the class directly because the fixture's open expects success.
  const auto navigator = FsNavigator::open(root_ / "missing");
  ASSERT_FALSE(navigator);
  EXPECT_TRUE(navigator.error().has_os_errno(ENOENT));
}

}  // namespace
