#pragma once
// The terminal given back when the program dies by a signal: a crash
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, and SIGABRT, which also ends every
// uncaught exception and core::panic) or SIGQUIT sent from outside. Left to
// their default action, these would end the process with the terminal still
// raw and on the alternate screen.
//
// The handler does only what is safe in a signal handler: restore_now(),
// one fixed line on standard error, the default action put back, and the
// signal raised again, so the exit status and a core dump are what the
// system would have given. It runs on an alternate signal stack (see
// core::AlternateSignalStack), so a stack overflow is caught too; threads
// started with core::spawn_thread carry one of their own.
//
// `run` keeps one FatalSignalGuard from the terminal takeover to the end.
// Main thread.

#include <array>
#include <csignal>
#include <string_view>

#include "core/thread.hpp"

namespace term {

// The signals handled, in the order of the guard's saved actions.
inline constexpr std::array<int, 6> kFatalSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};

// The line the handler writes for `signal` (empty for other signals).
std::string_view fatal_signal_message(int signal);

class FatalSignalGuard {
 public:
  // Gives the calling thread an alternate signal stack and installs the
  // handler for every signal of kFatalSignals.
  FatalSignalGuard();
  // Puts the previous actions back.
  ~FatalSignalGuard();
  FatalSignalGuard(const FatalSignalGuard&) = delete;
  FatalSignalGuard& operator=(const FatalSignalGuard&) = delete;

 private:
  core::AlternateSignalStack stack_;
  std::array<struct sigaction, kFatalSignals.size()> previous_{};
};

}  // namespace term
