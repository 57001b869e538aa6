/*
 * Checks the analytics client in two layers. The body tests call the functions that build the JSON
 * and look at the text or the parsed result, with no network. The HTTP tests send events through a
 * client from client_for to a FakeCollector, which records the requests and can be told to
 * misbehave, and then look at the result and at what arrived.
 */
#include "analytics/client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "support/fake_collector.hpp"

namespace {

using analytics::CaptureEvent;

// The first test spells this key out again inside its expected text, so the two must change
// together. Other tests search headers and error messages for it to make sure it does not leak
// there.
constexpr std::string_view kKey = "vlk_0000000000000000000000000000000000000000007";

// The text is compared as a whole because parsing into nlohmann::json sorts the members and would
// hide their order. The caller's own $lib value must give way to the client's. The version appears
// both whole and split, 0.16.0 as 0, 16 and 0, so a version change has to be made here too.
TEST(AnalyticsCaptureBody, OneEventIsOneObjectInTheServicesMemberOrder) {
  const CaptureEvent event{"pad_hit", "u-1", {{"user_id", "u-1"}, {"channel", 3}, {"$lib", "caller"}}};
  const std::string body = analytics::capture_body(kKey, event);
  EXPECT_EQ(body,
            R"({"api_key":"vlk_0000000000000000000000000000000000000000007","event":"pad_hit","$distinct_id":"u-1",)"
            R"("properties":{"user_id":"u-1","channel":3,"$lib":"velko-sampler","$lib_version":"0.16.0",)"
            R"("$lib_version__major":0,"$lib_version__minor":16,"$lib_version__patch":0},"timestamp":null})");
}

// A batch of one must not collapse into a bare object. With two events the second is checked,
// which shows that order is kept and that each element carries the key itself.
TEST(AnalyticsCaptureBody, ABatchIsAnArrayAlsoOfOne) {
  const std::vector<CaptureEvent> one = {{"a", "u", {}}};
  const nlohmann::json single = nlohmann::json::parse(analytics::batch_body(kKey, one));
  ASSERT_TRUE(single.is_array());
  EXPECT_EQ(single.size(), 1u);

  const std::vector<CaptureEvent> two = {{"a", "u", {}}, {"b", "v", {}}};
  const nlohmann::json both = nlohmann::json::parse(analytics::batch_body(kKey, two));
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[1].at("event"), "b");
  EXPECT_EQ(both[1].at("$distinct_id"), "v");
  EXPECT_EQ(both[1].at("api_key"), kKey);
}

// The byte 0xFF cannot occur in UTF-8. It must come out as U+FFFD, which is EF BF BD in UTF-8,
// with the text around it untouched, so that one odd file name does not cost the event.
TEST(AnalyticsCaptureBody, TextThatIsNotUtf8IsReplacedNotRefused) {
  const CaptureEvent event{"e", "u", {{"file", std::string("bad\xff name")}}};
  const nlohmann::json parsed = nlohmann::json::parse(analytics::capture_body(kKey, event));
  EXPECT_EQ(parsed.at("properties").at("file"), "bad\xEF\xBF\xBD name");
}

namespace http_client {

using test_support::FakeCollector;
using test_support::HttpFault;

// Uses EXPECT because ASSERT returns without a value and so does not compile in a function that
// returns one. A client that could not be built is reported as a test failure and comes back as
// null.
std::unique_ptr<analytics::CaptureClient> client_for(const std::string& base_url,
                                                     std::chrono::milliseconds timeout = std::chrono::seconds(5),
                                                     std::stop_token stop = {}) {
  auto client = analytics::make_http_client(analytics::HttpClientOptions{
      .base_url = base_url, .project_key = std::string(kKey), .request_timeout = timeout, .stop = std::move(stop)});
  EXPECT_TRUE(client.has_value()) << client.error().full_message();
  return client ? std::move(*client) : nullptr;
}

TEST(AnalyticsHttpClient, PostsJsonToTheCapturePath) {
  FakeCollector collector;
  auto client = client_for(collector.base_url());
  ASSERT_TRUE(client->capture(CaptureEvent{"$identify", "u-1", {}}).has_value());
  const std::vector<CaptureEvent> batch = {{"a", "u", {}}, {"b", "u", {}}};
  ASSERT_TRUE(client->capture_batch(batch).has_value());
  // The collector notes a single event as its name and a batch as a bracketed list, so this line
  // also shows that the batch went out as one request.
  EXPECT_EQ(collector.capture_lines(), (std::vector<std::string>{"$identify", "[a,b]"}));
  const auto requests = collector.server().requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].request.method, "POST");
  // Starts as false so that a missing Content-Type header fails the test just as a wrong one does.
  bool json = false;
  for (const auto& [name, value] : requests[0].request.headers) {
    if (name == "Content-Type") json = value == "application/json";
    EXPECT_EQ(value.find(kKey), std::string::npos) << "the key goes in the body only: " << name;
  }
  EXPECT_TRUE(json);
}

