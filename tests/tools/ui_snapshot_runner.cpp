/*
 * Starts the built velko-ui-snapshot as a child process and hands what it wrote back to the tests.
 * printed_lines goes through run_tool, which reports a failed start, then checks that the run
 * succeeded and splits its standard output with lines_of. Tests that expect a refusal call
 * run_tool themselves and look at the exit and standard error.
 */
#include "tools/ui_snapshot_runner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

namespace ui_snapshot_test {

const std::filesystem::path& tool() {
  static const std::filesystem::path path = std::filesystem::path(VELKO_BUILD_DIR) / "velko-ui-snapshot";
  return path;
}

platform::ProcessOutput run_tool(std::vector<std::string> arguments, Environment environment) {
  auto output = platform::run_process({.program = tool(),
                                       .arguments = std::move(arguments),
                                       .working_dir = {},
                                       .extra_environment = std::move(environment),
                                       .time_limit = std::chrono::seconds(60)});
  // EXPECT rather than ASSERT, because a function that returns a value cannot use ASSERT. The
  // message is built only on failure, so error() is not asked of a run that has none.
  EXPECT_TRUE(output.has_value()) << output.error().full_message();
  return output.value_or(platform::ProcessOutput{});
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> printed_lines(std::vector<std::string> arguments, Environment environment) {
  const platform::ProcessOutput output = run_tool(std::move(arguments), std::move(environment));
  EXPECT_TRUE(output.succeeded()) << output.standard_error;
  return lines_of(output.standard_output);
}

}  // namespace ui_snapshot_test
