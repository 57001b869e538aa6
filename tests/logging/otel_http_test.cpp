// The OTLP log export over real HTTP to a fake collector on 127.0.0.1.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "analytics/fake_environment.hpp"
#include "logging/otel.hpp"
#include "support/fake_collector.hpp"

namespace {

namespace otel = logging::otel;
using test_support::FakeCollector;
using test_support::HttpFault;
using ::testing::ElementsAre;

// A visibly made-up key, so the bearer header can be compared in full.
constexpr std::string_view kKey = "vlk_0000000000000000000000000000000000000000007";
constexpr logging::Logger kProbe{"velko_sampler::probe"};

// Adds the collector's address and the key to the test's own variables, then installs the provider
// at warn level with the noise filters on top. Records below warn therefore do not reach the
// export. The result is empty when no provider could be built, so callers assert on it before
// logging.
std::optional<otel::ProviderHandle> provider_for(const FakeCollector& collector, analytics_test::Variables more = {}) {
  more.emplace("VELKO_ANALYTICS_BASE_URL", collector.base_url());
  more.emplace("VELKO_ANALYTICS_PROJECT_KEY", std::string(kKey));
  auto provider = otel::build_otel_provider(analytics_test::environment_of(std::move(more)));
  if (provider) (*provider)->install(otel::apply_noise_filters(logging::Filter::parse("warn")));
  return provider;
}

// The name is compared with case, and the first match wins. A missing header gives an empty
// string, just as an empty one would.
std::string header(const test_support::LoggedRequest& logged, std::string_view name) {
  for (const auto& [key, value] : logged.request.headers) {
    if (key == name) return value;
  }
  return {};
}

TEST(OtelOverHttp, RecordsArriveWithTheBearerKeyAndTheResource) {
  FakeCollector collector;
  auto provider = provider_for(collector, {{"OTEL_EXPORTER_OTLP_HEADERS", "x-team=audio"}});
  ASSERT_TRUE(provider.has_value());
  kProbe.warn("exported warning");
  kProbe.info("not exported");
  // One record is far below a batch of 512, so shutdown is what sends it without waiting for the
  // delay. The requests are read only afterwards.
  otel::shutdown(provider);

  ASSERT_EQ(collector.server().requests().size(), 1u);
  const test_support::LoggedRequest logged = collector.server().requests()[0];
  EXPECT_EQ(logged.request.path, "/i/v1/logs");
  EXPECT_EQ(header(logged, "Authorization"), "Bearer " + std::string(kKey));
  EXPECT_EQ(header(logged, "x-team"), "audio");
  EXPECT_EQ(header(logged, "Content-Type"), "application/json");
  EXPECT_THAT(collector.log_messages(), ElementsAre("exported warning"));
  const nlohmann::json body = collector.bodies(test_support::kLogsPath).at(0);
  std::map<std::string, std::string> resource;
  // The attributes are a list of key and value objects; the map makes the checks below independent
  // of their order.
  for (const nlohmann::json& attribute : body["resourceLogs"][0]["resource"]["attributes"]) {
    resource[attribute["key"]] = attribute["value"]["stringValue"];
  }
  EXPECT_EQ(resource["service.name"], "velko-sampler");
  EXPECT_EQ(resource["service.version"], "0.16.0");
}

TEST(OtelOverHttp, TheLogsEndpointVariableSendsEverythingThere) {
  FakeCollector analytics_service;
  FakeCollector elsewhere;
  auto provider =
      provider_for(analytics_service, {{"OTEL_EXPORTER_OTLP_LOGS_ENDPOINT", elsewhere.base_url() + "/x"}});
  ASSERT_TRUE(provider.has_value());
  kProbe.error("redirected");
  otel::shutdown(provider);
  EXPECT_TRUE(analytics_service.server().requests().empty());
  // The path is /x alone: no logs path is appended to this variable.
  EXPECT_THAT(elsewhere.log_messages("/x"), ElementsAre("redirected"));
}

// A collector that refuses everything hears nothing about its own
// failures, and the queue stays within its bound.
TEST(OtelOverHttp, FailedExportsAreNotExportedThemselves) {
  FakeCollector collector;
  collector.server().set_fault(std::string(test_support::kLogsPath), HttpFault::ServerError);
  auto provider = provider_for(collector, {{"OTEL_BLRP_SCHEDULE_DELAY", "50"}});
  ASSERT_TRUE(provider.has_value());
  // Five rounds offer 5000 records, more than twice the 2048 the queue may hold. Waiting for
  // request round + 1 makes sure that a further export has failed before the next round starts.
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 1000; ++i) kProbe.warn("w{}", i);
    EXPECT_LE((*provider)->queued(), 2048u);
    ASSERT_TRUE(collector.wait_for_requests(static_cast<std::size_t>(round) + 1, std::chrono::seconds(10)));
  }
  provider.reset();  // no final flush: dropped with what it holds
  for (const test_support::LoggedRequest& logged : collector.server().requests()) {
    const nlohmann::json body = nlohmann::json::parse(logged.request.body);
    // A record about a failed export would have another text than w and digits, and so would show
    // up here.
    for (const nlohmann::json& record : body["resourceLogs"][0]["scopeLogs"][0]["logRecords"]) {
      EXPECT_THAT(record["body"]["stringValue"].get<std::string>(), ::testing::MatchesRegex("w[0-9]+"));
    }
  }
}

TEST(OtelOverHttp, AQuitAgainstAHangingCollectorReturnsWithinThreeSeconds) {
  FakeCollector collector;
  collector.server().set_fault(std::string(test_support::kLogsPath), HttpFault::Hang);
  auto provider = provider_for(collector, {{"OTEL_BLRP_SCHEDULE_DELAY", "50"}});
  ASSERT_TRUE(provider.has_value());
  kProbe.warn("held by a hanging export");
  // The export must already hang before the queue is filled. The 2000 records that follow fit
  // below the default bound of 2048, so shutdown meets both a stuck request and a long backlog.
  ASSERT_TRUE(collector.wait_for_requests(1, std::chrono::seconds(10)));
  for (int i = 0; i < 2000; ++i) kProbe.warn("queued {}", i);
  // The clock starts after the set-up, so the limit covers the shutdown alone.
  const auto started = std::chrono::steady_clock::now();
  otel::shutdown(provider);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

}  // namespace
