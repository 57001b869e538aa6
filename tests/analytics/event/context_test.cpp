/*
 * Checks that ContextCells works out each answer at most once and then keeps it. The detection
 * sources are lambdas and a scripted runner that count their calls or read a variable the test can
 * change. One test lets many threads race for the first answer, the other changes the environment
 * between two reads.
 */
#include "analytics/event/context.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "analytics/fake_environment.hpp"
#include "platform/scripted_runner.hpp"

namespace {

using analytics_test::environment_of;
using test_support::ScriptedRunner;

// The counters and the runner are declared before the cells, whose sources refer to them, so they
// outlive the cells.
TEST(AnalyticsContextCells, EachDetectionRunsOnceAcrossThreads) {
  ScriptedRunner runner = ScriptedRunner::printing("layout:     de\n");
  std::atomic<int> path_reads{0};
  std::atomic<int> version_reads{0};
  analytics::event::ContextCells cells(analytics::event::DetectionSources{
      .environment = analytics::Environment([&](const std::string& name) -> std::optional<std::string> {
        if (name == "TERM_PROGRAM_VERSION") {
          ++version_reads;
          return "1.2";
        }
        if (name == "TERM_PROGRAM") return "tmux";
        return std::nullopt;
      }),
      .executable_path =
          [&]() -> std::optional<std::string> {
        ++path_reads;
        return "/opt/velko-sampler";
      },
      .runner = &runner,
  });

  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int i = 0; i < 8; ++i) {
    // Eight threads with 20 rounds each give 160 passes over the cells, and the earliest ones
    // compete to run the detections.
    threads.emplace_back([&] {
      for (int round = 0; round < 20; ++round) {
        if (cells.app_type() != "binary" || cells.terminal_client() != "tmux" ||
            cells.terminal_version() != "1.2") {
          ++mismatches;
        }
        // macOS asks `defaults`, Linux `setxkbmap`; either way the answer is
        // computed once and kept.
        (void)cells.keyboard_layout();
      }
    });
  }
  // The joins must come before the checks, so that no thread is still reading a cell or raising a
  // counter.
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(runner.calls(), 1);
  EXPECT_EQ(path_reads.load(), 1);
  EXPECT_EQ(version_reads.load(), 1);
}

TEST(AnalyticsContextCells, KeepTheFirstAnswerWhenTheEnvironmentChanges) {
  std::string term = "xterm-kitty";
  ScriptedRunner runner = ScriptedRunner::printing("");
  analytics::event::ContextCells cells(analytics::event::DetectionSources{
      .environment = analytics::Environment([&](const std::string& name) -> std::optional<std::string> {
        if (name == "TERM") return term;
        return std::nullopt;
      }),
      .executable_path = [] { return std::optional<std::string>(); },
      .runner = &runner,
  });
  EXPECT_EQ(cells.terminal_client(), "kitty");
  // The lambda holds term by reference, so a new detection would now answer ghostty. Getting kitty
  // again shows that the first answer was kept.
  term = "xterm-ghostty";
  EXPECT_EQ(cells.terminal_client(), "kitty");
}

}  // namespace
