// Every fatal way out of the real program gives the terminal back: a
// core::panic, an exception no one catches on a worker thread, SIGSEGV, a
// stack overflow, SIGQUIT from outside, and each thread start refused by the
// system (through an LD_PRELOAD library that fails the Nth pthread_create).
// Each time, in a tmux pane on a fresh HOME, `stty -g` after the program
// died equals its value before the start, the pane is back on the normal
// screen, and the report is on the screen.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/run_fixture.hpp"
#include "support/tmux_harness.hpp"

namespace {

using namespace run_e2e;

// A line of the help overlay.
constexpr std::string_view kHelpText = "Move selection up/down";

struct Ending {
  std::optional<int> status;
  TmuxHarness::Screen screen;  // with the rows scrolled off the top
  bool terminal_as_before = false;
  bool normal_screen = false;
};

class FatalExitE2e : public RunE2e {
 protected:
  // The program on the demo kit (after the shell variable assignments of
  // `prefix`), between two `stty -g` of the pane's terminal, kept next to
  // the pane's HOME.
  static std::string guarded_command(const std::string& prefix = "") {
    return "stty -g > \"$HOME/../stty-before\"; " + prefix + program_command(demo_.string()) +
           "; status=$?; stty -g > \"$HOME/../stty-after\"; exit $status";
  }

  // The preloaded library that refuses the `nth` thread start and marks the
  // refusal in "refused" next to the pane's HOME. The test build's sanitizer
  // runtime wants to come first among the loaded libraries; the preloaded
  // one comes before it.
  static std::string refusing_start(unsigned nth) {
    std::string asan = "verify_asan_link_order=0";
    if (const char* given = std::getenv("ASAN_OPTIONS"); given != nullptr && *given != '\0') {
      asan = std::string(given) + ":" + asan;
    }
    return "LD_PRELOAD=" + shell_quoted(VELKO_FAIL_THREAD_START_LIBRARY) + " ASAN_OPTIONS=" + shell_quoted(asan) +
           " VELKO_FAIL_THREAD_START=" + std::to_string(nth) + " VELKO_FAIL_THREAD_START_MARK=\"$HOME/../refused\" ";
  }

  static Ending wait_for_end(TmuxHarness& pane) {
    Ending ending;
    ending.status = pane.wait_for_exit(kWait);
    ending.screen = pane.capture({.history = true});
    const std::string before = read_text(pane.folder() / "stty-before");
    ending.terminal_as_before = !before.empty() && before == read_text(pane.folder() / "stty-after");
    ending.normal_screen = pane.pane_format("#{alternate_on}") == "0";
    return ending;
  }

