// The two shutdown paths, with a recording fake of what `run` holds: the
// order of the steps, what is saved and reported, and that the terminal is
// restored exactly once, after the application state.

#include "app/shutdown.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "state/persistence.hpp"
#include "support/analytics_recorder.hpp"
#include "support/app_state_fixture.hpp"
#include "support/temp_home.hpp"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Runs both shutdown paths against a fake that writes down each step and then compares the list
// with the expected order. Steps arrive from two sides, the methods of this class and the
// callbacks of the seams, and both append to one shared log, so their interleaving can be checked.
// A test picks the outcome of the save through skip_save, save_error or real_save before it calls
// a path. The normal path also tracks an event and waits, which the error path leaves out.
class RecordingParts final : public app::shutdown::ShutdownParts {
 public:
  explicit RecordingParts(std::vector<std::string>& log) : log_(log) {}

  app::AppState& state() override { return fixture_.state(); }
  void stop_input() override { log_.push_back("stop input"); }
  void stop_signal_watcher() override { log_.push_back("stop signal watcher"); }
  // The step is logged before its outcome is decided, so a failed save still shows up in the
  // order. A real save takes precedence over a scripted error.
  core::Result<void> save_state() override {
    log_.push_back("save state");
    if (real_save) return fixture_.state().save_state();
    if (save_error) return core::fail(*save_error);
    return {};
  }
  void release_main_loop() override { log_.push_back("release main loop"); }
  void release_midi_service() override { log_.push_back("release midi service"); }
  // Only recorded: the fixture's state stays alive, which lets a test read it or shut down again
  // with the same parts.
  void release_state() override { log_.push_back("release state"); }
  void restore_terminal() override { log_.push_back("restore terminal"); }

  std::optional<core::Error> save_error;
  bool real_save = false;  // save through the state's own save_state

 private:
  std::vector<std::string>& log_;
  test_support::AppStateFixture fixture_;
};

class Shutdown : public ::testing::Test {
 protected:
  // The callbacks write to the log of the running test and do nothing else, so the wait costs no
  // time and a warning can be compared as text.
  app::shutdown::ShutdownSeams seams() {
    return {.sleep = [this](std::chrono::milliseconds d) { log_.push_back(fmt::format("sleep {} ms", d.count())); },
            .print_warning = [this](std::string_view line) { log_.push_back("print " + std::string(line)); },
            .shut_down_log_export = [this] { log_.push_back("shut down log export"); },
            .stop_background_jobs = [this] { log_.push_back("stop jobs"); }};
  }

  // The order of these members matters: the temporary home is set up before parts_ builds its
  // application state, and log_ has to exist before parts_ takes a reference to it.
  test_support::TempHome home_;
  test_support::AnalyticsRecorder analytics_;
  std::vector<std::string> log_;
  RecordingParts parts_{log_};
};

TEST_F(Shutdown, NormalPathSavesReportsWaitsThenReleasesWithTheTerminalLast) {
  app::shutdown::shut_down(parts_, seams());
  // The save comes once input and signals have stopped and before the state it reads is released.
  EXPECT_THAT(log_, ElementsAre("stop input", "stop signal watcher", "save state", "stop jobs", "shut down log export",
                                "sleep 500 ms", "release main loop",
                                "release midi service", "release state", "restore terminal"));
  EXPECT_THAT(analytics_.track_names(), ElementsAre("app_quit"));
}

TEST_F(Shutdown, NormalPathSkipsTheSaveAfterAFactoryReset) {
  parts_.state().ui.skip_save = true;
  app::shutdown::shut_down(parts_, seams());
  // Only the save step is gone; the wait and the quit event remain.
  EXPECT_THAT(log_, ElementsAre("stop input", "stop signal watcher", "stop jobs", "shut down log export", "sleep 500 ms",
                                "release main loop",
                                "release midi service", "release state", "restore terminal"));
  EXPECT_THAT(analytics_.track_names(), ElementsAre("app_quit"));
}

TEST_F(Shutdown, AFailedSaveIsReportedOnlyAfterTheTerminalIsRestored) {
  parts_.save_error = core::Error("Failed to rename a -> b").context("outer");
  app::shutdown::shut_down(parts_, seams());
  ASSERT_FALSE(log_.empty());
  // The second entry from the end, so nothing but the warning follows the restore.
  EXPECT_EQ(log_.end()[-2], "restore terminal");
  // The context is put in front of the original message, which gives "outer: " before the rename
  // text.
  EXPECT_EQ(log_.back(), "print Warning: Could not save state: outer: Failed to rename a -> b");
}

TEST_F(Shutdown, ErrorPathStillSavesAndReturnsTheError) {
  const core::Error error =
      app::shutdown::shut_down_after_error(parts_, core::Error("Terminal input closed"), seams());
  // The caller gets back the error it passed in, so the cause of the shutdown survives the
  // cleanup.
  EXPECT_EQ(error.message(), "Terminal input closed");
  EXPECT_THAT(log_, ElementsAre("stop input", "stop signal watcher", "save state", "stop jobs", "release main loop",
                                "release midi service", "release state", "restore terminal"));
  EXPECT_TRUE(analytics_.track_names().empty());  // no "app_quit", no wait
}

TEST_F(Shutdown, ErrorPathWarnsAfterTheRestoreAndHonoursSkipSave) {
  parts_.save_error = core::Error("disk full");
  (void)app::shutdown::shut_down_after_error(parts_, core::Error("key handler failed"), seams());
  EXPECT_THAT(log_, ElementsAre("stop input", "stop signal watcher", "save state", "stop jobs", "release main loop",
                                "release midi service", "release state", "restore terminal", "print Warning: Could not save state: disk full"));

  log_.clear();
  // save_error is still set from the first half, but with the save skipped it is never returned,
  // so no warning is printed.
  parts_.state().ui.skip_save = true;
  (void)app::shutdown::shut_down_after_error(parts_, core::Error("key handler failed"), seams());
  EXPECT_THAT(log_, ElementsAre("stop input", "stop signal watcher", "stop jobs", "release main loop", "release midi service", "release state",
                                "restore terminal"));
}

TEST_F(Shutdown, TheRealSaveWritesStateJsonAndItsFailureNamesTheRename) {
  parts_.real_save = true;
  app::shutdown::shut_down(parts_, seams());
  const auto path = state::SessionState::config_path();
  ASSERT_TRUE(path);
  const auto text = test_support::read_file(*path);
  ASSERT_TRUE(text);
  // Ending on the closing brace shows that the JSON was written to its end, with no newline after
  // it.
  EXPECT_EQ(text->back(), '}');
  EXPECT_THAT(*text, HasSubstr("\"last_directory\""));

  // A folder where state.json should be: the write's rename fails.
  std::filesystem::remove(*path);
  // A file cannot be renamed over a directory, so the save fails at that step without any change
  // to permissions.
  std::filesystem::create_directories(*path);
  log_.clear();
  app::shutdown::shut_down(parts_, seams());
  // Matched in part because the rest of the message depends on the temporary paths.
  EXPECT_THAT(log_.back(), HasSubstr("print Warning: Could not save state: Failed to rename"));
}

}  // namespace
