// The real program in tmux against a fake analytics collector: the usage
// events of a run arrive as one batch at the quit, nothing arrives with
// analytics switched off, and a hanging service does not hold the quit.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
  send_signal(pane, SIGTERM);
  ASSERT_EQ(pane.wait_for_exit(kWait), 0);

  std::vector<nlohmann::json> batches;
  for (const nlohmann::json& body : collector_.bodies(test_support::kCapturePath)) {
    if (body.is_array()) batches.push_back(body);
  }
  ASSERT_EQ(batches.size(), 1u) << ::testing::PrintToString(collector_.capture_lines());
  std::vector<std::string> names;
  for (const nlohmann::json& event : batches[0]) names.push_back(event.at("event"));
  EXPECT_THAT(names, ::testing::Contains("app_started"));
  EXPECT_THAT(names, ::testing::Contains("app_quit"));
  const std::string anonymous_id = read_text(config_dir(pane) / "anonymous_id");
  ASSERT_FALSE(anonymous_id.empty());
  for (const nlohmann::json& event : batches[0]) {
    EXPECT_EQ(event.at("$distinct_id"), anonymous_id);
    EXPECT_EQ(event.at("api_key"), kKey);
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
// program in a few seconds. Its own budget is 2 s for the log export's final
// flush (the abort of the request under way included) and the 500 ms grace
// of analytics, whose hanging upload is then aborted while the state is
// released; the sanitized build's exit (the leak check) comes on top, so the
// bound here leaves room for a loaded machine.
TEST_F(AnalyticsE2e, AHangingServiceDoesNotHoldTheQuit) {
  VELKO_REQUIRE_TEST_SERVICES();
  collector_.server().set_fault(std::string(test_support::kCapturePath), HttpFault::Hang);
  collector_.server().set_fault(std::string(test_support::kLogsPath), HttpFault::Hang);
  test_support::TmuxPaneOptions options = pane_options();
  // A warning every run makes: the start-up record goes out at info, so
  // the filter lets it through to keep an export under way at the quit.
  options.environment.emplace_back("VELKO_LOG", "info");
  TmuxHarness pane(program_command(demo_.string()), options);
  ASSERT_TRUE(pane.started()) << pane.start_error();
  ASSERT_TRUE(wait_for_interface(pane));
  // The export of the start-up record is under way and hangs.
  ASSERT_TRUE(collector_.wait_for_requests(1, kWait));
  const auto signalled = std::chrono::steady_clock::now();
  send_signal(pane, SIGTERM);
  ASSERT_EQ(pane.wait_for_exit(kWait), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(6));
}

}  // namespace
