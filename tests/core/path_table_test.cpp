/*
 * Checks a table keyed by path, in which lookups ignore differences of spelling and values never
 * move once stored. Tests keep references and pointers across growth and moves, compare tables
 * filled in different orders, and count heap allocations during lookups. Iteration follows the
 * order in which entries were created.
 */
#include "core/path_table.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/alloc_counter.hpp"

namespace {

using std::filesystem::path;

TEST(CorePathTable, SpellingsOfOnePathShareOneValue) {
  core::PathTable<int> table;
  // Counts how often a value is really made. The second call finds the entry under another
  // spelling, so its function must not run and the count stays at 1.
  int made = 0;
  table.find_or_insert("/music//kit/kick.wav/", [&] { return ++made; });
  EXPECT_EQ(table.find_or_insert("/music/./kit/kick.wav", [&] { return ++made; }), 1);
  EXPECT_EQ(made, 1);

  for (const char* same : {"/music/kit/kick.wav", "/music/kit//kick.wav", "/music/kit/./kick.wav/"}) {
    SCOPED_TRACE(same);
    ASSERT_NE(table.find(path(same)), nullptr);
    EXPECT_EQ(*table.find(path(same)), 1);
  }
  // The match is on components as written: letter case, a missing leading slash and a ".." all
  // make another path, and a parent folder does not match what lies in it.
  for (const char* other : {"/music/Kit/kick.wav", "music/kit/kick.wav", "/music/kit/../kit/kick.wav", "/music/kit"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(table.find(path(other)), nullptr);
  }
  ASSERT_EQ(table.size(), 1u);
  // The entry keeps the reduced spelling, not the one it was first inserted with.
  EXPECT_EQ(table.begin()->key, "/music/kit/kick.wav");
}

TEST(CorePathTable, ValuesStayPutWhileTheTableGrows) {
  core::PathTable<std::string> table;
  // This reference is held across 2999 further insertions; if growth moved the values it would
  // dangle, which the address check below would show.
  std::string& first = table.find_or_insert("/f/0.wav", [] { return std::string("zero"); });
  std::vector<path> paths;
  for (int i = 1; i < 3000; ++i) paths.emplace_back("/f/" + std::to_string(i) + ".wav");
  for (const path& p : paths) table.find_or_insert(p, [&] { return p.filename().string(); });

  EXPECT_EQ(&first, table.find("/f/0.wav"));
  EXPECT_EQ(first, "zero");
  // Assigning through another spelling overwrites the value in place, so the old reference sees
  // the new text and the size does not grow.
  table.insert_or_assign("/f//0.wav", "replaced");
  EXPECT_EQ(first, "replaced");
  EXPECT_EQ(table.size(), 3000u);

  // Creation order, also after lookups in another order.
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) ASSERT_NE(table.find(*it), nullptr);
  std::size_t index = 0;
  for (const auto& element : table) {
    // The first entry was made before the list of paths, hence the shift by one: entry 5 is
    // paths[4], "/f/5.wav".
    EXPECT_EQ(element.path(), index == 0 ? path("/f/0.wav") : paths[index - 1]);
    ++index;
  }
}

TEST(CorePathTable, EqualTablesHoldTheSameValuesInAnyOrder) {
  core::PathTable<int> forwards;
  core::PathTable<int> backwards;
  for (int i = 0; i < 100; ++i) forwards.insert_or_assign("/x/" + std::to_string(i), i);
  // Both the order and the spelling differ from the first table, and neither may affect equality.
  for (int i = 99; i >= 0; --i) backwards.insert_or_assign("/x//" + std::to_string(i), i);
  EXPECT_EQ(forwards, backwards);

  core::PathTable<int> copy = forwards;
  copy.insert_or_assign("/x/7", -7);
  EXPECT_NE(copy, forwards) << "a copy owns its values";
  EXPECT_EQ(*forwards.find("/x/7"), 7);

  const int* kept = forwards.find("/x/50");
  core::PathTable<int> moved = std::move(forwards);
  EXPECT_EQ(moved.find("/x/50"), kept) << "moving keeps the values in place";
  // The source of a move has to be left empty and usable, as the insertion below relies on it.
  EXPECT_TRUE(forwards.empty());
  EXPECT_EQ(forwards.find("/x/50"), nullptr);
  forwards.insert_or_assign("/x/1", 1);
  EXPECT_EQ(forwards.size(), 1u);
}

TEST(CorePathTable, LookingUpAPathAllocatesNothing) {
  core::PathTable<int> table;
  std::vector<path> paths;
  for (int i = 0; i < 200; ++i) paths.emplace_back("/a/rather/long/folder/name/sample_" + std::to_string(i) + ".wav");
  for (const path& p : paths) table.insert_or_assign(p, 1);
  const path absent("/a/rather/long/folder/name/absent.wav");

  // Counting starts only after the paths, the table and the absent path are built, since all of
  // these allocate.
  test_support::AllocationCounter counter;
  int sum = 0;
  // Each path is present, so the function returning 0 must not run. The 200 ones from this loop
  // and 200 from the next give the sum of 400.
  for (const path& p : paths) sum += table.find_or_insert(p, [] { return 0; });
  for (auto it = paths.rbegin(); it != paths.rend(); ++it) sum += *table.find(*it);
  // Kept in a bool and checked after disarm(), so that nothing the test framework does falls
  // inside the counted stretch.
  const bool found_absent = table.find(absent) != nullptr;
  EXPECT_EQ(counter.disarm(), 0u);
  EXPECT_EQ(sum, 400);
  EXPECT_FALSE(found_absent);
}

}  // namespace
