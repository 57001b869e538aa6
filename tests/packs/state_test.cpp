// The pack browser's list: merging the index, following the packs folder,
// the order and the selection.

#include "packs/state.hpp"

#include <gtest/gtest.h>

namespace {

using packs::Pack;
using packs::PackInfo;
using packs::PacksIndex;
using packs::state::PackBrowserState;
using packs::state::PackEntry;

// Folder and manifest name are separate arguments because matching goes by folder while the list
// shows the manifest's name, so a test can make the two differ.
Pack installed(const std::string& folder, const std::string& name, std::optional<std::uint32_t> order = std::nullopt) {
  Pack pack;
  pack.dir = std::filesystem::path("/packs") / folder;
  pack.manifest.name = name;
  pack.manifest.sort_order = order;
  return pack;
}

PackInfo offered(const std::string& id, const std::string& name, std::optional<std::uint32_t> order = std::nullopt) {
  return PackInfo{.id = id, .version = "1", .name = name, .sort_order = order};
}

std::vector<std::string> names(const PackBrowserState& browser) {
  std::vector<std::string> out;
  for (const PackEntry& e : browser.entries) out.push_back(e.display_name() + (e.is_installed() ? "*" : ""));
  return out;
}

// Entries keep the order given, so a cursor or selection set before a merge counts in the caller's
// order.
PackBrowserState with_installed(const std::vector<Pack>& packs) {
  PackBrowserState browser;
  for (const Pack& p : packs) browser.entries.push_back(PackEntry{std::nullopt, p});
  return browser;
}

TEST(PackBrowserState, OrderIsSortValueThenLowerCasedName) {
  std::vector<PackEntry> entries{
      {std::nullopt, installed("two", "Two", 2)},
      {std::nullopt, installed("none", "None")},
      {offered("one", "One", 1), std::nullopt},
      {offered("z", "Zeta"), std::nullopt},
      {offered("a", "alpha"), std::nullopt},
      {offered("u", "Ärger"), std::nullopt},
      {offered("u2", "äpfel"), std::nullopt},
  };
  packs::state::sort_pack_entries(entries);
  std::vector<std::string> order;
  for (const PackEntry& e : entries) order.push_back(e.display_name());
  // Entries without a sort value follow those with one. Lower-casing has to reach beyond ASCII:
  // both umlaut names then begin with ä and p comes before r, while the raw bytes of Ä would put
  // Ärger first.
  EXPECT_EQ(order, (std::vector<std::string>{"One", "Two", "alpha", "None", "Zeta", "äpfel", "Ärger"}));
}

TEST(PackBrowserState, TheIndexMergesWithInstalledPacksByFolderName) {
  PackBrowserState browser = with_installed({installed("808909 Kit", "Drums Installed"), installed("Mine", "Mine")});
  browser.cursor = 1;  // "Mine"
  browser.selected = {0};
  // Sanitizing drops the slash and the exclamation mark, so 808/909 Kit! finds the folder 808909
  // Kit. The merged entry keeps showing the installed name and gains the index's info.
  browser.merge_index(PacksIndex{{offered("a", "Alpha"), offered("drums", "808/909 Kit!"), offered("c", "Charlie")}});
  EXPECT_EQ(names(browser), (std::vector<std::string>{"Alpha", "Charlie", "Drums Installed*", "Mine*"}));
  EXPECT_TRUE(browser.index_loaded);
  // The selection holds list positions, which can mean other packs once entries are inserted and
  // sorted.
  EXPECT_TRUE(browser.selected.empty());
  EXPECT_EQ(browser.cursor, 3u) << "the cursor stays on its pack by name";
  ASSERT_TRUE(browser.entries[2].info.has_value());
  EXPECT_EQ(browser.entries[2].info->id, "drums");
  EXPECT_FALSE(browser.entries[3].info.has_value());
}

TEST(PackBrowserState, WithoutANotedPackTheCursorGoesToTheFirstNotInstalled) {
  PackBrowserState browser = with_installed({installed("A", "A", 1)});
  // Position 5 is past the one-entry list, so there is no name to return to. A sorts first through
  // its value 1, which leaves B, the first entry not installed, at 1.
  browser.cursor = 5;
  browser.merge_index(PacksIndex{{offered("b", "B")}});
  EXPECT_EQ(browser.cursor, 1u);
  PackBrowserState all_installed = with_installed({installed("A", "A")});
  all_installed.cursor = 3;
  all_installed.merge_index(PacksIndex{});
  EXPECT_EQ(all_installed.cursor, 0u);
}

TEST(PackBrowserState, ANameThatSanitizesToNothingMatchesNoFolder) {
  PackBrowserState browser = with_installed({installed("..", "Odd")});
  // An empty sanitized name counts as no match, so the offered pack and the installed one stay two
  // entries.
  browser.merge_index(PacksIndex{{offered("dots", "...")}});
  EXPECT_EQ(names(browser), (std::vector<std::string>{"...", "Odd*"}));
}

TEST(PackBrowserState, RefreshFollowsThePacksFolder) {
  PackBrowserState browser;
  browser.entries = {{offered("a", "Alpha"), std::nullopt},
                     {offered("b", "Beta"), installed("Beta", "Beta")},
                     {std::nullopt, installed("Gone", "Gone")},
                     {std::nullopt, installed("Kept", "Kept")}};
  browser.cursor = 1;  // Beta
  browser.selected = {0};
  // Alpha gains a pack through its folder, Beta loses its own but stays because the index offers
  // it, and Gone has neither left and is removed. New is on disk but in no entry, and the refresh
  // adds none for it.
  browser.refresh_installed_from({installed("Alpha", "Alpha Now", 0), installed("Kept", "Kept"), installed("New", "New")});
  EXPECT_EQ(names(browser), (std::vector<std::string>{"Alpha Now*", "Beta", "Kept*"}));
  EXPECT_TRUE(browser.selected.empty());
  EXPECT_EQ(browser.cursor, 1u);
}

TEST(PackBrowserState, RefreshKeepsTheCursorInsideAShorterList) {
  PackBrowserState browser = with_installed({installed("A", "A"), installed("B", "B"), installed("C", "C")});
  browser.cursor = 2;
  // Position 2 no longer exists, so the cursor moves to 0, the one position left.
  browser.refresh_installed_from({installed("A", "A")});
  EXPECT_EQ(browser.cursor, 0u);
  browser.refresh_installed_from({});
  EXPECT_TRUE(browser.entries.empty());
  EXPECT_EQ(browser.cursor, 0u);
}

TEST(PackBrowserState, OnlyDownloadableEntriesAreSelected) {
  PackBrowserState browser;
  browser.entries = {{offered("a", "A"), std::nullopt}, {offered("b", "B"), installed("B", "B")}};
  // Entry 1 is offered but already installed and 7 is past the end; both calls leave the selection
  // alone.
  browser.toggle_selected(1);
  browser.toggle_selected(7);
  EXPECT_TRUE(browser.selected.empty());
  browser.toggle_selected(0);
  EXPECT_EQ(browser.selected, std::set<std::size_t>{0});
  browser.toggle_selected(0);
  EXPECT_TRUE(browser.selected.empty());
}

}  // namespace
