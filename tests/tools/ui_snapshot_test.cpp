// Runs the built velko-ui-snapshot and checks the frames and state it
// prints for fixture states.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace {

const std::filesystem::path kTool = std::filesystem::path(VELKO_BUILD_DIR) / "velko-ui-snapshot";

class ui_frame_snapshot_tool : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kTool)) GTEST_SKIP() << "velko-ui-snapshot is not built in " << VELKO_BUILD_DIR;
  }

  static platform::ProcessOutput run(std::vector<std::string> arguments,
                                     std::vector<std::pair<std::string, std::string>> environment = {}) {
    auto output = platform::run_process({.program = kTool,
                                         .arguments = std::move(arguments),
                                         .working_dir = {},
                                         .extra_environment = std::move(environment),
                                         .time_limit = std::chrono::seconds(60)});
    EXPECT_TRUE(output.has_value()) << output.error().full_message();
    return output.value_or(platform::ProcessOutput{});
  }

  static std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

TEST_F(ui_frame_snapshot_tool, PrintsTheQuitConfirmationFrame) {
  const auto output = run({"--size", "80x24", "--confirm", "Quit", "--project", "demo", "--unsaved"});
  ASSERT_TRUE(output.succeeded()) << output.standard_error;
  const auto rows = lines(output.standard_output);
  ASSERT_EQ(rows.size(), 24u);
  EXPECT_TRUE(rows[0].starts_with(" CREATE "));
  EXPECT_TRUE(rows[0].ends_with("demo * "));
  EXPECT_EQ(rows[10], std::string(15, ' ') + "║" + std::string(9, ' ') + "Are you sure you want to quit?" +
                          std::string(9, ' ') + "║" + std::string(15, ' '));
  EXPECT_EQ(rows[12].find("[Back]    [Quit]"), 15u + 3u + 14u);  // "║" is three bytes
}

TEST_F(ui_frame_snapshot_tool, AnsiOutputKeepsTrueColourUnlessTheTerminalLacksIt) {
  const auto coloured = run({"--size", "80x24", "--ansi", "--confirm", "Quit"});
  ASSERT_TRUE(coloured.succeeded()) << coloured.standard_error;
  EXPECT_NE(coloured.standard_output.find("38;2;255;0;200"), std::string::npos);
  EXPECT_NE(coloured.standard_output.find("38;2;0;127;100"), std::string::npos);

  const auto old_terminal = run({"--size", "80x24", "--ansi", "--confirm", "Quit"},
                                {{"TERM_PROGRAM", "Apple_Terminal"}, {"TERM_PROGRAM_VERSION", "455"}});
  ASSERT_TRUE(old_terminal.succeeded()) << old_terminal.standard_error;
  EXPECT_EQ(old_terminal.standard_output.find("38;2;"), std::string::npos);
  EXPECT_NE(old_terminal.standard_output.find("38;5;"), std::string::npos);
}

TEST_F(ui_frame_snapshot_tool, StateLinesFollowTheConfirmOpener) {
  const auto output = run({"--state", "--confirm", "ResetChannel:9,detail"});
  ASSERT_TRUE(output.succeeded()) << output.standard_error;
  EXPECT_EQ(lines(output.standard_output),
            (std::vector<std::string>{"route=/confirm", "tab=Create", "status=", "help=false", "logo=None",
                                      "confirm=Some(\"Clear Track\")", "pending=Some(ResetChannel(9))", "quit=false",
                                      "skip_save=false"}));
}

TEST_F(ui_frame_snapshot_tool, BadOptionsAreRefused) {
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--size", "80by24"}, {"--fixture", "nonesuch"}, {"--confirm", "Explode"}, {"--confirm", "ClearLoop"},
           {"--frobnicate"}}) {
    SCOPED_TRACE(arguments.back());
    const auto output = run(arguments);
    EXPECT_FALSE(output.succeeded());
    EXPECT_FALSE(output.standard_error.empty());
  }
}

}  // namespace
