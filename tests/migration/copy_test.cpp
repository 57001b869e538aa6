/*
 * Copies real files in a temporary home to check that links are followed, so the result holds
 * plain files and folders, and that a missing source is reported with its system error.
 */
#include "migration/copy.hpp"

#include <gtest/gtest.h>

#include "support/temp_home.hpp"

namespace {

namespace stdfs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

TEST(MigrationCopyDirRecursive, CopiesTheTreeReadingThroughLinks) {
  test_support::TempHome home;
  const stdfs::path from = home.path() / "from";
  const stdfs::path to = home.path() / "new" / "to";
  write_file(from / "a.json", "a");
  write_file(from / "sub" / "deeper" / "b.wav", "b");
  write_file(home.path() / "outside" / "c.txt", "c");
  stdfs::create_symlink(home.path() / "outside" / "c.txt", from / "link_to_file");
  stdfs::create_directory_symlink(home.path() / "outside", from / "link_to_folder");
  // Already in the target before the copy, to show that an existing file is overwritten and not
  // kept.
  write_file(to / "a.json", "replaced");

  ASSERT_TRUE(migration::copy_dir_recursive(from, to));

  EXPECT_EQ(read_file(to / "a.json"), "a");
  EXPECT_EQ(read_file(to / "sub" / "deeper" / "b.wav"), "b");
  // The content check alone would also pass if the link itself had been copied, since reading goes
  // through it.
  EXPECT_FALSE(stdfs::is_symlink(to / "link_to_file"));
  EXPECT_EQ(read_file(to / "link_to_file"), "c");
  EXPECT_FALSE(stdfs::is_symlink(to / "link_to_folder"));
  EXPECT_EQ(read_file(to / "link_to_folder" / "c.txt"), "c");
}

TEST(MigrationCopyDirRecursive, MissingSourceIsAnError) {
  test_support::TempHome home;
  const auto result = migration::copy_dir_recursive(home.path() / "missing", home.path() / "to");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().has_os_errno(ENOENT));
}

}  // namespace
