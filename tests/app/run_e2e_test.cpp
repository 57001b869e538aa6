// The real program in tmux, from the command line to the restored terminal:
// the start on the demo kit, the library it fills, the log file, the
// folder-permission screen, quitting by termination signal, and the save
// warning that must stay readable after the program has gone. HOME and the
// XDG folders point into the harness's temporary folder; the audio servers
// of scripts/test-services are reached through the environment that the
// test main loads.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/run_fixture.hpp"
#include "platform/process.hpp"
#include "support/null_sink_monitor.hpp"
#include "support/test_services.hpp"
#include "support/tmux_harness.hpp"

namespace {

using namespace run_e2e;

// The cases that listen to the program on a null sink of their own; they take
// the sound server one at a time (see the device lock in CMakeLists.txt).
class RunDeviceE2e : public RunE2e {};

// Follows one whole run: splash, interface, quit by signal, restored terminal, saved session.
TEST_F(RunE2e, StartsOnTheDemoKitAndQuitsOnSigtermWithTheSessionSaved) {
  VELKO_REQUIRE_TEST_SERVICES();
  TmuxHarness pane(program_command(demo_.string()), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();

  // The splash is awaited before the interface because it is gone afterwards. Its absence is
  // recorded, but the test goes on.
  EXPECT_TRUE(pane.wait_for_text("Loading...", kWait)) << "no splash";
  const auto frame = wait_for_interface(pane);
  ASSERT_TRUE(frame) << ::testing::PrintToString(pane.capture());
  // tmux reports 1 here while the pane shows the alternate screen, and 0 once the normal screen is
  // back.
  EXPECT_EQ(pane.pane_format("#{alternate_on}"), "1");

  send_signal(pane, SIGTERM);
  ASSERT_EQ(pane.wait_for_exit(kWait), 0);
  EXPECT_EQ(pane.pane_format("#{alternate_on}"), "0");
  // The scrollback is captured too, so a library message that has already scrolled out of view is
  // still found.
  const TmuxHarness::Screen after = pane.capture({.history = true});
  EXPECT_FALSE(screen_contains(after, "ALSA lib")) << ::testing::PrintToString(after);
  EXPECT_FALSE(screen_contains(after, "jack")) << ::testing::PrintToString(after);

  std::ifstream file(config_dir(pane) / "state.json", std::ios::binary);
  ASSERT_TRUE(file) << "no state.json";
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty());
  // The file ends with the closing brace itself, without a newline after it.
  EXPECT_EQ(text.back(), '}');
  // The ordered variant keeps the keys in file order. Plain nlohmann::json sorts them, and the
  // check of the first key would then say nothing about the file.
  const nlohmann::ordered_json session = nlohmann::ordered_json::parse(text);
  // Counts the top-level keys only; a key added to or removed from the saved session changes this
  // number.
  EXPECT_EQ(session.size(), 37u);
  EXPECT_EQ(session.begin().key(), "last_directory");
  EXPECT_EQ(session["last_directory"], demo_.string());
}

TEST_F(RunE2e, HangupAndInterruptAlsoQuitTheNormalWay) {
  for (const int signal : {SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    // A new pane for each signal, since the program in the previous one has ended.
    TmuxHarness pane(program_command(demo_.string()), {.columns = 100, .rows = 30});
    ASSERT_TRUE(pane.started()) << pane.start_error();
    ASSERT_TRUE(wait_for_interface(pane));
    send_signal(pane, signal);
    EXPECT_EQ(pane.wait_for_exit(kWait), 0);
    EXPECT_EQ(pane.pane_format("#{alternate_on}"), "0");
    EXPECT_TRUE(stdfs::exists(config_dir(pane) / "state.json"));
  }
}

TEST_F(RunE2e, TheLibraryLearnsEveryDemoFileAndMigratesOnlyOnce) {
  VELKO_REQUIRE_TEST_SERVICES();
  // Both runs share one shell and one home, so the second finds the database of the first. Only
  // the second sets VELKO_LOG here, which leaves the log to tell about that start alone. The echo
  // between them prints the exit status of the first run.
  const std::string first_and_second = program_command(demo_.string()) + "; echo first=$?; VELKO_LOG=info " +
                                       program_command(demo_.string());
  TmuxHarness pane(first_and_second, {.columns = 100, .rows = 30});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  ASSERT_TRUE(wait_for_interface(pane));

  const stdfs::path db = config_dir(pane) / "library.db";
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  std::optional<std::string> count;
  // The database is read while the program is still filling it, so early queries may fail or give
  // a smaller count. Such results just lead to another try, 100 ms later, until the deadline.
  while (std::chrono::steady_clock::now() < deadline) {
    count = run_tool("sqlite3", {db.string(), "select count(*) from classifications"});
    // sqlite3 ends its output with a newline, so the expected text has one too.
    if (count == std::to_string(kDemoFiles) + "\n") break;
    std::this_thread::sleep_for(100ms);
  }
  // Checked again after the loop, so that a timeout fails the test and reports the last count
  // seen.
  EXPECT_EQ(count, std::to_string(kDemoFiles) + "\n");
  EXPECT_EQ(run_tool("sqlite3", {db.string(), "select version from schema_version"}), "1\n");

  send_signal(pane, SIGTERM);
  // Seeing the first run's exit status comes before waiting for the interface again; otherwise the
  // first run's picture could pass for the second's.
  ASSERT_TRUE(pane.wait_for_text("first=0", kWait));
  ASSERT_TRUE(wait_for_interface(pane));
  send_signal(pane, SIGTERM);
  ASSERT_EQ(pane.wait_for_exit(kWait), 0);
  std::ifstream log(config_dir(pane) / "sampler.log");
  const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  // This line proves that the second start logged its opening of the database. Without it, an
  // empty log would also pass the next check.
  EXPECT_THAT(text, ::testing::HasSubstr("Audio library database opened"));
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("Running migrations")));
}

