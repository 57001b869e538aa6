/*
 * Checks the names derived for backup and temporary files by comparing native path strings; no
 * file is created or read.
 */
#include "fs/derived_paths.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

struct Case {
  std::string_view name;
  std::string_view path;
  std::string_view backup;
};

TEST(FsDerivedPaths, BackupPathFollowsTheExtensionRule) {
  // A readable extension stays and ".bak" is added, so "a.b.velko" gives "a.b.velko.bak". A name
  // without one, such as "anonymous_id", or with one that is not UTF-8, gets ".json.bak" instead,
  // and "file.\xff" loses its bad extension. A leading dot does not start an extension, but a
  // final dot counts as one, hence "name..bak".
  const Case kCases[] = {
      {"json extension", "/cfg/state.json", "/cfg/state.json.bak"},
      {"relative name", "config.json", "config.json.bak"},
      {"project file", "/p/My Song.velko", "/p/My Song.velko.bak"},
      {"several dots", "/p/a.b.velko", "/p/a.b.velko.bak"},
      {"no extension", "/cfg/anonymous_id", "/cfg/anonymous_id.json.bak"},
      {"leading-dot name", "/p/.velko", "/p/.velko.json.bak"},
      {"leading-dot name with an extension", "/p/.hidden.json", "/p/.hidden.json.bak"},
      {"name ending in a dot", "/p/name.", "/p/name..bak"},
      {"parent component", "/p/..", "/p/...json.bak"},
      {"non-UTF-8 extension", "/p/file.\xff", "/p/file.json.bak"},
      {"non-ASCII extension", "/p/file.\xc3\xa9t\xc3\xa9", "/p/file.\xc3\xa9t\xc3\xa9.bak"},
      {"trailing separator", "/cfg/state.json/", "/cfg/state.json.bak"},
      {"root", "/", "/.json.bak"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::backup_path(c.path).native(), c.backup);
  }
}

TEST(FsDerivedPaths, TempPathUsesTheSameRule) {
  EXPECT_EQ(fs::temp_path("/cfg/state.json").native(), "/cfg/state.json.tmp");
  EXPECT_EQ(fs::temp_path("/cfg/anonymous_id").native(), "/cfg/anonymous_id.json.tmp");
}

}  // namespace
