// The real program in tmux against a fake analytics collector: the usage
// events of a run arrive as one batch at the quit, nothing arrives with
// analytics switched off, and a hanging service does not hold the quit.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "app/run_fixture.hpp"
#include "support/fake_collector.hpp"
#include "support/test_services.hpp"
#include "support/tmux_harness.hpp"

namespace {

using namespace run_e2e;
using test_support::FakeCollector;
using test_support::HttpFault;

constexpr std::string_view kKey = "vlk_0000000000000000000000000000000000000000007";

class AnalyticsE2e : public RunE2e {
 protected:
  test_support::TmuxPaneOptions pane_options() const {
    return {.columns = 120,
            .rows = 40,
            .environment = {{"VELKO_ANALYTICS_BASE_URL", collector_.base_url() + "/"},
                            {"VELKO_ANALYTICS_PROJECT_KEY", std::string(kKey)}}};
  }

  FakeCollector collector_;
};

TEST_F(AnalyticsE2e, TheRunsEventsArriveAsOneBatchUnderTheAnonymousId) {
  VELKO_REQUIRE_TEST_SERVICES();
  TmuxHarness pane(program_command(demo_.string()), pane_options());
  ASSERT_TRUE(pane.started()) << pane.start_error();
  ASSERT_TRUE(wait_for_interface(pane));
  // A start-up slower than the worker's 5 s of quiet (a loaded machine) has
  // sent the start's events on their own already; the quit sends one batch.
  const auto batches_in = [&] {
    std::vector<nlohmann::json> batches;
    for (const nlohmann::json& body : collector_.bodies(test_support::kCapturePath)) {
      if (body.is_array()) batches.push_back(body);
    }
    return batches;
  };
  const std::size_t before_quit = batches_in().size();
  ASSERT_LE(before_quit, 1u) << ::testing::PrintToString(collector_.capture_lines());
  send_signal(pane, SIGTERM);
  ASSERT_EQ(pane.wait_for_exit(kWait), 0);

  const std::vector<nlohmann::json> batches = batches_in();
  ASSERT_EQ(batches.size(), before_quit + 1) << ::testing::PrintToString(collector_.capture_lines());
  std::vector<std::string> names;
  for (const nlohmann::json& batch : batches) {
    for (const nlohmann::json& event : batch) names.push_back(event.at("event"));
  }
  EXPECT_EQ(std::ranges::count(names, "app_started"), 1) << ::testing::PrintToString(names);
  EXPECT_EQ(names.back(), "app_quit");
  const std::string anonymous_id = read_text(config_dir(pane) / "anonymous_id");
  ASSERT_FALSE(anonymous_id.empty());
  for (const nlohmann::json& batch : batches) {
    for (const nlohmann::json& event : batch) {
      EXPECT_EQ(event.at("$distinct_id"), anonymous_id);
      EXPECT_EQ(event.at("api_key"), kKey);
    }
  }
}

TEST_F(AnalyticsE2e, WithAnalyticsOffInTheSettingsNothingIsSent) {
  VELKO_REQUIRE_TEST_SERVICES();
  TmuxHarness pane(when_released(program_command(demo_.string())), pane_options());
  ASSERT_TRUE(pane.started()) << pane.start_error();
  write_config_file(pane, "config.json", R"({"analytics":{"enabled":false}})");
  release(pane);
  ASSERT_TRUE(wait_for_interface(pane));
  send_signal(pane, SIGTERM);
  ASSERT_EQ(pane.wait_for_exit(kWait), 0);
  EXPECT_TRUE(collector_.server().requests().empty()) << ::testing::PrintToString(collector_.capture_lines());
}

// Both the event capture and the log export hang: the quit still ends the
// program, within 2 s for the log export's final flush and the 500 ms grace
// of analytics, whose hanging upload is then aborted. The export's request
// time-out is set far beyond the test's wait, and the analytics upload's is
// 30 s: an exit within the wait shows that neither request is waited out.
TEST_F(AnalyticsE2e, AHangingServiceDoesNotHoldTheQuit) {
  VELKO_REQUIRE_TEST_SERVICES();
  collector_.server().set_fault(std::string(test_support::kCapturePath), HttpFault::Hang);
  collector_.server().set_fault(std::string(test_support::kLogsPath), HttpFault::Hang);
  test_support::TmuxPaneOptions options = pane_options();
  options.environment.emplace_back("OTEL_EXPORTER_OTLP_LOGS_TIMEOUT", "600000");
  // A warning every run makes: the start-up record goes out at info, so
  // the filter lets it through to keep an export under way at the quit.
  options.environment.emplace_back("VELKO_LOG", "info");
  TmuxHarness pane(program_command(demo_.string()), options);
  ASSERT_TRUE(pane.started()) << pane.start_error();
  ASSERT_TRUE(wait_for_interface(pane));
  // The export of the start-up record is under way and hangs.
  ASSERT_TRUE(collector_.wait_for_requests(1, kWait));
  static_assert(kWait < std::chrono::seconds(30));
  send_signal(pane, SIGTERM);
  ASSERT_EQ(pane.wait_for_exit(kWait), 0);
}

}  // namespace
