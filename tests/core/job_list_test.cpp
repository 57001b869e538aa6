/*
 * Starts background jobs through JobList and checks that stopping or destroying the list asks each
 * job to stop and waits for it. Jobs receive a stop token and have to poll it. A replaceable
 * starter decides how a job runs, so tests can run it inline or make the start fail.
 */
#include "core/job_list.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>

#include "support/job_starters.hpp"

namespace {

using namespace std::chrono_literals;

TEST(core_job_list, StopAllRaisesEveryStopFlagAndJoins) {
  core::JobList jobs;
  std::atomic<int> stopped{0};
  std::atomic<int> started{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(jobs.start("job-test", [&](std::stop_token stop) {
      ++started;
      while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
      ++stopped;
    }));
  }
  while (started < 3) std::this_thread::sleep_for(1ms);
  // The count is steady here, since all three jobs have begun and none can end before a stop is
  // requested.
  EXPECT_EQ(jobs.running(), 3u);
  jobs.stop_all();
  EXPECT_EQ(stopped, 3);
  EXPECT_EQ(jobs.running(), 0u);
}

TEST(core_job_list, TheStarterSeamRunsJobsAtOnceOrRefusesThem) {
  core::JobList jobs;
  jobs.set_starter(core::run_on_calling_thread);
  bool ran = false;
  // The starter runs the job before start() returns, so a plain bool is enough and no job is left
  // to count.
  ASSERT_TRUE(jobs.start("job-test", [&](std::stop_token) { ran = true; }));
  EXPECT_TRUE(ran);
  EXPECT_EQ(jobs.running(), 0u);

  jobs.set_starter(test_support::refuse_thread_start);
  const core::Result<void> refused = jobs.start({"job-test", "tester"}, [](std::stop_token) {});
  ASSERT_FALSE(refused);
  // Of the two names given, the second is the one that appears in the error text.
  EXPECT_EQ(refused.error().message(), "Failed to spawn tester thread");
}

TEST(core_job_list, TheDestructorJoinsWhatStillRuns) {
  // Lives outside the inner block so that the job can still write to it while the list is being
  // destroyed. The job loops until told to stop, so a destructor that only joined would hang.
  std::atomic<bool> ended{false};
  {
    core::JobList jobs;
    ASSERT_TRUE(jobs.start("job-test", [&](std::stop_token stop) {
      while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
      ended = true;
    }));
  }
  EXPECT_TRUE(ended);
}

}  // namespace
