#include "term/fatal_signals.hpp"

#include <unistd.h>

#include <cerrno>

#include "term/session.hpp"

namespace term {
namespace {

// Async-signal-safe throughout: no allocation, no locks, no stdio.
extern "C" void on_fatal_signal(int signal) {
  const int saved_errno = errno;
  restore_now();
  write_fully(STDERR_FILENO, fatal_signal_message(signal));
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  ::sigaction(signal, &default_action, nullptr);
  // The signal is blocked while its handler runs: raised now, it is taken
  // with the default action as soon as the handler returns. A fault raised
  // by an instruction would also come back when that instruction runs again.
  ::raise(signal);
  errno = saved_errno;
}

}  // namespace

std::string_view fatal_signal_message(int signal) {
  switch (signal) {
    case SIGSEGV: return "velko-sampler: fatal signal SIGSEGV (invalid memory access)\n";
    case SIGBUS: return "velko-sampler: fatal signal SIGBUS (bus error)\n";
    case SIGFPE: return "velko-sampler: fatal signal SIGFPE (arithmetic fault)\n";
    case SIGILL: return "velko-sampler: fatal signal SIGILL (illegal instruction)\n";
    case SIGABRT: return "velko-sampler: aborted (SIGABRT)\n";
    case SIGQUIT: return "velko-sampler: quit (SIGQUIT)\n";
    default: return {};
  }
}

FatalSignalGuard::FatalSignalGuard() {
  struct sigaction action {};
  action.sa_handler = &on_fatal_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_ONSTACK;
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) ::sigaction(kFatalSignals[i], &action, &previous_[i]);
}

FatalSignalGuard::~FatalSignalGuard() {
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) ::sigaction(kFatalSignals[i], &previous_[i], nullptr);
}

}  // namespace term
