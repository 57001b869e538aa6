#pragma once
// A wake-up flag that many threads raise and one thread waits on. The main
// loop waits on a single Notifier that every channel it reads signals (see
// Receiver::attach), with its deadline at the next timer tick, and then tries
// its sources; worker threads use one the same way.
//
// A signal is remembered until a wait consumes it, so a signal raised before
// the wait begins is never lost; several signals before one wait count once.
// The waiter must therefore look at every source after each wake-up.
//
// Thread-safe: signal() from any thread (not the audio callback: it locks);
// wait*() from one thread at a time.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace core {

class Notifier {
 public:
  Notifier() = default;
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;

  // Raises the flag and wakes the waiter.
  void signal();

  // Blocks until the flag is raised or `deadline` has passed. Returns true,
  // and lowers the flag, when it was raised; false on the deadline.
  bool wait_until(std::chrono::steady_clock::time_point deadline);
  // Blocks until the flag is raised, then lowers it.
  void wait();

 private:
  std::mutex mutex_;
  std::condition_variable raised_;
  bool signalled_ = false;  // guarded by mutex_
};

}  // namespace core
