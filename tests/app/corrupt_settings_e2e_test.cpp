// A settings file that is valid JSON but not a settings record (an array) in
// the real program, in tmux: the start takes the backup when there is one and
// says so, or says that it uses the defaults; the first save of the settings
// keeps the refused file as config.json.corrupt instead of overwriting it.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>

#include "app/run_fixture.hpp"
#include "support/test_services.hpp"

namespace {

using namespace run_e2e;

class CorruptSettingsE2e : public RunE2e {
 protected:
  // A folder holding the demo kick alone.
  static std::string kick_kit() {
    const stdfs::path kit = demo_.parent_path() / (demo_.filename().string() + "-corrupt-kick");
    stdfs::create_directories(kit);
    stdfs::copy_file(demo_ / "kick_01.wav", kit / "kick_01.wav", stdfs::copy_options::overwrite_existing);
    return kit.string();
  }
  static void TearDownTestSuite() {
    stdfs::remove_all(demo_.parent_path() / (demo_.filename().string() + "-corrupt-kick"));
    RunE2e::TearDownTestSuite();
  }
};

TEST_F(CorruptSettingsE2e, AnArrayIsRecoveredFromTheBackupOrKeptAsideBeforeTheFirstSave) {
  VELKO_REQUIRE_TEST_SERVICES();
  struct Case {
    std::string_view name;
    std::string backup;  // "" for none
    std::string logged;
  };
  const std::string good_backup = R"({"updates": {"check_for_updates": false}})";
  const Case kCases[] = {
      {"with a good backup", good_backup, "WARN velko_sampler::fs: Recovered data from backup: "},
      {"without a backup", "", "WARN velko_sampler::fs: No usable backup of "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TmuxHarness pane(when_released("VELKO_LOG=info " + program_command(kick_kit())), {.columns = 120, .rows = 40});
    ASSERT_TRUE(pane.started()) << pane.start_error();
    write_config_file(pane, "config.json", "[]\n");
    if (!c.backup.empty()) write_config_file(pane, "config.json.bak", c.backup);
    release(pane);
    ASSERT_TRUE(pane.wait_for_text("Loading...", kWait)) << ::testing::PrintToString(pane.capture());
    pane.send_keys({"x"});
    ASSERT_TRUE(pane.wait_for_text("[CTRL+C] quit", kWait)) << ::testing::PrintToString(pane.capture());

    // Loading the first sample onto a pad saves the settings (the tutorial
    // counts it).
    pane.send_keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text("Select Source for Channel 1", kWait)) << ::testing::PrintToString(pane.capture());
    pane.send_keys({"f"});
    ASSERT_TRUE(pane.wait_for_text("kick_01.wav", kWait)) << ::testing::PrintToString(pane.capture());
    pane.send_keys({"Enter"});
    ASSERT_TRUE(pane.wait_for_text("Assigned to channel 1", kWait)) << ::testing::PrintToString(pane.capture());
    send_signal(pane, SIGTERM);
    ASSERT_EQ(pane.wait_for_exit(kWait), 0);

    const std::string log = read_text(config_dir(pane) / "sampler.log");
    EXPECT_NE(log.find(c.logged + (config_dir(pane) / (c.backup.empty() ? "config.json" : "config.json.bak")).string()),
              std::string::npos)
        << log;
    EXPECT_EQ(read_text(config_dir(pane) / "config.json.corrupt"), "[]\n");
    const nlohmann::json saved = nlohmann::json::parse(read_text(config_dir(pane) / "config.json"));
    EXPECT_EQ(saved["onboarding"]["samples_loaded_count"], 1);
    EXPECT_EQ(saved["updates"]["check_for_updates"], c.backup.empty());
    if (!c.backup.empty()) {
      EXPECT_EQ(read_text(config_dir(pane) / "config.json.bak"), c.backup);
    }
  }
}

}  // namespace
