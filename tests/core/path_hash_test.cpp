/*
 * Checks how a path becomes the name of a cache folder: sixteen hex digits of a hash, an
 * underscore and a shortened stem. The hash works on path components, so different spellings of
 * one path agree, and the fixed values hold it steady, since a changed hash would give existing
 * paths other folder names.
 */
#include "core/path_hash.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "support/temp_home.hpp"

namespace {

TEST(CorePathHash, KnownValues) {
  struct Case {
    std::string_view path;
    std::string_view hash;
  };
  // The second and third rows share a hash because doubled slashes, "." components and a trailing
  // slash do not count.
  const Case kCases[] = {
      {"/Users/a/kick.wav", "53364961d80d7915"},
      {"/a//b/./c/", "da512403de630c20"},
      {"/a/b/c", "da512403de630c20"},
      {"/", "bd60acb658c79e45"},
      {"/Volumes/Samples/kick.wav", "278633f7ec727061"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(core::path_hash_hex(std::filesystem::path(c.path)), c.hash);
  }
}

TEST(CorePathHash, DifferentComponentSplitsHashApart) {
  // The count tag separates "/ab/c" from "/a/bc" although the bytes fed are equal.
  EXPECT_NE(core::path_hash("/ab/c"), core::path_hash("/a/bc"));
}

TEST(CorePathHash, CacheStem) {
  struct Case {
    std::string_view path;
    std::string_view stem;
  };
  // Only the last dot starts an extension, and a leading dot does not, so ".hidden" stays whole.
  // Paths without a usable final name, and names that are not valid UTF-8, fall back to "unknown".
  const Case kCases[] = {
      {"/x/kick.wav", "kick"},
      {"/x/a.b.wav", "a.b"},
      {"/x/.hidden", ".hidden"},
      {"/x/noext", "noext"},
      {"/x/abcdefghijklmnopqrstuvwxyz0123.wav", "abcdefghijklmnopqrst"},
      // 21 two-byte characters: cut after 20 characters, not 20 bytes.
      {"/x/ééééééééééééééééééééé.wav", "éééééééééééééééééééé"},
      {"/", "unknown"},
      {"/x/..", "unknown"},
      {"/x/\xff\xfe.wav", "unknown"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(core::cache_stem(std::filesystem::path(c.path)), c.stem);
  }
}

TEST(CorePathHash, FolderNameFollowsLinksToOneHash) {
  test_support::TempHome home;
  const auto real = home.path() / "real.wav";
  test_support::write_file(real, "x");
  const auto link = home.path() / "other.wav";
  std::filesystem::create_symlink(real, link);

  const std::string real_name = core::cache_folder_name(real);
  const std::string link_name = core::cache_folder_name(link);
  // The hash part comes from the link's target, so both names agree in it, while the stem keeps
  // the name that was asked for.
  EXPECT_EQ(real_name.substr(0, 16), link_name.substr(0, 16));
  EXPECT_EQ(real_name.substr(16), "_real");
  EXPECT_EQ(link_name.substr(16), "_other");
  // A file that does not exist hashes its path as given.
  EXPECT_EQ(core::cache_folder_name("/Users/a/kick.wav"), "53364961d80d7915_kick");
}

}  // namespace
