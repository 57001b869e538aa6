/*
 * Checks how threads are started, named, stopped and equipped with an alternate signal stack.
 * Ordinary tests run a body through spawn_thread and look at what it left behind after the join.
 * Start failures are produced by passing a starter that throws: try_spawn_thread hands the error
 * back, while spawn_thread ends the process. The cases that end a process run as death tests,
 * which judge the child by its exit and its stderr.
 */
#include "core/thread.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <system_error>

#include "core/panic.hpp"

namespace {

// Asks the system for the calling thread's name, so it has to run inside the thread under test.
// Gives an empty string when the query fails.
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
    // The join comes before seen is read, so the write in the thread and the read here cannot
    // race.
    core::spawn_thread(c.name, [&] { seen = this_thread_name(); }).join();
    EXPECT_EQ(seen, c.shown) << c.name.label;
  }
}

TEST(CoreSpawnThread, DestroyingTheHandleAsksAStopTokenBodyToStopAndJoinsIt) {
  std::atomic<bool> finished = false;
  {
    // A jthread's destructor requests a stop and then joins. The body loops until that request, so
    // finished can only be true after the block if both happened.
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

// Runs in the death test's child. The starter throws, so the terminate handler should print the
// panic; the last line reaches stderr only if spawn_thread comes back.
void spawn_with_a_failing_start() {
  std::set_terminate(&print_pending_panic_and_abort);
  const core::ThreadStarter refuse = [](core::ThreadBody) -> std::jthread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  core::spawn_thread({"library-db", "library"}, [] {}, refuse);
  std::fprintf(stderr, "spawn_thread returned\n");
}

TEST(CoreSpawnThread, TryingHandsTheRefusalBackNamingTheRole) {
  const core::ThreadStarter refuse = [](core::ThreadBody) -> std::jthread {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
  };
  const core::Result<std::jthread> thread = core::try_spawn_thread({"loop-scheduler", "scheduler"}, [] {}, refuse);
  ASSERT_FALSE(thread);
  EXPECT_EQ(thread.error().message(), "Failed to spawn scheduler thread");
  // EAGAIN is the errno behind resource_unavailable_try_again, so the system's cause survives next
  // to the message.
  EXPECT_TRUE(thread.error().has_os_errno(EAGAIN));
}

TEST(CoreSpawnThreadDeathTest, AThreadThatCannotStartIsAFatalErrorNamingItsRole) {
  // The threadsafe style runs the test program again for the child instead of going on from a bare
  // fork, which matters in a process that has used threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(spawn_with_a_failing_start(),
               "panic: Failed to spawn library thread: .*Resource temporarily unavailable");
}

TEST(CoreSpawnThread, EveryThreadHasAnAlternateSignalStack) {
  stack_t seen{};
  // Starting from "disabled" makes the test fail if the query never fills the struct in.
  seen.ss_flags = SS_DISABLE;
  // The alternate stack belongs to a single thread, so the query must run on the new one. A null
  // first argument only reads the setting.
  core::spawn_thread("alt-stack", [&] { ::sigaltstack(nullptr, &seen); }).join();
  EXPECT_EQ(seen.ss_flags & SS_DISABLE, 0);
  EXPECT_GE(seen.ss_size, static_cast<std::size_t>(MINSIGSTKSZ));
}

TEST(CoreAlternateSignalStack, AThreadWithoutOneGetsItForTheObjectsLifeOnly) {
  std::thread([] {
    // Sanitizer builds give each thread a stack of their own first.
    stack_t before{};
    ::sigaltstack(nullptr, &before);
    const bool had_one = (before.ss_flags & SS_DISABLE) == 0;
    {
      const core::AlternateSignalStack stack;
      EXPECT_EQ(stack.installed(), !had_one);
      stack_t during{};
      ::sigaltstack(nullptr, &during);
      EXPECT_EQ(during.ss_flags & SS_DISABLE, 0);
    }
    stack_t after{};
    ::sigaltstack(nullptr, &after);
    EXPECT_EQ((after.ss_flags & SS_DISABLE) == 0, had_one);
  }).join();
}

// Uses only write and _exit, which are allowed in a signal handler. Exit code 3 tells this path
// apart from death by the signal.
extern "C" void report_and_leave(int) {
  constexpr char kCaught[] = "caught on the alternate stack\n";
  (void)::write(STDERR_FILENO, kCaught, sizeof(kCaught) - 1);
  ::_exit(3);
}

// Uses up the stack at 512 bytes or more a call. The volatile array and the addition after the
// recursive call keep the compiler from turning the recursion into a loop.
[[gnu::noinline]] int recurse_without_end(int depth) {
  volatile char frame[512];
  frame[static_cast<unsigned>(depth) % sizeof(frame)] = static_cast<char>(depth);
  if (depth < 0) return 0;  // never: the depth only grows
  return recurse_without_end(depth + 1) + frame[0];
}

void overflow_a_spawned_thread() {
  struct sigaction action {};
  action.sa_handler = &report_and_leave;
  sigemptyset(&action.sa_mask);
  // Without SA_ONSTACK the handler would need room on the stack that has just run out, and the
  // process would die from SIGSEGV.
  action.sa_flags = SA_ONSTACK;
  ::sigaction(SIGSEGV, &action, nullptr);
  core::spawn_thread("overflow", [] { (void)recurse_without_end(0); }).join();
}

TEST(CoreSpawnThreadDeathTest, AStackOverflowOnASpawnedThreadReachesTheSignalHandler) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(overflow_a_spawned_thread(), ::testing::ExitedWithCode(3), "caught on the alternate stack");
}

}  // namespace
