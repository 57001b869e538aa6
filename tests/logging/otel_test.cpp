/*
 * Checks the log export without a network: how environment variables become export settings, how
 * records are encoded as JSON, which targets the filter silences, and how a provider batches,
 * drops and flushes. The provider tests give FakeTransport's callback to a provider, install it,
 * log through kProbe and read the messages back from the recorded bodies. The callback points into
 * the transport, so the transport is declared first and outlives the provider. Exports run beside
 * the test's own thread, so a test waits for a request before it reads its contents or counts what
 * is still queued.
 */
#include "logging/otel.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "analytics/fake_environment.hpp"
#include "analytics/target.hpp"
#include "logging/capture.hpp"
#include "logging/otel_encode.hpp"

namespace {

namespace otel = logging::otel;
using analytics_test::environment_of;
using logging::Level;
using ::testing::ElementsAre;

constexpr std::string_view kBase = "https://analytics.example.invalid";
constexpr std::string_view kKey = "vlk_secret";

// A refused setting fails the expectation with its message, and the defaults are returned so that
// the caller can go on. The error is read only in the failing case, where it exists.
otel::ExportSettings settings_under(analytics_test::Variables variables) {
  auto settings = otel::export_settings(kBase, kKey, environment_of(std::move(variables)));
  EXPECT_TRUE(settings.has_value()) << settings.error().full_message();
  return settings.value_or(otel::ExportSettings{});
}

TEST(OtelSettings, TheEnvironmentOverridesTheBuiltInExport) {
  // One environment and the five settings it must give. Each row states the unchanged values too,
  // so a variable that affects the wrong setting is noticed.
  struct Case {
    std::string_view name;
    analytics_test::Variables variables;
    std::string endpoint;
    std::chrono::milliseconds timeout;
    std::size_t queue, batch;
    std::chrono::milliseconds delay;
  };
  using std::chrono::milliseconds;
  // A variable for logs wins over the general one: with 1500 and 99 the time-out is 1500 ms. The
  // general endpoint gets /v1/logs without a doubled slash, while the analytics base gets
  // /i/v1/logs. A batch of 512 over a queue of 64 becomes 64, since a larger batch could never
  // fill. Zero, negative, empty and partly numeric values such as 12x leave the default in place.
  const std::vector<Case> cases = {
      {"built-in", {}, "https://analytics.example.invalid/i/v1/logs", milliseconds(10000), 2048, 512, milliseconds(1000)},
      {"the logs endpoint is used unchanged",
       {{"OTEL_EXPORTER_OTLP_LOGS_ENDPOINT", "http://127.0.0.1:8767/x"}, {"OTEL_EXPORTER_OTLP_ENDPOINT", "https://o"}},
       "http://127.0.0.1:8767/x", milliseconds(10000), 2048, 512, milliseconds(1000)},
      {"the general endpoint gets the logs path", {{"OTEL_EXPORTER_OTLP_ENDPOINT", "https://collector:4318/"}},
       "https://collector:4318/v1/logs", milliseconds(10000), 2048, 512, milliseconds(1000)},
      {"the logs time-out wins over the general one",
       {{"OTEL_EXPORTER_OTLP_LOGS_TIMEOUT", "1500"}, {"OTEL_EXPORTER_OTLP_TIMEOUT", "99"}},
       "https://analytics.example.invalid/i/v1/logs", milliseconds(1500), 2048, 512, milliseconds(1000)},
      {"the general time-out", {{"OTEL_EXPORTER_OTLP_TIMEOUT", "250"}},
       "https://analytics.example.invalid/i/v1/logs", milliseconds(250), 2048, 512, milliseconds(1000)},
      {"batching", {{"OTEL_BLRP_MAX_QUEUE_SIZE", "100"}, {"OTEL_BLRP_MAX_EXPORT_BATCH_SIZE", "10"}, {"OTEL_BLRP_SCHEDULE_DELAY", "50"}},
       "https://analytics.example.invalid/i/v1/logs", milliseconds(10000), 100, 10, milliseconds(50)},
      {"an export size above the queue is reduced",
       {{"OTEL_BLRP_MAX_QUEUE_SIZE", "64"}, {"OTEL_BLRP_MAX_EXPORT_BATCH_SIZE", "512"}},
       "https://analytics.example.invalid/i/v1/logs", milliseconds(10000), 64, 64, milliseconds(1000)},
      {"values that do not parse are ignored",
       {{"OTEL_EXPORTER_OTLP_TIMEOUT", "soon"}, {"OTEL_BLRP_MAX_QUEUE_SIZE", "-5"}, {"OTEL_BLRP_MAX_EXPORT_BATCH_SIZE", "12x"},
        {"OTEL_BLRP_SCHEDULE_DELAY", "0"}, {"OTEL_EXPORTER_OTLP_LOGS_ENDPOINT", ""}},
       "https://analytics.example.invalid/i/v1/logs", milliseconds(10000), 2048, 512, milliseconds(1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const otel::ExportSettings settings = settings_under(c.variables);
    EXPECT_EQ(settings.endpoint, c.endpoint);
    EXPECT_EQ(settings.timeout, c.timeout);
    EXPECT_EQ(settings.max_queue_size, c.queue);
    EXPECT_EQ(settings.max_export_batch_size, c.batch);
    EXPECT_EQ(settings.schedule_delay, c.delay);
  }
}

TEST(OtelSettings, HeadersAddToTheBearerKeyAndMayReplaceIt) {
  EXPECT_EQ(settings_under({}).headers, (otel::KeyValues{{"Authorization", "Bearer vlk_secret"}}));
  // Names and values are trimmed, so " x-a = 1 " gives x-a and 1. An entry without an equals sign
  // or without a name is dropped, and the split is at the first equals sign, so x-b keeps 2=3. The
  // general variable is not merged in once the one for logs is set, hence no x-general.
  EXPECT_EQ(settings_under({{"OTEL_EXPORTER_OTLP_LOGS_HEADERS", " x-a = 1 ,broken, =novalue,x-b=2=3"},
                            {"OTEL_EXPORTER_OTLP_HEADERS", "x-general=1"}})
                .headers,
            (otel::KeyValues{{"Authorization", "Bearer vlk_secret"}, {"x-a", "1"}, {"x-b", "2=3"}}));
  // A header of the same name replaces the bearer key instead of being sent beside it.
  EXPECT_EQ(settings_under({{"OTEL_EXPORTER_OTLP_HEADERS", "Authorization=Bearer other"}}).headers,
            (otel::KeyValues{{"Authorization", "Bearer other"}}));
}

TEST(OtelSettings, TheProgramsResourceGoesOverTheDetectedOne) {
  const otel::ExportSettings settings =
      settings_under({{"OTEL_RESOURCE_ATTRIBUTES", "team=audio,service.name=other,os.type=plan9"}});
  // The variable's team stays because the program sets no such key. Its service.name and os.type
  // give way to the program's values, and each key appears once.
  EXPECT_EQ(settings.resource, (otel::KeyValues{{"team", "audio"},
                                                {"service.name", "velko-sampler"},
                                                {"os.type", std::string(analytics::kOsName)},
                                                {"service.version", "0.16.0"},
                                                {"deployment.environment", "production"},
                                                {"host.arch", std::string(analytics::kArchName)}}));
}

TEST(OtelSettings, AnEndpointInClearTextElsewhereIsRefused) {
  for (std::string_view endpoint : {"http://collector.example.com/v1/logs", "ftp://127.0.0.1/x", "not a url"}) {
    SCOPED_TRACE(endpoint);
    auto settings = otel::export_settings(kBase, kKey, environment_of({{"OTEL_EXPORTER_OTLP_LOGS_ENDPOINT", std::string(endpoint)}}));
    ASSERT_FALSE(settings.has_value());
    EXPECT_THAT(settings.error().full_message(), ::testing::StartsWith("URL not allowed: "));
  }
}

TEST(OtelSettings, HostAndPortForTheStartUpRecord) {
  // Without a port in the URL the scheme supplies it, 443 for https and 80 for http. User name and
  // password are left out, so they do not end up in a log line, and an IPv6 address keeps its
  // brackets so that its colons stay apart from the port's.
  EXPECT_EQ(otel::host_and_port("https://analytics.velko-zuzuzir.invalid/i/v1/logs"), "analytics.velko-zuzuzir.invalid:443");
  EXPECT_EQ(otel::host_and_port("http://127.0.0.1:8766/i/v1/logs?x=1"), "127.0.0.1:8766");
  EXPECT_EQ(otel::host_and_port("http://user:pw@localhost/x"), "localhost:80");
  EXPECT_EQ(otel::host_and_port("http://[::1]:9/x"), "[::1]:9");
}

// The time is fixed down to the nanosecond so that a loss of precision shows. The source location
// is taken inside this helper, so it names this file and is the same for each record.
logging::Record record(Level level, std::string target, std::string message) {
  return logging::Record{level, std::move(target), std::move(message), std::source_location::current(),
                         std::chrono::system_clock::time_point(std::chrono::nanoseconds(1'700'000'000'123'456'789))};
}

TEST(OtelEncoding, RecordsBecomeOneResourceWithOneScope) {
  const std::vector<logging::Record> records = {record(Level::Error, "velko_sampler::fs", "disk full"),
                                                record(Level::Warn, "velko_sampler::ui", "w"),
                                                record(Level::Info, "a", "i"), record(Level::Debug, "a", "d"),
                                                record(Level::Trace, "a", "t")};
  const nlohmann::json body =
      nlohmann::json::parse(otel::export_request_body({{"service.name", "velko-sampler"}}, records));
  ASSERT_EQ(body.at("resourceLogs").size(), 1u);
  const nlohmann::json& resource_logs = body.at("resourceLogs")[0];
  EXPECT_EQ(resource_logs.at("resource").at("attributes"),
            nlohmann::json::parse(R"([{"key":"service.name","value":{"stringValue":"velko-sampler"}}])"));
  ASSERT_EQ(resource_logs.at("scopeLogs").size(), 1u);
  const nlohmann::json& logs = resource_logs.at("scopeLogs")[0].at("logRecords");
  ASSERT_EQ(logs.size(), 5u);
  const nlohmann::json& first = logs[0];
  // The time is a string because 1700000000123456789 is above 2^53, where a JSON reader that uses
  // doubles would round it. The line number below is a string for the same reason: OTLP writes
  // 64-bit integers that way in JSON.
  EXPECT_EQ(first.at("timeUnixNano"), "1700000000123456789");
  EXPECT_EQ(first.at("severityText"), "ERROR");
  EXPECT_EQ(first.at("body").at("stringValue"), "disk full");
  const nlohmann::json& attributes = first.at("attributes");
  ASSERT_EQ(attributes.size(), 3u);
  EXPECT_EQ(attributes[0], nlohmann::json::parse(R"({"key":"target","value":{"stringValue":"velko_sampler::fs"}})"));
  EXPECT_EQ(attributes[1].at("key"), "code.filepath");
  // The directory in front of the file name depends on how the build calls the compiler, so only
  // the end is compared.
  EXPECT_TRUE(attributes[1].at("value").at("stringValue").get<std::string>().ends_with("otel_test.cpp"));
  EXPECT_EQ(attributes[2].at("key"), "code.lineno");
  EXPECT_EQ(attributes[2].at("value").at("intValue"), std::to_string(records[0].location.line()));
  std::vector<int> severities;
  for (const nlohmann::json& log : logs) severities.push_back(log.at("severityNumber"));
  // The order follows the input, from error down to trace. Neighbouring levels are four apart,
  // since OpenTelemetry gives each level a range of four numbers and the first of each is used.
  EXPECT_THAT(severities, ElementsAre(17, 13, 9, 5, 1));
}

TEST(OtelNoiseFilters, NoiseTargetsAreSilencedWhateverTheFilterSays) {
  // The directives try to undo the silencing: trace for everything, and a longer, more specific
  // target below a silenced one.
  const logging::Filter filter = otel::apply_noise_filters(
      logging::Filter::parse("trace,velko_sampler::net::http::x=debug,velko_sampler::telemetry=trace"));
  for (std::string_view target : otel::kNoiseTargets) {
    SCOPED_TRACE(target);
    EXPECT_FALSE(filter.enabled(Level::Error, target));
    EXPECT_FALSE(filter.enabled(Level::Error, std::string(target) + "::deeper"));
  }
  // The text asks for debug on exactly this target, yet the noise rule for its parent module wins.
  EXPECT_FALSE(filter.enabled(Level::Debug, "velko_sampler::net::http::x"));
  // Whole segments only: neighbours and the export's own target still log.
  EXPECT_TRUE(filter.enabled(Level::Trace, "velko_sampler::net::httpx"));
  EXPECT_TRUE(filter.enabled(Level::Trace, "velko_sampler::net"));
  EXPECT_TRUE(filter.enabled(Level::Trace, otel::kTarget));
  EXPECT_TRUE(filter.enabled(Level::Trace, "velko_sampler::telemetry"));
}

TEST(OtelNoiseFilters, NoNoiseTargetCoversAnotherModulesTarget) {
  for (std::string_view noise : otel::kNoiseTargets) {
    for (std::string_view other : {otel::kTarget, std::string_view("velko_sampler::analytics::service"),
                                   std::string_view("velko_sampler::net")}) {
      // A plain prefix test is stricter than the filter's match by whole segments, so it also
      // rules out names that merely begin alike.
      EXPECT_FALSE(other.starts_with(noise)) << noise << " covers " << other;
    }
  }
}

// A transport that records each body and can hold requests until stopped.
class FakeTransport {
 public:
  // The returned callback keeps a pointer to this object, so the transport must outlive the
  // provider that uses it. The body is stored before the outcome is chosen: aborted and failed
  // exports count as requests and appear in messages() as well.
  otel::PostExport post() {
    return [this](std::string body, std::stop_token stop) -> core::Result<void> {
      std::unique_lock lock(mutex_);
      bodies_.push_back(std::move(body));
      // Sent before the hang or the failure, so a waiting test learns of the request while the
      // export is still running.
      arrived_.notify_all();
      if (hang_) {
        std::condition_variable_any waiting;
        // Nobody notifies this local condition and its predicate stays false, so only the stop
        // token ends the wait. The mutex is released meanwhile, which lets messages() and
        // requests() run during a hang. The wait with a stop token exists only on
        // condition_variable_any.
        waiting.wait(lock, stop, [] { return false; });
        return core::fail("Transfer aborted");
      }
      if (failure_) return core::fail(*failure_);
      return {};
    };
  }
  void hang() { hang_ = true; }
  // Call this before a provider uses the transport: the text is written here without the mutex.
  void fail_with(std::string text) { failure_ = std::move(text); }
  // The log records of every body so far.
  std::vector<std::string> messages() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const std::string& body : bodies_) {
      const nlohmann::json parsed = nlohmann::json::parse(body);
      for (const nlohmann::json& log : parsed["resourceLogs"][0]["scopeLogs"][0]["logRecords"]) {
        out.push_back(log["body"]["stringValue"]);
      }
    }
    return out;
  }
  std::size_t requests() const {
    std::lock_guard lock(mutex_);
    return bodies_.size();
  }
  // Counts the requests since the transport was made, not since the last call, so it returns at
  // once when enough have already arrived. False means that the time ran out.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds at_most) {
    std::unique_lock lock(mutex_);
    return arrived_.wait_for(lock, at_most, [&] { return bodies_.size() >= count; });
  }