TEST_F(RunE2e, TheLogFileIsAnnouncedOnTheNormalScreenAndEmptiedAtEachStart) {
  // Here both runs write the log, unlike in the library test, since the second must empty what the
  // first left.
  const std::string twice = "VELKO_LOG=info " + program_command(demo_.string()) + "; echo first=$?; VELKO_LOG=info " +
                            program_command(demo_.string());
  TmuxHarness pane(twice, {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  const stdfs::path log = config_dir(pane) / "sampler.log";
  ASSERT_TRUE(wait_for_interface(pane));
  send_signal(pane, SIGTERM);
  // The announcement is printed on the normal screen, so it is looked for there, scrollback
  // included, between the two runs.
  const auto between = pane.wait_for_text("first=0", kWait, {.history = true});
  ASSERT_TRUE(between);
  const std::string announced = "Logging to \"" + log.string() + "\" (VELKO_LOG=info)";
  EXPECT_TRUE(screen_contains(*between, announced)) << ::testing::PrintToString(*between);

  // A line of the first run that the second start must not keep.
  { std::ofstream(log, std::ios::app) << "left over from the first run\n"; }
  ASSERT_TRUE(wait_for_interface(pane));
  send_signal(pane, SIGTERM);
  ASSERT_EQ(pane.wait_for_exit(kWait), 0);
  std::ifstream file(log);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_THAT(text, ::testing::Not(::testing::HasSubstr("left over")));
  // The second run has written lines of its own, so the missing leftover is not explained by an
  // empty or unread file.
  EXPECT_THAT(text, ::testing::HasSubstr("INFO "));
}

TEST_F(RunE2e, WithoutTheVariableThereIsNoLogFile) {
  TmuxHarness pane(program_command(demo_.string()), {.columns = 100, .rows = 30});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  ASSERT_TRUE(wait_for_interface(pane));
  send_signal(pane, SIGTERM);
  ASSERT_EQ(pane.wait_for_exit(kWait), 0);
  // The session was saved in the same folder, so the log's absence is not due to looking in the
  // wrong place.
  EXPECT_TRUE(stdfs::exists(config_dir(pane) / "state.json"));
  EXPECT_FALSE(stdfs::exists(config_dir(pane) / "sampler.log"));
  EXPECT_FALSE(screen_contains(pane.capture({.history = true}), "Logging to"));
}

TEST_F(RunE2e, AnUnwritableStateFileIsReportedAfterTheTerminalIsBack) {
  TmuxHarness pane(program_command(demo_.string()), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  // A folder in the place of the state file makes the final rename fail. Unlike removed write
  // permission, this also works when the test runs as root. It has to exist before the signal,
  // because quitting is what saves.
  stdfs::create_directories(config_dir(pane) / "state.json");
  ASSERT_TRUE(wait_for_interface(pane));
  send_signal(pane, SIGTERM);
  // A failed save is only a warning: the exit status stays 0.
  ASSERT_EQ(pane.wait_for_exit(kWait), 0);
  EXPECT_EQ(pane.pane_format("#{alternate_on}"), "0");
  const TmuxHarness::Screen after = pane.capture({.history = true});
  EXPECT_TRUE(screen_contains(after, "Warning: Could not save state: Failed to rename"))
      << ::testing::PrintToString(after);
}

TEST_F(RunE2e, AMissingStartFolderIsAPlainErrorWithTheTerminalRestored) {
  TmuxHarness pane(program_command("/nonexistent/velko-start"), {.columns = 120, .rows = 30});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  // The program ends by itself with status 1, so no interface is awaited and no signal is sent.
  ASSERT_EQ(pane.wait_for_exit(kWait), 1);
  EXPECT_EQ(pane.pane_format("#{alternate_on}"), "0");
  const TmuxHarness::Screen after = pane.capture({.history = true});
  // The prefix and the folder are looked for separately, which leaves the wording between them
  // free.
  EXPECT_TRUE(screen_contains(after, "Error: ")) << ::testing::PrintToString(after);
  EXPECT_TRUE(screen_contains(after, "/nonexistent/velko-start")) << ::testing::PrintToString(after);
}

TEST_F(RunDeviceE2e, TheSavedSessionComesBackSilentlyAndIsSavedUnchanged) {
  VELKO_REQUIRE_TEST_SERVICES();
  // Declared before the pane, so the sink is destroyed after it and outlives the program that
  // plays into it.
  test_support::PrivateSink sink;
  ASSERT_TRUE(sink.ready()) << "pactl could not load a null sink";
  // The program waits for release(), which gives the test time to put a session into the pane's
  // home and open the monitor first.
  TmuxHarness pane(when_released("VELKO_LOG=info " + program_command(demo_.string())), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();

  const std::string kick = (demo_ / "kick_01.wav").string();
  const std::string snare = (demo_ / "snare_01.wav").string();
  // This file is never created, so the third pad names a sample that is missing.
  const std::string gone = (pane.folder() / "gone.wav").string();
  // nlohmann reads a brace list as an object when all its elements are pairs starting with a
  // string, and otherwise as an array. So {0.5} becomes an array with one number, and the three
  // pads become an array of objects.
  nlohmann::ordered_json saved = {
      {"autoplay", true},
      {"drum_pads",
       {{{"path", kick}, {"name", "kick_01.wav"}},
        {{"path", snare}, {"name", "snare_01.wav"}},
        {{"path", gone}, {"name", "gone.wav"}}}},
      {"channel_gains", {0.5}},
      {"channel_duck_sources", {12}},
  };
  write_config_file(pane, "state.json", saved.dump());

  // Opened before the release, so that sound made during the start is not missed.
  test_support::MonitorInput monitor;
  ASSERT_TRUE(monitor.open()) << "the default input cannot be recorded";
  release(pane);
  // A key typed during the splash ends the logo intro at its first picture.
  ASSERT_TRUE(pane.wait_for_text("Loading...", kWait));
  pane.send_keys({"x"});
  ASSERT_TRUE(wait_for_interface(pane)) << ::testing::PrintToString(pane.capture());
  // Taken when the test sees the interface; it sets the deadline for the silence check below.
  const auto first_frame = std::chrono::steady_clock::now();
  ASSERT_TRUE(pane.wait_for_text("Missing sample: gone.wav", 1s)) << ::testing::PrintToString(pane.capture());
  const auto shown = std::chrono::steady_clock::now();
  // The notice must go by itself within 3 s, but not before 1.5 s have passed since the test saw
  // it. The clock starts at that sighting rather than when the notice was drawn, so the lower
  // limit leaves room for the delay.
  EXPECT_TRUE(pane.wait_for([](const TmuxHarness::Screen& s) { return !screen_contains(s, "Missing sample"); }, 3s));
  EXPECT_GE(std::chrono::steady_clock::now() - shown, 1500ms) << "the notice went too soon";

  // Nothing plays by itself: the sink hears silence for the first 3 s.
  const std::optional<float> peak = peak_of_first_seconds(monitor, 3.0, first_frame + kWait);
  ASSERT_TRUE(peak) << "the monitor does not run";
  // Exactly zero, not merely quiet: one sample other than zero would mean that something played.
  EXPECT_EQ(*peak, 0.0f);

  send_signal(pane, SIGTERM);
  ASSERT_EQ(pane.wait_for_exit(kWait), 0);
  // The silence was the program's: its output device was open.
  EXPECT_THAT(read_text(config_dir(pane) / "sampler.log"),
              ::testing::Not(::testing::HasSubstr("Failed to initialize audio player")));
  const nlohmann::json after = nlohmann::json::parse(read_text(config_dir(pane) / "state.json"));
  EXPECT_EQ(after["drum_pads"][0]["path"], kick);
  EXPECT_EQ(after["drum_pads"][1]["path"], snare);
  // A missing sample keeps its pad, path and name, so the entry is not lost by opening the session
  // while the file is away.
  EXPECT_EQ(after["drum_pads"][2]["path"], gone);
  EXPECT_EQ(after["drum_pads"][2]["name"], "gone.wav");
  EXPECT_EQ(after["channel_gains"][0], 0.5);
  // The duck source 12 from the prepared session does not come back; null is saved in its place.
  EXPECT_TRUE(after["channel_duck_sources"][0].is_null());
}

TEST_F(RunE2e, ACorruptStateFileRecoversFromItsBackupAndLeavesTheBackupAlone) {
  // Held until release(), so the damaged file and its backup are in place before the program looks
  // for them.
  TmuxHarness pane(when_released("VELKO_LOG=info " + program_command(demo_.string())), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  const std::string kick = (demo_ / "kick_01.wav").string();
  const stdfs::path state_file = config_dir(pane) / "state.json";
  const stdfs::path backup = config_dir(pane) / "state.json.bak";
  // The first pad is empty, with null for path and name, and the kick is on the second. This shows
  // later whether pads keep their positions.
  const std::string backup_text =
      nlohmann::json{{"drum_pads", {{{"path", nullptr}, {"name", nullptr}}, {{"path", kick}, {"name", "kick_01.wav"}}}}}
          .dump(2);
  stdfs::create_directories(config_dir(pane));
  // The text breaks off inside "true", so it cannot be parsed. The unnamed stream closes at the
  // end of the statement, which puts the contents on disk before the release.
  std::ofstream(state_file) << R"({"last_directory": "/tmp", "autoplay": tr)";
  std::ofstream(backup) << backup_text;
  release(pane);

  ASSERT_TRUE(wait_for_interface(pane)) << ::testing::PrintToString(pane.capture());
  send_signal(pane, SIGTERM);
  ASSERT_EQ(pane.wait_for_exit(kWait), 0);
  const std::string log = read_text(config_dir(pane) / "sampler.log");
  // Both messages are needed: the first shows that the damage was noticed, the second that the
  // backup was used.
  EXPECT_THAT(log, ::testing::HasSubstr("Corrupt JSON in"));
  EXPECT_THAT(log, ::testing::HasSubstr("Recovered data from backup: "));
  const nlohmann::json after = nlohmann::json::parse(read_text(state_file));
  // The kick is still at index 1, so the empty pad before it was not dropped.
  EXPECT_EQ(after["drum_pads"][1]["path"], kick);
  // The backup is compared byte for byte after the quit has saved a new state file: neither the
  // recovery nor the save has touched it.
  EXPECT_EQ(read_text(backup), backup_text);
}

// The permission screen needs a refused folder: as root nothing is refused,
// so the program runs as "nobody" then, with the harness's folder handed to
// that user.
class RunPermissionE2e : public RunE2e {
 protected:
  void SetUp() override {
    RunE2e::SetUp();
    // GTEST_SKIP in the base SetUp returns only from that function, so the skip has to be checked
    // here as well.
    if (IsSkipped()) return;
    if (::geteuid() == 0) {
      // Without setpriv a root run cannot give up its rights, and the folder would not be refused.
      if (!run_tool("setpriv", {"--version"})) GTEST_SKIP() << "setpriv is not installed";
      // Ends in "-- " so that the program's command line can follow directly. It stays empty for
      // an ordinary user.
      prefix_ = "setpriv --reuid=nobody --regid=nogroup --clear-groups -- ";
    }
  }

  // The program on the folder "denied" beside HOME, once released.
  std::string start_on_denied() const {
    // The quotes and $HOME are left for the pane's shell, which knows the harness's home.
    // "$HOME/.." is the harness's folder, where start_refused() makes "denied".
    return when_released(prefix_ + kProgram + " --no-update-check \"$HOME/../denied\"");
  }

  // Makes the folder "denied" beside HOME, hands the harness's folder to
  // "nobody" when the test runs as root, refuses all access to "denied" and
  // lets the program start on it. Returns the folder.
  stdfs::path start_refused(const TmuxHarness& pane) {
    const stdfs::path denied = pane.folder() / "denied";
    stdfs::create_directories(denied);
    // A prefix is set only in a root run, so this also tells whether the folder has to change
    // hands.
    if (!prefix_.empty()) {
      // The whole folder is handed over, since "nobody" must also be able to write below HOME, as
      // the retry test's saved session requires.
      EXPECT_TRUE(run_tool("chown", {"-R", "nobody:nogroup", pane.folder().string()}).has_value());
    }
    ::chmod(denied.c_str(), 0);
    // Comes last: a program released before the chmod could open the folder and skip the
    // permission screen.
    release(pane);
    return denied;
  }

  // Set by SetUp() and read by both helpers above; empty means that the program runs as the test's
  // own user.
  std::string prefix_;
};

TEST_F(RunPermissionE2e, ARefusedStartFolderShowsTheScreenAndQQuitsWithoutSaving) {
  TmuxHarness pane(start_on_denied(), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  const stdfs::path denied = start_refused(pane);

  const auto screen = pane.wait_for_text("Folder Access Required", kWait);
  ASSERT_TRUE(screen) << ::testing::PrintToString(pane.capture());
  // The program was given "$HOME/../denied", but the screen must show the folder without the "..".
  EXPECT_TRUE(screen_contains(*screen, "Cannot access: " + denied.string())) << ::testing::PrintToString(*screen);
  pane.send_keys({"q"});
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
  EXPECT_EQ(pane.pane_format("#{alternate_on}"), "0");
  // Quitting from this screen leaves no session behind, unlike quitting from the interface.
  EXPECT_FALSE(stdfs::exists(config_dir(pane) / "state.json"));
}

TEST_F(RunPermissionE2e, RetryAfterAccessIsGrantedContinuesTheStart) {
  TmuxHarness pane(start_on_denied(), {.columns = 120, .rows = 40});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  const stdfs::path denied = start_refused(pane);

  ASSERT_TRUE(pane.wait_for_text("Folder Access Required", kWait)) << ::testing::PrintToString(pane.capture());
  ::chmod(denied.c_str(), 0755);
  pane.send_keys({"R"});
  // The same process goes on to the interface after the retry; nothing starts it again.
  ASSERT_TRUE(wait_for_interface(pane)) << ::testing::PrintToString(pane.capture());
  send_signal(pane, SIGTERM);
  EXPECT_EQ(pane.wait_for_exit(kWait), 0);
  // Once past the permission screen, quitting saves as usual, in contrast to the "q" case above.
  EXPECT_TRUE(stdfs::exists(config_dir(pane) / "state.json"));
}

}  // namespace
