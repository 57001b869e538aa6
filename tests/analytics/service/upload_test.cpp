// The analytics front and the uploading worker together, over real HTTP to
// a fake collector on 127.0.0.1.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>  // setenv, unsetenv

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "analytics/service/service.hpp"
#include "analytics/service/worker.hpp"
#include "logging/capture.hpp"
#include "support/fake_collector.hpp"
#include "support/temp_home.hpp"

namespace {

namespace service = analytics::service;
using analytics::event::AnalyticsEvent;
using test_support::FakeCollector;
using test_support::HttpFault;
using ::testing::ElementsAre;

constexpr const char* kKey = "vlk_0000000000000000000000000000000000000000007";

// Points the worker at the collector with the test's key for the test's life.
class ScopedVariable {
 public:
  ScopedVariable(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
  ~ScopedVariable() { ::unsetenv(name_); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  const char* name_;
};

class AnalyticsUpload : public ::testing::Test {
 protected:
  void SetUp() override { service::testing::reset(); }
  void TearDown() override { service::testing::reset(); }

  // init() with the uploading worker: a short idle period and a 1 s
  // request time-out, so that faults end quickly.
  service::Worker start() {
    return service::init(true, [](service::Inbox inbox, std::string key) {
      service::WorkerOptions options;
      options.idle_period = std::chrono::milliseconds(200);
      options.request_timeout = std::chrono::seconds(1);
      return service::launch_upload_worker(std::move(inbox), std::move(key), std::move(options));
    });
  }

  bool wait_for_log(std::string_view fragment, std::chrono::milliseconds at_most = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + at_most;
    while (std::chrono::steady_clock::now() < until) {
      if (log_.has_containing(logging::Level::Error, fragment)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  test_support::TempHome home_;
  FakeCollector collector_;
  ScopedVariable base_{"VELKO_ANALYTICS_BASE_URL", collector_.base_url() + "/"};
  ScopedVariable key_{"VELKO_ANALYTICS_PROJECT_KEY", kKey};
  logging::CaptureSink log_;
};

TEST_F(AnalyticsUpload, ASessionReachesTheServiceInTheWireFormat) {
  {
    service::Worker worker = start();
    service::track(AnalyticsEvent("queued"));
    service::identify("u-1", "a@example.com");
    service::track(AnalyticsEvent("direct"));
    service::capture_error(core::Error("disk full"), "SaveError", "settings");
    ASSERT_TRUE(collector_.wait_for_requests(2, std::chrono::seconds(10)));
    service::quit([&](std::chrono::milliseconds) { collector_.wait_for_requests(3, std::chrono::seconds(10)); });
  }
  EXPECT_THAT(collector_.capture_lines(), ElementsAre("$identify", "$exception", "[queued,direct]"));
  for (const nlohmann::json& event : collector_.events()) {
    EXPECT_EQ(event.at("api_key"), kKey);
    EXPECT_TRUE(event.at("timestamp").is_null());
    EXPECT_EQ(event.at("properties").at("$lib_version"), "0.16.0");
  }
  const nlohmann::json batched = collector_.events().back();
  EXPECT_EQ(batched.at("$distinct_id"), "u-1");
}

TEST_F(AnalyticsUpload, AQuietSpellSendsTheBatchAndTheWorkerOutlivesFaults) {
  service::Worker worker = start();
  collector_.server().set_fault(std::string(test_support::kCapturePath), HttpFault::ServerError);
  service::track_anonymous(AnalyticsEvent("lost"));
  ASSERT_TRUE(wait_for_log("Analytics: Failed to send batch: HTTP 500 Internal Server Error"));

  collector_.server().set_fault(std::string(test_support::kCapturePath), HttpFault::Hang);
  service::track_anonymous(AnalyticsEvent("lost_too"));
  ASSERT_TRUE(wait_for_log("Analytics: Failed to send batch: Timed out"));

  // Once the service is back, the next batch arrives; the failed ones are
  // not sent again.
  collector_.server().clear_fault(std::string(test_support::kCapturePath));
  const std::size_t before = collector_.server().requests().size();
  service::track_anonymous(AnalyticsEvent("delivered"));
  ASSERT_TRUE(collector_.wait_for_requests(before + 1, std::chrono::seconds(10)));
  EXPECT_EQ(collector_.capture_lines().back(), "[delivered]");
}

// A stalled service: uploads take their whole time-out one after another,
// while the program goes on tracking. The queue stays bounded and tracking
// does not wait.
TEST_F(AnalyticsUpload, AHangingServiceNeitherGrowsTheQueueNorHoldsUpTracking) {
  collector_.server().set_fault(std::string(test_support::kCapturePath), HttpFault::Hang);
  service::Worker worker = start();
  service::identify("u-1", "a@example.com");  // holds the worker in a hanging request
  ASSERT_TRUE(collector_.wait_for_requests(1, std::chrono::seconds(10)));
  auto longest = std::chrono::steady_clock::duration::zero();
  for (int i = 0; i < 20'000; ++i) {
    const auto started = std::chrono::steady_clock::now();
    service::track(AnalyticsEvent("e"));
    longest = std::max(longest, std::chrono::steady_clock::now() - started);
  }
  EXPECT_LE(service::testing::waiting_messages(), service::kMaxWaitingMessages);
  const auto warnings = log_.at_or_above(logging::Level::Warn);
  EXPECT_EQ(std::count_if(warnings.begin(), warnings.end(),
                          [](const logging::Record& r) { return r.message.starts_with("Analytics: Dropping events"); }),
            1);
  // Generous against a loaded machine; the probe and the benchmark measure it.
  EXPECT_LT(longest, std::chrono::milliseconds(100));
  // The quit's stop aborts the hanging request: the owner's join is quick.
  const auto quitting = std::chrono::steady_clock::now();
  service::quit([](std::chrono::milliseconds) {});
  worker.stop();
  EXPECT_LT(std::chrono::steady_clock::now() - quitting, std::chrono::seconds(5));
}

// The key goes only into "api_key" (and the log export's Authorization
// header): no record of a run through every fault carries it.
TEST_F(AnalyticsUpload, NoFaultPutsTheKeyIntoALogRecord) {
  const std::vector<HttpFault> faults = {HttpFault::NotFound, HttpFault::ServerError, HttpFault::Garbage,
                                         HttpFault::Cut,      HttpFault::Hang,        HttpFault::NoLength,
                                         HttpFault::Trickle};
  {
    service::Worker worker = start();
    service::identify("u-1", "a@example.com");
    for (HttpFault fault : faults) {
      collector_.server().set_fault(std::string(test_support::kCapturePath), fault);
      const std::size_t before = collector_.server().requests().size();
      service::set_user_property("k", true);
      service::capture_error(core::Error("x"), "XError");
      service::track(AnalyticsEvent("e"));
      ASSERT_TRUE(collector_.wait_for_requests(before + 3, std::chrono::seconds(10)));
    }
    service::quit([](std::chrono::milliseconds) {});
  }
  ASSERT_FALSE(log_.at_or_above(logging::Level::Error).empty());
  for (const logging::Record& record : log_.records()) {
    EXPECT_EQ(record.message.find(kKey), std::string::npos) << record.message;
  }
}

// The program's own launcher takes its address from VELKO_ANALYTICS_BASE_URL.
TEST_F(AnalyticsUpload, TheProgramsLauncherUploadsToTheConfiguredService) {
  {
    service::Worker worker = service::init(true);
    ASSERT_TRUE(worker.running());
    service::track_anonymous(AnalyticsEvent("app_started"));
    service::quit([&](std::chrono::milliseconds) { collector_.wait_for_requests(1, std::chrono::seconds(10)); });
  }
  EXPECT_THAT(collector_.capture_lines(), ElementsAre("[app_started]"));
}

}  // namespace
