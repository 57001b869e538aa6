#pragma once
// The signals that ask the program to end from outside, and a scoped block
// of signals on one thread. A thread inherits the mask of the thread that
// starts it, so starting a thread inside a block keeps those signals away
// from it for its whole life.

#include <csignal>

namespace core {

// SIGTERM (a system shutdown, `kill`), SIGHUP (the terminal window was
// closed) and SIGINT.
sigset_t termination_signals();

// Blocks `signals` on the calling thread while it lives, then puts the
// thread's previous mask back.
class ScopedSignalBlock {
 public:
  explicit ScopedSignalBlock(const sigset_t& signals);
  ~ScopedSignalBlock();
  ScopedSignalBlock(const ScopedSignalBlock&) = delete;
  ScopedSignalBlock& operator=(const ScopedSignalBlock&) = delete;

 private:
  sigset_t previous_{};
};

}  // namespace core