 private:
  // Guards bodies_, which the exporting thread fills while the test reads it.
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> bodies_;
  std::atomic<bool> hang_{false};
  std::optional<std::string> failure_;
};

// Small sizes make the counts easy to follow: four records start an export and eight waiting ones
// fill the queue.
otel::ExportSettings quick_settings() {
  otel::ExportSettings settings = settings_under({});
  settings.schedule_delay = std::chrono::hours(1);  // only full batches and the final flush
  settings.max_queue_size = 8;
  settings.max_export_batch_size = 4;
  return settings;
}

constexpr logging::Logger kProbe{"velko_sampler::probe"};

TEST(OtelProvider, AFullBatchGoesAtOnceAndTheRestAtShutdown) {
  FakeTransport transport;
  auto provider = std::make_shared<otel::Provider>(quick_settings(), transport.post());
  provider->install(otel::apply_noise_filters(logging::Filter::parse("warn")));
  // Five records make one full batch, w0 to w3, and leave w4 waiting, because the timer will not
  // fire during the test. The info record fails the level, and the error is dropped for its target
  // although its level would pass.
  for (int i = 0; i < 5; ++i) kProbe.warn("w{}", i);
  kProbe.info("not at warn level");
  logging::Logger("velko_sampler::telemetry::otlp").error("noise");
  ASSERT_TRUE(transport.wait_for_requests(1, std::chrono::seconds(5)));
  EXPECT_THAT(transport.messages(), ElementsAre("w0", "w1", "w2", "w3"));

  std::optional<otel::ProviderHandle> handle = provider;
  // The handle is now the sole owner, so emptying it in shutdown really lets the provider go.
  provider.reset();
  // Set up after the probe records, so it holds only what the shutdown itself logs; a clean one
  // logs nothing.
  logging::CaptureSink log;
  otel::shutdown(handle);
  EXPECT_FALSE(handle.has_value());
  EXPECT_THAT(transport.messages(), ElementsAre("w0", "w1", "w2", "w3", "w4"));
  EXPECT_TRUE(log.records().empty());
  kProbe.warn("after the shutdown");
  // The full batch and the final flush make two. A third would mean that the provider still
  // received records after its shutdown.
  EXPECT_EQ(transport.requests(), 2u);
}

