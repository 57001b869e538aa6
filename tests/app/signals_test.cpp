// The termination-signal watcher. Signals that are sent to the whole process
// reach any thread that does not block them, so every case that sends one
// runs in a child process (a death test) that has only the threads the case
// makes: there the mask covers every thread, as in the program.

#include "app/signals.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "core/channel.hpp"

namespace {

using namespace std::chrono_literals;
using app::signals::TerminationRequest;

constexpr auto kDeadline = 10s;

bool blocked_here(int signal) {
  sigset_t mask;
  pthread_sigmask(SIG_SETMASK, nullptr, &mask);
  return sigismember(&mask, signal) == 1;
}

// In the child: blocks the signals, starts the watcher, sends `signal` to
// the process and exits with 0 when exactly that request arrived.
[[noreturn]] void request_arrives_for(int signal) {
  app::signals::BlockedSignals blocked;
  auto [requests_tx, requests_rx] = core::channel<TerminationRequest>();
  app::signals::TerminationWatcher watcher(std::move(requests_tx));
  ::kill(::getpid(), signal);
  const auto request = requests_rx.recv_timeout(kDeadline);
  std::_Exit(request && request->signal == signal ? 0 : 3);
}

TEST(TerminationWatcherDeathTest, EachTerminationSignalBecomesOneRequest) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal));
    EXPECT_EXIT(request_arrives_for(signal), ::testing::ExitedWithCode(0), "");
  }
}

// In the child: three signals in a row give three requests; none ends the
// process.
[[noreturn]] void every_signal_is_a_request() {
  app::signals::BlockedSignals blocked;
  auto [requests_tx, requests_rx] = core::channel<TerminationRequest>();
  app::signals::TerminationWatcher watcher(std::move(requests_tx));
  int received = 0;
  for (const int signal : {SIGTERM, SIGTERM, SIGHUP}) {
    ::kill(::getpid(), signal);
    if (requests_rx.recv_timeout(kDeadline)) ++received;
  }
  watcher.stop();
  std::_Exit(received == 3 ? 0 : 3);
}

// In the child: signals raised while blocked are taken by the guard as it
// goes, instead of ending the process once the mask is restored.
[[noreturn]] void pending_signals_are_taken() {
  const bool before = blocked_here(SIGTERM);
  {
    app::signals::BlockedSignals blocked;
    if (!blocked_here(SIGTERM) || !blocked_here(SIGHUP) || !blocked_here(SIGINT)) std::_Exit(4);
    // Directed at this thread and blocked: pending until the guard goes.
    ::raise(SIGTERM);
    ::raise(SIGHUP);
  }
  std::_Exit(blocked_here(SIGTERM) == before ? 0 : 5);
}

TEST(TerminationWatcherDeathTest, SignalsAfterTheFirstAreRequestsTooAndNoneEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(every_signal_is_a_request(), ::testing::ExitedWithCode(0), "");
}

TEST(BlockedSignalsDeathTest, APendingRequestIsTakenBeforeTheMaskIsRestored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(pending_signals_are_taken(), ::testing::ExitedWithCode(0), "");
}

TEST(TerminationWatcher, StopsAndJoinsWithoutASignal) {
  auto [requests_tx, requests_rx] = core::channel<TerminationRequest>();
  {
    app::signals::TerminationWatcher watcher(std::move(requests_tx));
    watcher.stop();
    watcher.stop();  // a second stop does nothing
  }
  // The watcher's thread has let go of its sender: the channel reports it.
  EXPECT_EQ(requests_rx.try_recv().error(), core::RecvError::Disconnected);
}

}  // namespace
