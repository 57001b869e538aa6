/*
 * Checks that the path reported for the running process is absolute and leads to an existing file.
 */
#include "platform/executable_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(PlatformExecutablePath, NamesTheRunningTestProgram) {
  const std::optional<std::filesystem::path> path = platform::executable_path();
  ASSERT_TRUE(path.has_value());
  EXPECT_TRUE(path->is_absolute()) << *path;
  // Must match the test binary's name; renaming it fails here.
  EXPECT_EQ(path->filename(), "velko_tests");
  EXPECT_TRUE(std::filesystem::is_regular_file(*path)) << *path;
}

}  // namespace
