// Runs the real program for its one-shot actions and checks what a user sees.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "support/temp_home.hpp"

namespace {

namespace fs = std::filesystem;

// Runs the built program and returns its two output streams and its exit status. If the run itself
// fails, the test is marked failed and a default output is returned, so the caller's checks still
// execute.
platform::ProcessOutput run_program(std::vector<std::string> arguments,
                                    std::vector<std::pair<std::string, std::string>> environment = {}) {
  platform::Command command;
  command.program = fs::path(VELKO_BUILD_DIR) / "velko-sampler";
  command.arguments = std::move(arguments);
  command.extra_environment = std::move(environment);
  // Bounds a run that would otherwise hold up the test, such as one that waits for input.
  command.time_limit = std::chrono::seconds(20);
  auto output = platform::run_process(command);
  // EXPECT, not ASSERT: a fatal assertion returns without a value, which does not compile in a
  // function that returns one.
  EXPECT_TRUE(output.has_value()) << (output ? "" : output.error().report());
  return output.value_or(platform::ProcessOutput{});
}

TEST(AppEntry, VersionPrintsTheVersionLine) {
  for (const char* flag : {"-V", "--version"}) {
    SCOPED_TRACE(flag);
    const auto output = run_program({flag});
    EXPECT_EQ(output.standard_output, "velko-sampler v0.16.0\n");
    EXPECT_EQ(output.standard_error, "");
    EXPECT_EQ(output.status.exit_code, 0);
  }
}

// The second flag must have no effect: the exact output holds no version line, so the scan ended
// at --reset.
TEST(AppEntry, ResetOnACleanMachineSaysAlreadyClean) {
  test_support::TempHome home;
  const auto output = run_program({"--reset", "--version"});
  EXPECT_EQ(output.standard_output,
            "Resetting Velko Zuzuzir to factory state...\n"
            "\n"
            "  Config directory does not exist (already clean)\n"
            "\n"
            "\n"
            "Reset complete! Velko Zuzuzir will start fresh on next launch.\n"
            "\n"
            "Note: Downloaded sample packs were preserved.\n");
  EXPECT_EQ(output.status.exit_code, 0);
}

TEST(AppEntry, ResetRemovesSeededFilesInTableOrder) {
  test_support::TempHome home;
  // The test seeds the folder that its own process resolves; the removals below show up only if
  // the program resolves the same one.
  const fs::path config = *platform::config_dir();
  // Seeded in another order than the output expects: anonymous_id is written first and reported
  // last, so creation order cannot produce the expected lines.
  for (const char* name : {"anonymous_id", "state.json.bak", "config.json", "library.db"}) {
    test_support::write_file(config / name, "{}");
  }
  const auto output = run_program({"--reset"});
  // Only files that were present get a line: state.json.bak is reported with no state.json beside
  // it. library.db is left out because reset keeps it.
  EXPECT_EQ(output.standard_output,
            "Resetting Velko Zuzuzir to factory state...\n"
            "\n"
            "  Removed: config.json\n"
            "  Removed: state.json.bak\n"
            "  Removed: anonymous_id\n"
            "\n"
            "\n"
            "Reset complete! Velko Zuzuzir will start fresh on next launch.\n"
            "\n"
            "Note: Downloaded sample packs were preserved.\n");
  EXPECT_EQ(output.status.exit_code, 0);
  EXPECT_FALSE(fs::exists(config / "config.json"));
  EXPECT_FALSE(fs::exists(config / "anonymous_id"));
  EXPECT_TRUE(fs::exists(config / "library.db"));
  EXPECT_TRUE(fs::is_directory(config));
}

// A storage address under .invalid (the built-in one's domain) fails the
// release lookup at once, and the command says so with its cause; the
// address is set here so that no developer's setting can reach a server.
TEST(AppEntry, SelfUpdateFailsWithItsReason) {
  // The folder comes first to show that a start path does not keep the later word from being taken
  // as the action.
  const auto output =
      run_program({"some/folder", "update"}, {{"VELKO_STORAGE_BASE_URL", "https://storage.velko-zuzuzir.invalid"}});
  EXPECT_EQ(output.standard_error,
            "Error: Failed to fetch release info\n\nCaused by:\n"
            "    No server exists at storage.velko-zuzuzir.invalid (a reserved .invalid name)\n");
  EXPECT_EQ(output.status.exit_code, 1);
}

// The parser ignores both flags, so each run is a plain start and prints neither version nor help.
// Both runs share one home, and the saved session must be absent after each.
TEST(AppEntry, PlainStartWithoutATerminalFailsBeforeAnythingIsSaved) {
  test_support::TempHome home;
  for (const char* flag : {"-v", "--help"}) {
    SCOPED_TRACE(flag);
    // Standard input is not a terminal here, so the takeover is refused.
    const auto output = run_program({flag});
    EXPECT_EQ(output.standard_output, "");
    // A search limited to position 0 matches only a prefix, so the text after it may vary.
    EXPECT_EQ(output.standard_error.rfind("Error: ", 0), 0u) << output.standard_error;
    EXPECT_EQ(output.status.exit_code, 1);
    EXPECT_FALSE(fs::exists(*platform::config_dir() / "state.json"));
  }
}

}  // namespace
