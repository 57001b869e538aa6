#include "core/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <system_error>

#include "core/panic.hpp"

namespace {

std::string this_thread_name() {
  std::array<char, 64> name{};
  if (pthread_getname_np(pthread_self(), name.data(), name.size()) != 0) return "";
  return name.data();
}

TEST(CoreSpawnThread, RunsTheBodyOnAThreadCarryingItsLabel) {
  struct Case {
    core::ThreadName name;
    std::string shown;
  };
  const Case cases[] = {
      {"analytics", "analytics"},
      {{"loop-scheduler", "scheduler"}, "loop-scheduler"},
      // The system keeps 15 bytes: a longer label is cut, not refused.
      {"a-rather-long-thread-label", "a-rather-long-t"},
  };
  for (const Case& c : cases) {
    std::string seen;
    core::spawn_thread(c.name, [&] { seen = this_thread_name(); }).join();
    EXPECT_EQ(seen, c.shown) << c.name.label;
  }
}

TEST(CoreSpawnThread, DestroyingTheHandleAsksAStopTokenBodyToStopAndJoinsIt) {
  std::atomic<bool> finished = false;
  {
    std::jthread worker = core::spawn_thread("stopper", [&](std::stop_token stop) {
      while (!stop.stop_requested()) std::this_thread::yield();
      finished = true;
    });
  }
  EXPECT_TRUE(finished);
}

// The death test's terminate handler: shows the panic that ended the process.
[[noreturn]] void print_pending_panic_and_abort() {
  const std::optional<core::PanicInfo> panic = core::take_pending_panic();
  std::fprintf(stderr, "panic: %s\n", panic ? panic->message.c_str() : "none");
  std::abort();
}

void spawn_with_a_failing_start() {
  std::set_terminate(&print_pending_panic_and_abort);
  const core::ThreadStarter refuse = [](core::ThreadBody) -> std::jthread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  core::spawn_thread({"library-db", "library"}, [] {}, refuse);
  std::fprintf(stderr, "spawn_thread returned\n");
}

TEST(CoreSpawnThreadDeathTest, AThreadThatCannotStartIsAFatalErrorNamingItsRole) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(spawn_with_a_failing_start(),
               "panic: Failed to spawn library thread: .*Resource temporarily unavailable");
}

}  // namespace
