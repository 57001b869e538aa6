// velko-ui-snapshot --keys: the keys go through the program's key layers
// before the frame is drawn or the state printed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/temp_home.hpp"

namespace {

// The path is fixed at compile time, so the tests run the program of the build tree that
// VELKO_BUILD_DIR names.
const std::string kSnapshot = std::string(VELKO_BUILD_DIR) + "/velko-ui-snapshot";

// A final newline adds no empty line, but an empty line in the middle is kept: "a\n\nb\n" gives
// "a", "" and "b".
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    // Without this break, npos + 1 would wrap to 0 and the loop would start over for ever.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

class HandlersSnapshotKeysTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(std::filesystem::exists(kSnapshot)) << kSnapshot; }

  // The exit code is checked in here, so a test may ignore the returned lines. A program that
  // could not be run fails the test and yields no lines.
  std::vector<std::string> run(std::vector<std::string> arguments, int expected_exit = 0) {
    platform::Command command;
    command.program = kSnapshot;
    command.arguments = std::move(arguments);
    auto output = platform::run_process(command);
    EXPECT_TRUE(output.has_value());
    if (!output) return {};
    EXPECT_EQ(output->status.exit_code, std::optional<int>(expected_exit)) << output->standard_error;
    return lines_of(output->standard_output);
  }

  test_support::TempHome home;  // the child inherits this HOME
};

using ::testing::Contains;
using ::testing::IsSupersetOf;
using ::testing::Not;

TEST_F(HandlersSnapshotKeysTest, KeyAndEventLinesFollowTheState) {
  EXPECT_THAT(run({"--flag", "perform-fx", "--state", "--keys", "Tab"}),
              IsSupersetOf({"tab=Perform", "key Tab global", R"(event tab_switched {"tab":"Perform"})",
                            R"(event perform_mode_entered {"source":"tab_key"})"}));
  // Without the flag the same key leads to another tab and prints no event lines.
  const auto plain = run({"--state", "--keys", "Tab"});
  EXPECT_THAT(plain, IsSupersetOf({"tab=Create", "key Tab global"}));
  for (const std::string& line : plain) EXPECT_FALSE(line.starts_with("event ")) << line;
  EXPECT_THAT(run({"--state", "--keys", "o"}), Contains("key o none"));
  // The keys after C-c are still handled: quit=true is only reported in the state.
  EXPECT_THAT(run({"--state", "--keys", "C-c Right Enter"}),
              IsSupersetOf({"quit=true", "key C-c global", "key Right route", "key Enter route"}));
}

TEST_F(HandlersSnapshotKeysTest, UnknownKeyNamesAreRefused) {
  run({"--keys", "NoSuchKey"}, 1);
}

}  // namespace
