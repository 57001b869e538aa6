/*
 * Checks the rules for comparing, ordering and taking apart paths by text alone. Two spellings are
 * the same path when their components agree after doubled slashes, trailing slashes and inner "."
 * components are dropped; same_path, PathKey and PathKeyText all have to follow this one rule. The
 * name helpers work on the final component and return text in which invalid bytes are replaced.
 */
#include "core/path.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using std::filesystem::path;

TEST(CorePath, SamePathComparesComponents) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  // A "." is dropped except at the front, so "./a" and "a" differ. A ".." is kept, because with a
  // symbolic link in the way a/../b need not be b.
  const std::vector<Case> cases = {
      {"a//b/", "a/b", true},
      {"/music/kit/", "/music/kit", true},
      {"//music", "/music", true},
      {"a/./b/.", "a/b", true},
      {"a/b", "a/b/c", false},
      {"/a", "a", false},
      {"./a", "a", false},
      {"a/../b", "b", false},
      {"Kick.wav", "kick.wav", false},
      {"", ".", false},
      {"a b", "a  b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(core::same_path(c.a, c.b), c.same);
    // Asked both ways round, since equality has to be symmetric; the keys below then have to give
    // the same answer.
    EXPECT_EQ(core::same_path(c.b, c.a), c.same);
    EXPECT_EQ(core::PathKey(c.a) == core::PathKey(c.b), c.same);
  }
}

TEST(CorePath, KeysOfOnePathCollapseInContainers) {
  // A hash set finds duplicates only if equal keys also hash alike, so this tests the hash
  // together with the comparison.
  std::unordered_set<core::PathKey> seen;
  for (const char* spelling : {"/music/kit/kick.wav", "/music//kit/kick.wav", "/music/./kit/kick.wav/"}) {
    seen.insert(core::PathKey(spelling));
  }
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen.begin()->path(), path("/music/kit/kick.wav"));

  std::map<core::PathKey, int> by_path;
  by_path[core::PathKey("a//b/")] = 1;
  // The second spelling has to reach the entry that holds 1 and raise it to 2; a separate entry
  // would start from 0 and end at 1.
  by_path[core::PathKey("a/b")] += 1;
  ASSERT_EQ(by_path.size(), 1u);
  EXPECT_EQ(by_path.begin()->second, 2);
}

TEST(CorePath, KeysOrderComponentByComponent) {
  std::vector<core::PathKey> keys;
  for (const char* p : {"a-b", "a/b/c", "a", "a/b", "/z", "a.b"}) keys.emplace_back(p);
  // Comparing plain bytes would put "a-b" and "a.b" before "a/b", because '-' and '.' sort below
  // '/'. Comparing components puts "a" before "a-b", and so everything inside "a" as well.
  std::ranges::sort(keys);
  std::vector<std::string> order;
  for (const core::PathKey& key : keys) order.push_back(key.normal_text());
  // A folder's contents follow the folder at once, before names that merely
  // start with the folder's name.
  EXPECT_EQ(order, (std::vector<std::string>{"/z", "a", "a/b", "a/b/c", "a-b", "a.b"}));
}

TEST(CorePath, NamePartsFollowTheFinalComponent) {
  struct Case {
    const char* input;
    std::optional<std::string> name, stem, extension;
  };
  // A missing part and an empty one are different: "name." has an empty extension, ".hidden" has
  // none. A trailing slash or "." is skipped to reach the name before it, but a final ".." gives
  // no name at all.
  const std::vector<Case> cases = {
      {"/music/kick.wav", "kick.wav", "kick", "wav"},
      {"a/b/", "b", "b", std::nullopt},
      {"foo/.", "foo", "foo", std::nullopt},
      {"archive.tar.gz", "archive.tar.gz", "archive.tar", "gz"},
      {".hidden", ".hidden", ".hidden", std::nullopt},
      {"name.", "name.", "name", ""},
      {"/", std::nullopt, std::nullopt, std::nullopt},
      {"a/..", std::nullopt, std::nullopt, std::nullopt},
      {".", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"dir/\xFFkick.WAV", "\xEF\xBF\xBDkick.WAV", "\xEF\xBF\xBDkick", "WAV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(core::file_name(c.input), c.name);
    EXPECT_EQ(core::file_stem(c.input), c.stem);
    EXPECT_EQ(core::extension(c.input), c.extension);
  }
}

TEST(CorePath, KeyTextIsTheKeysSpellingBorrowedWhenAlreadyReduced) {
  struct Case {
    const char* spelling;
    const char* reduced;
  };
  const std::vector<Case> cases = {
      {"/music/kit/kick.wav", "/music/kit/kick.wav"},
      {"kit/kick.wav", "kit/kick.wav"},
      {"./kit", "./kit"},
      {"../kit/.hidden", "../kit/.hidden"},
      {"/", "/"},
      {".", "."},
      {"", ""},
      {"/music//kit/", "/music/kit"},
      {"//music", "/music"},
      {"a/./b/.", "a/b"},
      {"./", "."},
      {"././a", "./a"},
      {"/.", "/"},
      {"a/", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spelling);
    // The text may point into this path rather than own a copy, so the path needs a name and has
    // to outlive it.
    const path spelled(c.spelling);
    const core::PathKeyText text(spelled);
    EXPECT_EQ(text.text(), c.reduced);
    EXPECT_EQ(text.text(), core::PathKey(spelled).normal_text());
    // Equal addresses show that nothing was copied. The check works in both directions: "a/b"
    // style input has to be borrowed, while "a/" needs a new string "a".
    const bool borrowed = text.text().data() == spelled.native().data();
    EXPECT_EQ(borrowed, std::string(c.spelling) == c.reduced) << "a reduced spelling is used as it is";
  }
}

TEST(CorePath, PathTextIsLossy) {
  // The valid two-byte letter passes through, and the stray byte FE becomes the three bytes of the
  // replacement character U+FFFD.
  EXPECT_EQ(core::path_text("/m\xC3\xBAsica/\xFE"), "/m\xC3\xBAsica/\xEF\xBF\xBD");
}

}  // namespace
