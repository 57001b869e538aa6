/*
 * Wraps each body so that a shared flag is set once it returns. Starting a job reaps those whose
 * flag is set, and counting skips them, so neither waits for a body still running.
 */
#include "core/job_list.hpp"

#include <utility>

namespace core {

Result<void> JobList::start(ThreadName name, ThreadBody body) {
  // Shared by the wrapper and the list entry, so the flag outlives whichever goes first.
  auto done = std::make_shared<std::atomic<bool>>(false);
  ThreadBody marked = [done, body = std::move(body)](std::stop_token stop) mutable {
    body(std::move(stop));
    done->store(true, std::memory_order_release);
  };
  ThreadStarter starter;
  {
    std::lock_guard lock(mutex_);
    reap_finished_locked();
    starter = starter_;
  }
  // Started outside the lock: a starter that runs the body at once may
  // itself start jobs.
  Result<std::jthread> thread = try_spawn_thread(std::move(name), std::move(marked), starter);
  if (!thread) return std::unexpected(std::move(thread).error());
  std::lock_guard lock(mutex_);
  jobs_.push_back(Job{std::move(done), std::move(*thread)});
  return {};
}

void JobList::stop_all() {
  // Taking the list out under the lock lets the joins run without it, so an ending job may still
  // call running() or start().
  std::list<Job> jobs;
  {
    std::lock_guard lock(mutex_);
    jobs.swap(jobs_);
  }
  // Every stop is requested before the first join, so the jobs wind down together.
  for (Job& job : jobs) job.thread.request_stop();
  for (Job& job : jobs) {
    // A starter that ran the body synchronously returns an empty jthread, which must not be
    // joined.
    if (job.thread.joinable()) job.thread.join();
  }
}

std::size_t JobList::running() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const Job& job : jobs_) {
    if (!job.done->load(std::memory_order_acquire)) ++count;
  }
  return count;
}

ThreadStarter JobList::set_starter(ThreadStarter starter) {
  std::lock_guard lock(mutex_);
  return std::exchange(starter_, std::move(starter));
}

void JobList::reap_finished_locked() {
  for (auto it = jobs_.begin(); it != jobs_.end();) {
    if (it->done->load(std::memory_order_acquire)) {
      if (it->thread.joinable()) it->thread.join();
      it = jobs_.erase(it);
    } else {
      ++it;
    }
  }
}

std::jthread run_on_calling_thread(ThreadBody body) {
  body(std::stop_token{});
  return std::jthread{};
}

}  // namespace core
