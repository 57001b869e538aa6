/*
 * Fills a signal set and blocks such sets per thread; restoring the saved mask, not unblocking,
 * leaves signals blocked that were blocked before.
 */
#include "core/termination_signals.hpp"

#include <pthread.h>

namespace core {

sigset_t termination_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGINT);
  return set;
}

ScopedSignalBlock::ScopedSignalBlock(const sigset_t& signals) { pthread_sigmask(SIG_BLOCK, &signals, &previous_); }

ScopedSignalBlock::~ScopedSignalBlock() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace core
