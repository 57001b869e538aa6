#pragma once
// The owner of short background jobs that each run on a thread of their own
// (an update check, a flag fetch, a self-update): nothing is detached, so a
// job never runs into the static destructors at exit. `stop_all` raises
// every job's stop flag (a transfer or a child program watching it ends at
// its next check) and joins them; the shutdown calls it, and so does the
// destructor. Finished jobs are joined whenever a new one starts, so a long
// run keeps no dead threads.
//
// Starting goes through a core::ThreadStarter: tests put one in place that
// runs the body at once on the calling thread, or one that refuses.
//
// Thread-safe.

#include <atomic>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "core/error.hpp"
#include "core/thread.hpp"

namespace core {

class JobList {
 public:
  JobList() = default;
  ~JobList() { stop_all(); }
  JobList(const JobList&) = delete;
  JobList& operator=(const JobList&) = delete;

  // Starts `body` on a thread named `name`; fails with "Failed to spawn
  // {role} thread" over the system's reason when it cannot start.
  [[nodiscard]] Result<void> start(ThreadName name, ThreadBody body);
  // Asks every job to stop and joins them.
  void stop_all();
  // Jobs started and not yet finished.
  std::size_t running() const;

  // How threads start from now on; returns the one it replaces.
  ThreadStarter set_starter(ThreadStarter starter);

 private:
  struct Job {
    std::shared_ptr<std::atomic<bool>> done;
    std::jthread thread;
  };
  // REQUIRES: mutex_ held.
  void reap_finished_locked();

  mutable std::mutex mutex_;
  std::list<Job> jobs_;  // guarded by mutex_
  ThreadStarter starter_ = start_system_thread;  // guarded by mutex_
};

// Runs every body at once on the calling thread, with a stop token that is
// never raised: the starter tests use to run jobs synchronously.
std::jthread run_on_calling_thread(ThreadBody body);

}  // namespace core