TEST(OtelProvider, AFullQueueDropsNewRecordsWhileTheServiceHangs) {
  FakeTransport transport;
  transport.hang();
  otel::Provider provider(quick_settings(), transport.post());
  provider.install(logging::Filter::parse("warn"));
  for (int i = 0; i < 4; ++i) kProbe.warn("first batch {}", i);
  // The first four records must have left the queue for the hanging export before the burst
  // starts. Of the 100 that follow, 8 then fit and 92 are dropped, and logging does not block on
  // the full queue.
  ASSERT_TRUE(transport.wait_for_requests(1, std::chrono::seconds(5)));
  for (int i = 0; i < 100; ++i) kProbe.warn("burst {}", i);
  EXPECT_EQ(provider.queued(), 8u);
}

TEST(OtelProvider, AHangingServiceHoldsTheShutdownOnlyUntilItsDeadline) {
  FakeTransport transport;
  transport.hang();
  std::optional<otel::ProviderHandle> provider = std::make_shared<otel::Provider>(quick_settings(), transport.post());
  (*provider)->install(logging::Filter::parse("warn"));
  // Four of the seven go out in the batch that hangs and three stay queued. Those three are the
  // number in the message below; the batch already under way is not part of it.
  for (int i = 0; i < 7; ++i) kProbe.warn("w{}", i);
  ASSERT_TRUE(transport.wait_for_requests(1, std::chrono::seconds(5)));

  logging::CaptureSink log;
  const auto started = std::chrono::steady_clock::now();
  core::Result<void> done = (*provider)->shut_down(std::chrono::milliseconds(200));
  // Ten times the deadline of 200 ms, to leave room for a slow machine, yet far below the one-hour
  // delay.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  ASSERT_FALSE(done.has_value());
  EXPECT_THAT(done.error().full_message(), ::testing::HasSubstr("3 records were dropped"));
}

