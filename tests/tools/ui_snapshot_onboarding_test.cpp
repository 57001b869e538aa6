// velko-ui-snapshot and the tutorial, each run on a temporary HOME whose
// config.json holds the tutorial's progress: --tutorial takes it (else the
// tutorial is dismissed), the key path runs the progress check, --ticks
// animates the fireworks, and --state prints both.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/folders.hpp"
#include "support/temp_home.hpp"
#include "tools/ui_snapshot_runner.hpp"

namespace {

// Seeds config.json with tutorial progress, runs the snapshot tool and matches its printed state
// lines. The temporary home is in place before write_config resolves the config folder, so each
// run starts from the seeded progress.
const std::filesystem::path& kTool = ui_snapshot_test::tool();
// The last step with its condition already met, so a single progress check is enough to complete
// it.
constexpr std::string_view kLastStep = R"({"onboarding":{"current_step":"ExportComplete","export_completed":true}})";

using ::testing::Contains;
using ::testing::IsSupersetOf;
using ::testing::Not;

class UiSnapshotOnboarding : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(kTool)) GTEST_SKIP() << "velko-ui-snapshot is not built in " << VELKO_BUILD_DIR;
  }

  void write_config(std::string_view text) { test_support::write_file(*platform::config_dir() / "config.json", text); }

  std::vector<std::string> run(std::vector<std::string> arguments) {
    return ui_snapshot_test::printed_lines(std::move(arguments));
  }

  test_support::TempHome home_;
};

TEST_F(UiSnapshotOnboarding, AKeyCompletesTheLastStepAndTheTicksRunTheFireworks) {
  write_config(kLastStep);
  EXPECT_THAT(run({"--tutorial", "--state", "--keys", "j", "--ticks", "60"}),
              IsSupersetOf({"status=Congratulations! You've completed the tutorial.",
                            R"(event onboarding_completed {"steps_completed":1})",
                            "onboarding=none done=1 active=false completed=true dismissed=false",
                            "celebration=particles:99 bursts:6"}));
  // Seeded again before each run, so that the step is still open whatever the previous run left on
  // disk.
  write_config(kLastStep);
  EXPECT_THAT(run({"--tutorial", "--state", "--keys", "j", "--ticks", "113"}),
              Contains("celebration=particles:1 bursts:6"));
  // One tick more than the run above: 113 leaves one particle and 114 none, which pins the frame
  // where the fireworks end. The burst count stays at 6.
  write_config(kLastStep);
  EXPECT_THAT(run({"--tutorial", "--state", "--keys", "j", "--ticks", "114"}),
              Contains("celebration=particles:0 bursts:6"));
}

TEST_F(UiSnapshotOnboarding, WithoutTheOptionTheTutorialIsDismissed) {
  write_config(kLastStep);
  // The same file and key as in the completing test, but done stays 0 because a dismissed tutorial
  // does not advance.
  const auto lines = run({"--state", "--keys", "j"});
  EXPECT_THAT(lines, Contains("onboarding=ExportComplete done=0 active=true completed=false dismissed=true"));
  EXPECT_THAT(lines, Contains("celebration=none"));
  // With no saved progress the first step is reported, still dismissed.
  write_config("{}");
  EXPECT_THAT(run({"--state", "--intro"}),
              Contains("onboarding=SwitchBetweenPads done=0 active=true completed=false dismissed=true"));
}

TEST_F(UiSnapshotOnboarding, BadTickCountsAreRefused) {
  for (const char* bad : {"-1", "x", ""}) {
    // Calls run_tool directly because the exit code is needed, not the printed lines.
    EXPECT_EQ(ui_snapshot_test::run_tool({"--ticks", bad}).status.exit_code, 2) << bad;
  }
}

}  // namespace
