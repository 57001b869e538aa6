#pragma once
// Test seams for the program's short background jobs (core::JobList): a
// starter that refuses every thread as a system out of threads would, and a
// scope that puts a starter in place on one job list and the earlier one
// back afterwards. core::run_on_calling_thread runs jobs synchronously.

#include <system_error>
#include <thread>
#include <utility>

#include "core/job_list.hpp"

namespace test_support {

inline std::jthread refuse_thread_start(core::ThreadBody) {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
}

class ScopedJobStarter {
 public:
  ScopedJobStarter(core::JobList& jobs, core::ThreadStarter starter)
      : jobs_(jobs), previous_(jobs.set_starter(std::move(starter))) {}
  ~ScopedJobStarter() { jobs_.set_starter(std::move(previous_)); }
  ScopedJobStarter(const ScopedJobStarter&) = delete;
  ScopedJobStarter& operator=(const ScopedJobStarter&) = delete;

 private:
  core::JobList& jobs_;
  core::ThreadStarter previous_;
};

}  // namespace test_support