TEST(OtelProvider, ShutdownReportsAFailedFinalExportOnce) {
  FakeTransport transport;
  transport.fail_with("HTTP 500 Internal Server Error");
  std::optional<otel::ProviderHandle> provider = std::make_shared<otel::Provider>(quick_settings(), transport.post());
  (*provider)->install(logging::Filter::parse("warn"));
  // A single record does not fill a batch, so the first export is the final flush, and that one
  // fails. The capture starts after this line, so that this error is not counted with the one from
  // the shutdown.
  kProbe.error("e");
  logging::CaptureSink log;
  otel::shutdown(provider);
  const auto errors = log.at_or_above(Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].target, otel::kTarget);
  EXPECT_THAT(errors[0].message, ::testing::StartsWith("Failed to shutdown OTLP logger: "));
  EXPECT_THAT(errors[0].message, ::testing::HasSubstr("HTTP 500 Internal Server Error"));
}

TEST(OtelProvider, DestroyedWithoutShutdownItSendsNothingMore) {
  FakeTransport transport;
  {
    // The record is below the batch size, so it is still queued when the scope ends. The
    // destructor must drop it without a request and also detach the provider, or the next log call
    // would reach a destroyed object.
    otel::Provider provider(quick_settings(), transport.post());
    provider.install(logging::Filter::parse("warn"));
    kProbe.warn("held");
  }
  kProbe.warn("after");
  EXPECT_EQ(transport.requests(), 0u);
}