  static std::string shown(const TmuxHarness::Screen& screen) { return ::testing::PrintToString(screen); }
};

TEST_F(FatalExitE2e, ACrashOfAnyKindRestoresTheTerminalAndLeavesItsReport) {
  struct Case {
    const char* crash;
    int status;          // as the shell reports a death by the signal
    const char* report;  // text of the report, on the normal screen
  };
  const Case cases[] = {
      {"panic", 128 + SIGABRT, "deliberate panic for a test"},
      {"exception", 128 + SIGABRT, "deliberate exception on a worker thread"},
      {"segfault", 128 + SIGSEGV, "velko-sampler: fatal signal SIGSEGV"},
      {"stack-overflow", 128 + SIGSEGV, "velko-sampler: fatal signal SIGSEGV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crash);
    TmuxHarness pane(guarded_command(), {.columns = 100, .rows = 30, .environment = {{"VELKO_TEST_CRASH", c.crash}}});
    ASSERT_TRUE(pane.started()) << pane.start_error();
    const Ending ending = wait_for_end(pane);
    EXPECT_EQ(ending.status, c.status) << shown(ending.screen);
    EXPECT_TRUE(ending.terminal_as_before);
    EXPECT_TRUE(ending.normal_screen);
    EXPECT_TRUE(screen_contains(ending.screen, c.report)) << shown(ending.screen);
  }
}

TEST_F(FatalExitE2e, SigquitFromOutsideRestoresTheTerminal) {
  TmuxHarness pane(guarded_command(), {.columns = 100, .rows = 30});
  ASSERT_TRUE(pane.started()) << pane.start_error();
  ASSERT_TRUE(wait_for_interface(pane)) << shown(pane.capture());
  send_signal(pane, SIGQUIT);
  const Ending ending = wait_for_end(pane);
  EXPECT_EQ(ending.status, 128 + SIGQUIT) << shown(ending.screen);
  EXPECT_TRUE(ending.terminal_as_before);
  EXPECT_TRUE(ending.normal_screen);
  EXPECT_TRUE(screen_contains(ending.screen, "velko-sampler: quit (SIGQUIT)")) << shown(ending.screen);
}

// Refuses the first thread start, then the second, and so on, until runs
// in which the refused start never comes before the interface is up. Starts
// of libraries' own threads are refused too; what they do about it is theirs,
// but the terminal must come back whatever happens.
TEST_F(FatalExitE2e, EachRefusedThreadStartEndsWithTheTerminalRestored) {
  const std::regex spawn_failure("Failed to spawn ([a-z -]+) thread");
  std::set<std::string> fatal_starts;
  constexpr unsigned kMostStarts = 60;
  constexpr unsigned kQuietRunsToStop = 3;
  unsigned runs_without_refusal = 0;
  unsigned nth = 1;
  for (; nth <= kMostStarts; ++nth) {
    SCOPED_TRACE("refused start " + std::to_string(nth));
    TmuxHarness pane(guarded_command(refusing_start(nth)), {.columns = 100, .rows = 30});
    ASSERT_TRUE(pane.started()) << pane.start_error();
    const std::optional<TmuxHarness::Screen> up = pane.wait_for(
        [&](const TmuxHarness::Screen& s) {
          return first_row_has(s, "CREATE") || pane.pane_format("#{pane_dead}") == "1";
        },
        kWait);
    if (!up) {
      // A library may wait for ever on a thread of its own that was refused
      // (the sound server's client waits for its main-loop thread inside
      // the audio start). Only a signal from outside ends such a run; SIGQUIT
      // must still give the terminal back.
      ASSERT_TRUE(stdfs::exists(pane.folder() / "refused")) << shown(pane.capture());
      send_signal(pane, SIGQUIT);
      const Ending ending = wait_for_end(pane);
      EXPECT_EQ(ending.status, 128 + SIGQUIT) << shown(ending.screen);
      EXPECT_TRUE(ending.terminal_as_before) << shown(ending.screen);
      EXPECT_TRUE(ending.normal_screen) << shown(ending.screen);
      continue;
    }
    // Help opening on `?` proves the start is complete (the input thread
    // runs), unless the program died. The logo intro takes the first key
    // that comes while it plays, so a `?` may have to be sent again.
    bool complete = pane.pane_format("#{pane_dead}") == "1";
    for (int attempt = 0; attempt < 5 && !complete; ++attempt) {
      ASSERT_TRUE(pane.send_keys({"?"}));
      complete = pane.wait_for(
                         [&](const TmuxHarness::Screen& s) {
                           return screen_contains(s, kHelpText) || pane.pane_format("#{pane_dead}") == "1";
                         },
                         2s)
                         .has_value();
    }
    ASSERT_TRUE(complete) << shown(pane.capture());
    const bool refused = stdfs::exists(pane.folder() / "refused");
    if (pane.pane_format("#{pane_dead}") != "1") send_signal(pane, SIGTERM);
    const Ending ending = wait_for_end(pane);
    EXPECT_TRUE(ending.status.has_value()) << shown(ending.screen);
    EXPECT_TRUE(ending.terminal_as_before) << shown(ending.screen);
    EXPECT_TRUE(ending.normal_screen) << shown(ending.screen);
    for (const std::string& row : ending.screen) {
      std::smatch found;
      if (std::regex_search(row, found, spawn_failure)) fatal_starts.insert(found[1]);
    }
    // Background threads start at times of their own, so the order of
    // starts shifts by one now and then: the search ends only after a few
    // runs in a row in which the refused start never came.
    runs_without_refusal = !refused && ending.status == 0 ? runs_without_refusal + 1 : 0;
    if (runs_without_refusal == kQuietRunsToStop) break;
  }
  EXPECT_LE(nth, kMostStarts) << "the start-up kept starting threads";
  // The program's own threads of a start on the demo kit, each ended by the
  // fatal error that names it.
  EXPECT_THAT(fatal_starts, ::testing::IsSupersetOf({"signal watcher", "library", "scheduler", "input"}))
      << ::testing::PrintToString(fatal_starts);
}

}  // namespace
