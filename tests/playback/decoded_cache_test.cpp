/*
 * Checks which entries DecodedCache gives up when its byte budget is exceeded, and how it matches
 * paths. The tests size the budget from entry_bytes, insert small synthetic entries with a
 * predicate that says which keys are pinned, and then look up who is left.
 */
#include "playback/decoded_cache.hpp"

#include <gtest/gtest.h>

#include "playback/fakes.hpp"
#include "support/alloc_counter.hpp"

namespace {

using playback::CachedDecode;
using playback::DecodedCache;

// With the same frame count and paths of equal length the entries weigh the same, so a budget can
// be given as a number of entries.
CachedDecode entry(const char* path) { return {playback_test::synthetic_audio(path, 100), playback::DecodeMode::Full}; }

TEST(PlaybackDecodedCache, EvictsLeastRecentlyUsedUnpinnedFirst) {
  const std::size_t one = DecodedCache::entry_bytes(entry("/x").audio);
  DecodedCache cache(3 * one);
  const auto none = [](const core::PathKey&) { return false; };
  cache.insert(core::PathKey("/a"), entry("/a"), none);
  cache.insert(core::PathKey("/b"), entry("/b"), none);
  cache.insert(core::PathKey("/c"), entry("/c"), none);
  cache.touch("/a");  // now /b is the least recent
  cache.insert(core::PathKey("/d"), entry("/d"), none);
  EXPECT_NE(cache.find("/a"), nullptr);
  EXPECT_EQ(cache.find("/b"), nullptr);
  EXPECT_NE(cache.find("/c"), nullptr);
  EXPECT_NE(cache.find("/d"), nullptr);
  EXPECT_EQ(cache.bytes(), 3 * one);
}

TEST(PlaybackDecodedCache, PinnedEntriesStayAndTheNewestStaysAlone) {
  const std::size_t one = DecodedCache::entry_bytes(entry("/x").audio);
  // Half an entry is less than any single one, so each insert is over budget. When /c arrives, /b
  // is the only entry that is neither pinned nor the newest, and it goes.
  DecodedCache cache(one / 2);
  const auto pin_a = [](const core::PathKey& key) { return key == core::PathKey("/a"); };
  cache.insert(core::PathKey("/a"), entry("/a"), pin_a);
  cache.insert(core::PathKey("/b"), entry("/b"), pin_a);
  cache.insert(core::PathKey("/c"), entry("/c"), pin_a);
  EXPECT_NE(cache.find("/a"), nullptr);
  EXPECT_EQ(cache.find("/b"), nullptr);
  EXPECT_NE(cache.find("/c"), nullptr);
}

TEST(PlaybackDecodedCache, ReplacingAnEntryKeepsOneAndFindsByComponents) {
  DecodedCache cache(1 << 20);
  cache.insert(core::PathKey("/s//a.wav"), entry("/s/a.wav"), nullptr);
  cache.insert(core::PathKey("/s/a.wav"), entry("/s/a.wav"), nullptr);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_NE(cache.find("/s/./a.wav/"), nullptr);
  EXPECT_EQ(cache.find("s/a.wav"), nullptr);  // relative is another path

  DecodedCache empty(1 << 20);
  const std::filesystem::path long_path = "/a/very/long/path/that/would/not/fit/in/a/small/string.wav";
  const std::filesystem::path spelled_apart = "/s//./a.wav/";
  // The paths are built before counting starts, and the expectations come after disarm, so only
  // the three lookups are measured. They must not allocate, even for a long path or an unusual
  // spelling.
  test_support::AllocationCounter counter;
  const bool found_in_empty = empty.find(long_path) != nullptr;
  const bool found_long = cache.find(long_path) != nullptr;
  const bool found_apart = cache.find(spelled_apart) != nullptr;
  EXPECT_EQ(counter.disarm(), 0u);
  EXPECT_FALSE(found_in_empty);
  EXPECT_FALSE(found_long);
  EXPECT_TRUE(found_apart);
}

}  // namespace