// A service that answers every export with an error hears nothing about
// its own failures: they are logged under the exporter's noise target.
TEST(OtelProvider, ExportFailuresAreLoggedOnlyUnderNoiseTargets) {
  FakeTransport transport;
  transport.fail_with("HTTP 500 Internal Server Error");
  logging::CaptureSink log;
  {
    otel::Provider provider(quick_settings(), transport.post());
    // At trace level only the noise filter can keep the exporter's own records out of the export.
    provider.install(otel::apply_noise_filters(logging::Filter::parse("trace")));
    for (int round = 0; round < 3; ++round) {
      for (int i = 0; i < 4; ++i) kProbe.warn("w{}", i);
      // Each round waits for its request, so the next four records form a batch of their own and
      // fail separately.
      ASSERT_TRUE(transport.wait_for_requests(static_cast<std::size_t>(round) + 1, std::chrono::seconds(5)));
    }
    (void)provider.shut_down(std::chrono::seconds(1));
  }
  for (const std::string& message : transport.messages()) EXPECT_THAT(message, ::testing::StartsWith("w"));
  std::size_t failures = 0;
  for (const logging::Record& record : log.records()) {
    if (record.message.find("OTLP export") == std::string::npos) continue;
    ++failures;
    // The target must equal a listed one. A target further below would be silenced too, but is not
    // accepted here.
    EXPECT_TRUE(std::ranges::any_of(otel::kNoiseTargets, [&](std::string_view t) { return record.target == t; }))
        << record.target;
  }
  // Without this count the loop would also pass when no failure was logged. A request is counted
  // before its failure is logged, so the bound stays below the three exports.
  EXPECT_GE(failures, 2u);
}