// Every fault must reach the caller as an error whose text tells it from the others and does not
// contain the project key. Each case has its own collector, so a fault does not carry over to the
// next.
TEST(AnalyticsHttpClient, EachFaultIsAFailureThatNamesIt) {
  struct Case {
    std::string_view name;
    std::optional<HttpFault> fault;
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {"a server error status", HttpFault::ServerError, "HTTP 500 Internal Server Error"},
      {"not found", HttpFault::NotFound, "HTTP 404 Not Found"},
      {"no answer within the time-out", HttpFault::Hang, "Timed out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCollector collector;
    collector.server().set_fault(std::string(analytics::kCapturePath), *c.fault);
    // The short time-out keeps the hanging case quick; the other two cases get their answer from
    // the server.
    auto client = client_for(collector.base_url(), std::chrono::milliseconds(300));
    auto sent = client->capture(CaptureEvent{"e", "u", {}});
    ASSERT_FALSE(sent.has_value());
    EXPECT_THAT(sent.error().full_message(), ::testing::HasSubstr(std::string(c.text)));
    EXPECT_EQ(sent.error().full_message().find(kKey), std::string::npos);
  }
  // A garbage answer with a good status is delivered: the body is not read.
  FakeCollector collector;
  collector.server().set_fault(std::string(analytics::kCapturePath), HttpFault::Garbage);
  EXPECT_TRUE(client_for(collector.base_url())->capture(CaptureEvent{"e", "u", {}}).has_value());
}

// The collector is destroyed at the end of the inner scope, which leaves an address where nothing
// listens any more.
TEST(AnalyticsHttpClient, NoServerIsAConnectionFailure) {
  std::string base_url;
  {
    FakeCollector gone;
    base_url = gone.base_url();
  }
  auto sent = client_for(base_url)->capture(CaptureEvent{"e", "u", {}});
  ASSERT_FALSE(sent.has_value());
  // Leaving out the first letter matches both "Connect" and "connect".
  EXPECT_THAT(sent.error().full_message(), ::testing::HasSubstr("onnect"));
}

// The server never answers and the time-out is 30 seconds, so only the stop can end the request
// early. Finishing in under 5 seconds is what tells the two apart.
TEST(AnalyticsHttpClient, AStopAbortsARequestUnderWay) {
  FakeCollector collector;
  collector.server().set_fault(std::string(analytics::kCapturePath), HttpFault::Hang);
  std::stop_source stop;
  auto client = client_for(collector.base_url(), std::chrono::seconds(30), stop.get_token());
  // Waiting until the collector has seen the request makes the stop hit one that is under way, not
  // one that has yet to start. The thread is declared after the collector and the stop source, so
  // it is joined before either is destroyed.
  std::jthread stopper([&] {
    collector.wait_for_requests(1, std::chrono::seconds(5));
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(client->capture(CaptureEvent{"e", "u", {}}).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// The refusal comes when the client is built, before any event could be sent. The message shows
// the base address joined with the capture path.
TEST(AnalyticsHttpClient, AnAddressInClearTextElsewhereIsRefused) {
  auto client = analytics::make_http_client(analytics::HttpClientOptions{.base_url = "http://analytics.example.com",
                                                                         .project_key = std::string(kKey)});
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(client.error().message(), "URL not allowed: http://analytics.example.com/i/v0/e/");
}

}  // namespace http_client

}  // namespace
