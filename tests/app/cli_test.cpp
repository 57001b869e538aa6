/*
 * Runs a table of argument lists through the command-line parser and compares each resulting
 * action whole. Arguments are read in order: a one-shot word or flag ends the scan, while a plain
 * argument only replaces the start path and the scan goes on.
 */
#include "app/cli.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct CliCase {
  const char* name;
  // Without the program name, so an empty list is a start with no arguments.
  std::vector<std::string> args;
  app::CliAction expected;
};

TEST(AppCli, ScanIsStrictLeftToRight) {
  const std::vector<CliCase> cases = {
      {"no arguments", {}, app::CliRun{std::nullopt, true}},
      {"folder then no-update-check", {"/music", "--no-update-check"}, app::CliRun{"/music", false}},
      {"last plain argument wins", {"a", "b"}, app::CliRun{"b", true}},
      {"empty argument is a start path", {""}, app::CliRun{"", true}},
      {"folder then update", {"/music", "update"}, app::CliSelfUpdate{}},
      {"--update", {"--update"}, app::CliSelfUpdate{}},
      {"reset stops before version", {"--reset", "--version"}, app::CliFactoryReset{}},
      {"-V", {"-V"}, app::CliVersion{}},
      {"--version after flags", {"--no-update-check", "x", "--version"}, app::CliVersion{}},
      {"lower-case -v is ignored", {"-v"}, app::CliRun{std::nullopt, true}},
      {"--help is ignored", {"--help", "-h"}, app::CliRun{std::nullopt, true}},
      {"--no-relaunch is accepted", {"--no-relaunch", "dir"}, app::CliRun{"dir", true}},
      {"comparison is case-sensitive", {"UPDATE", "--Reset"}, app::CliRun{"UPDATE", true}},
      {"arguments after a one-shot are never read", {"-V", "--reset"}, app::CliVersion{}},
  };
  for (const CliCase& c : cases) {
    // A mismatch does not end the loop, so this name tells which row failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(app::parse_command_line(c.args), c.expected);
  }
}

}  // namespace
