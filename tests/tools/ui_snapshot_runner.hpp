#pragma once
// Runs this build's velko-ui-snapshot for the snapshot tool's tests.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/process.hpp"

namespace ui_snapshot_test {

using Environment = std::vector<std::pair<std::string, std::string>>;

// The tool as this build made it (tests skip when it is missing).
const std::filesystem::path& tool();

// Runs the tool with `arguments`, `environment` added to the test's own. A
// tool that cannot be started fails the test and gives an empty output.
platform::ProcessOutput run_tool(std::vector<std::string> arguments, Environment environment = {});

// The lines of `text`, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

// The lines the tool prints; a run that does not succeed fails the test.
std::vector<std::string> printed_lines(std::vector<std::string> arguments, Environment environment = {});

}  // namespace ui_snapshot_test