TEST(OtelProvider, ARefusedEndpointIsReportedOnTheConsoleAndGivesNoProvider) {
  std::FILE* console = std::tmpfile();
  ASSERT_NE(console, nullptr);
  // A temporary file takes the place of the console so that the message can be read back. The
  // factory may return an empty callback, since a refused endpoint gives no provider to call it.
  const auto provider = otel::build_otel_provider(
      environment_of({{"OTEL_EXPORTER_OTLP_LOGS_ENDPOINT", "http://collector.example.com/x"}}), console,
      [](const otel::ExportSettings&) { return otel::PostExport(); });
  EXPECT_FALSE(provider.has_value());
  // Reading after writing on the same stream needs a repositioning in between, and the text starts
  // at the beginning.
  std::rewind(console);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, console), nullptr);
  // fgets keeps the line end, so the expected text has it too.
  EXPECT_STREQ(line, "Failed to create OTLP log exporter: URL not allowed: http://collector.example.com/x\n");
  std::fclose(console);
}

TEST(OtelProvider, TheStartUpRecordNamesTheEndpointsHostAndPort) {
  FakeTransport transport;
  const auto provider = otel::build_otel_provider(
      environment_of({{"VELKO_ANALYTICS_BASE_URL", "http://127.0.0.1:8766/"}}), stderr,
      [&](const otel::ExportSettings&) { return transport.post(); });
  ASSERT_TRUE(provider.has_value());
  // The base URL ends in a slash and the logs path begins with one; the result has a single slash
  // between them.
  EXPECT_EQ((*provider)->settings().endpoint, "http://127.0.0.1:8766/i/v1/logs");
  logging::CaptureSink log;
  otel::log_otel_with_bridge(**provider);
  EXPECT_TRUE(log.has(Level::Info, "OTLP logging initialized, sending to 127.0.0.1:8766"));
  otel::log_otel_without_bridge();
  // The record about the endpoint is at info level and does not count here, so the one found comes
  // from the call just above.
  EXPECT_EQ(log.at_or_above(Level::Warn).size(), 1u);
}

}  // namespace
