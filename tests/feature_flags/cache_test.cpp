/*
 * Checks the process-wide flag cache: how a stored value becomes on or off, how scopes replace and
 * restore the map, and how an override text is parsed. ScopedFlags installs a map, or no cache at
 * all, for the life of the object, which keeps the tests independent of each other. One test
 * replaces the map from a second thread while the main thread takes snapshots.
 */
#include "feature_flags/cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(feature_flags_cache, BooleansGiveTheirValueAndVariantsAreOnUnlessEmptyOrFalse) {
  const feature_flags::ScopedFlags flags(feature_flags::FlagMap{
      {"on", true},
      {"off", false},
      {"variant", std::string("test")},
      {"empty", std::string("")},
      {"lower false", std::string("false")},
      {"capital False", std::string("False")},
      {"zero", std::string("0")},
  });
  struct Case {
    std::string_view name;
    bool on;
  };
  // Only the empty string and the exact text "false" turn a variant off, so "False" and "0" count
  // as on.
  const std::vector<Case> cases = {
      {"on", true},           {"off", false},         {"variant", true},      {"empty", false},
      {"lower false", false}, {"capital False", true}, {"zero", true},        {"unknown", false},
      {"ON", false},  // names match exactly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(feature_flags::is_enabled(c.name), c.on);
  }
}

TEST(feature_flags_cache, NoCacheMeansEveryFlagIsOff) {
  // nullopt means no cache at all, which cache_snapshot tells apart from an empty map.
  const feature_flags::ScopedFlags none(std::nullopt);
  EXPECT_FALSE(feature_flags::is_enabled("midi"));
  EXPECT_FALSE(feature_flags::cache_snapshot());
}

TEST(feature_flags_cache, AScopeRestoresTheCacheItReplaced) {
  const feature_flags::ScopedFlags outer(feature_flags::FlagMap{{"midi", true}});
  {
    const feature_flags::ScopedFlags inner(feature_flags::FlagMap{{"perform-fx", true}});
    // The inner map stands in for the outer one and is not merged with it.
    EXPECT_FALSE(feature_flags::is_enabled("midi"));
    EXPECT_TRUE(feature_flags::is_enabled("perform-fx"));
  }
  EXPECT_TRUE(feature_flags::is_enabled("midi"));
  EXPECT_FALSE(feature_flags::is_enabled("perform-fx"));
}

TEST(feature_flags_cache, AFetchThreadReplacesTheWholeMapWhileTheMainThreadReads) {
  const feature_flags::ScopedFlags start(std::nullopt);
  std::atomic<bool> done{false};
  std::thread fetch([&] {
    for (int i = 0; i < 2000; ++i) {
      // Even rounds store both flags and odd rounds store none, so a reader that saw a
      // half-replaced map could find one flag without the other.
      feature_flags::replace_cache(i % 2 == 0 ? feature_flags::FlagMap{{"midi", true}, {"perform-fx", true}}
                                              : feature_flags::FlagMap{});
    }
    feature_flags::replace_cache({{"midi", true}});
    // Set after the last store, so the main thread keeps reading through all the replacements.
    done = true;
  });
  while (!done) {
    // Each read sees one whole map: never perform-fx without midi.
    const auto snapshot = feature_flags::cache_snapshot();
    if (snapshot && snapshot->contains("perform-fx")) {
      EXPECT_TRUE(snapshot->contains("midi"));
    }
  }
  fetch.join();
  EXPECT_TRUE(feature_flags::is_enabled("midi"));
  EXPECT_FALSE(feature_flags::is_enabled("perform-fx"));
}

TEST(feature_flags_cache, TheEnvironmentOverrideNamesTheFlagsThatAreOn) {
  using feature_flags::FlagMap;
  using feature_flags::FlagOverride;
  struct Case {
    std::string_view value;
    FlagOverride expected;
  };
  // The text is split at commas, blanks around each name are trimmed and empty pieces are dropped.
  // The word "all" in exactly this spelling sets the first member and is not stored as a name, so
  // "midi, all" gives true plus midi.
  const std::vector<Case> cases = {
      {"", {}},
      {"perform-fx", {false, FlagMap{{"perform-fx", true}}}},
      {" perform-fx , midi ", {false, FlagMap{{"perform-fx", true}, {"midi", true}}}},
      {",,midi,\t,", {false, FlagMap{{"midi", true}}}},
      {"all", {true, {}}},
      {"midi, all", {true, FlagMap{{"midi", true}}}},
      {"ALL", {false, FlagMap{{"ALL", true}}}},
      {"a b", {false, FlagMap{{"a b", true}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(feature_flags::parse_flag_override(c.value), c.expected);
  }
  // Tabs and line ends count as blanks too.
  EXPECT_EQ(feature_flags::parse_flag_override("\tmidi\n"), (FlagOverride{false, FlagMap{{"midi", true}}}));
}

}  // namespace
