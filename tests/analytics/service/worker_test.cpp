/*
 * Runs the worker's loop on the test's own thread with its surroundings replaced through
 * WorkerOptions: a client that writes requests down, a receive function that plays a script, and a
 * context with fixed detection sources. A test fills the script with add(), calls run(), which
 * returns when the worker ends, and compares what was sent and logged. A time-out is just another
 * script entry, so no test waits for the idle period. The last test builds its options by hand,
 * for a worker that cannot get a client.
 */
#include "analytics/service/worker.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "analytics/event/context.hpp"
#include "analytics/fake_environment.hpp"
#include "logging/capture.hpp"
#include "platform/scripted_runner.hpp"

namespace {

namespace service = analytics::service;
using analytics::CaptureEvent;
using analytics::event::AnalyticsEvent;
using service::AnalyticsMessage;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the fake client was asked to send: "one NAME@ID" or "batch N1,N2".
class RecordingClient final : public analytics::CaptureClient {
 public:
  // Writes into the fixture's vectors because the worker owns the client, and the records must
  // still be there once it is gone.
  explicit RecordingClient(std::vector<std::string>& sent, std::vector<CaptureEvent>& events)
      : sent_(sent), events_(events) {}

  // Recorded before the outcome is decided, so sent_ counts failed requests too.
  core::Result<void> capture(const CaptureEvent& event) override {
    sent_.push_back("one " + event.event + "@" + event.distinct_id);
    events_.push_back(event);
    return outcome();
  }
  // Leaves one line in sent_ per batch, but adds the events to events_ one by one, so indexes
  // there run across single requests and batches.
  core::Result<void> capture_batch(std::span<const CaptureEvent> events) override {
    std::string names;
    for (const CaptureEvent& event : events) names += (names.empty() ? "" : ",") + event.event;
    sent_.push_back("batch " + names);
    events_.insert(events_.end(), events.begin(), events.end());
    return outcome();
  }

  // When set, each request fails with this text.
  std::optional<std::string> failure;
  // Called during a request, after it was recorded and before its result is returned.
  std::function<void()> on_send;

 private:
  core::Result<void> outcome() const {
    if (on_send) on_send();
    if (failure) return core::fail(*failure);
    return {};
  }
  std::vector<std::string>& sent_;
  std::vector<CaptureEvent>& events_;
};

// Runs the worker on a script of receives; each receive also notes which
// requests had gone out before it, so a test can tell when a flush happened.
class WorkerScript : public ::testing::Test {
 protected:
  void add(AnalyticsMessage message) { script_.emplace_back(std::move(message)); }
  void add_timeout() { script_.emplace_back(service::TimedOut{}); }
  // Names start again at e0 with each call.
  void add_tracks(int count, std::string_view user = "u-1") {
    for (int i = 0; i < count; ++i) {
      add(service::Track{AnalyticsEvent("e" + std::to_string(i)).prop("user_id", std::string(user))});
    }
  }

  // With the default stop token no stop can be requested, so the worker ends by the script alone.
  void run(std::optional<std::string> failure = std::nullopt, std::stop_token stop = {},
           std::function<void()> on_send = {}) {
    // The worker needs an inbox to own, but its messages come from the receive function below and
    // not from this channel.
    auto [outbox, inbox] = service::message_queue();
    service::WorkerOptions options;
    options.make_client = [&](analytics::HttpClientOptions client_options)
        -> core::Result<std::unique_ptr<analytics::CaptureClient>> {
      client_options_ = client_options;
      auto client = std::make_unique<RecordingClient>(sent_, events_);
      client->failure = failure;
      client->on_send = on_send;
      return client;
    };
    options.receive = [&](service::Inbox&, std::chrono::milliseconds wait) -> service::Received {
      waits_.push_back(wait);
      // Entry n holds the number of requests made before receive n, counted from 0. A step from 0
      // to 1 between two entries places the flush in the handling of the message between them.
      sent_before_receive_.push_back(sent_.size());
      // A script that runs out looks like a closed channel, so run() returns even without a
      // Shutdown.
      if (script_.empty()) return service::Closed{};
      service::Received next = std::move(script_.front());
      script_.pop_front();
      return next;
    };
    options.context = &cells_;
    service::analytics_worker(std::move(inbox), "vlk_key", std::move(options), std::move(stop));
  }

  // Declared before cells_, which keeps its address and must not outlive it.
  test_support::ScriptedRunner runner_ = test_support::ScriptedRunner::printing("com.apple.keylayout.US\n");
  // Fixed sources keep the events' context independent of the machine that runs the tests.
  analytics::event::ContextCells cells_{analytics::event::DetectionSources{
      .environment = analytics_test::environment_of({{"TERM_PROGRAM", "tmux"}, {"HOME", "/h"}}),
      .executable_path = [] { return std::optional<std::string>("/bin/velko-sampler"); },
      .runner = &runner_,
  }};
  std::deque<service::Received> script_;
  std::vector<std::string> sent_;
  std::vector<CaptureEvent> events_;
  std::vector<std::size_t> sent_before_receive_;
  std::vector<std::chrono::milliseconds> waits_;
  std::optional<analytics::HttpClientOptions> client_options_;
  logging::CaptureSink log_;
};

// Receives 0 to 48 hand over the events, 49 is the first time-out and 50 the second. One event
// fewer than a full batch, so only the time-out can send it.
TEST_F(WorkerScript, FortyNineEventsGoUpTogetherAtTheIdleTimeout) {
  add_tracks(49);
  add_timeout();
  add_timeout();
  run();
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_TRUE(sent_[0].starts_with("batch e0,e1,")) << sent_[0];
  EXPECT_EQ(events_.size(), 49u);
  // Nothing went before the time-out; the second time-out finds nothing.
  EXPECT_EQ(sent_before_receive_[49], 0u);
  EXPECT_EQ(sent_before_receive_[50], 1u);
  // Every receive waits the idle period afresh.
  EXPECT_THAT(std::set(waits_.begin(), waits_.end()), ElementsAre(std::chrono::milliseconds(5000)));
}

// Receive 49 brings the fiftieth event, so the count before it is 0 and before receive 50 it is 1:
// the batch went out while that event was handled, without waiting for a time-out.
TEST_F(WorkerScript, TheFiftiethEventSendsTheBatchBeforeTheNextReceive) {
  add_tracks(51);
  run();
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_before_receive_[49], 0u);
  EXPECT_EQ(sent_before_receive_[50], 1u);
  // The 51st goes when the channel closes.
  EXPECT_EQ(sent_[1], "batch e50");
}

// The event behind the Shutdown has to stay in the script, which shows that the worker stops
// reading there.
TEST_F(WorkerScript, ShutdownSendsWhatWaitsAndEndsTheWorker) {
  add_tracks(3);
  add(service::Shutdown{});
  add_tracks(1);
  run();
  EXPECT_THAT(sent_, ElementsAre("batch e0,e1,e2"));
  EXPECT_EQ(script_.size(), 1u) << "it read past the Shutdown";
  EXPECT_TRUE(log_.has(logging::Level::Debug, "Analytics: Shutdown signal received"));
  EXPECT_TRUE(log_.has(logging::Level::Debug, "Analytics: Worker thread exiting"));
}

TEST_F(WorkerScript, IdentityChangesAndExceptionsGoAtOnceAndBatchesWait) {
  add_tracks(1);
  add(service::Identify{"u-2", "b@example.com"});
  add(service::SetUserProperty{"u-2", {{"milestone", true}}});
  add(service::Alias{"anon-1", "u-2"});
  add(service::Track{AnalyticsEvent("no_user_id")});
  add(service::Exception{"XError", "boom", std::nullopt, {{"user_id", "u-1"}, {"component", "c"}}});
  run();
  // e0 was tracked first and goes out last: the immediate requests neither wait for the open batch
  // nor flush it. The exception keeps its own u-1 although u-2 is the identified user by then.
  EXPECT_THAT(sent_, ElementsAre("one $identify@u-2", "one $identify@u-2", "one $create_alias@u-2",
                                 "one $exception@u-1", "batch e0,no_user_id"));
  EXPECT_EQ(events_[0].properties.at("$set"), (nlohmann::json{{"email", "b@example.com"}}));
  EXPECT_EQ(events_[1].properties.at("$set"), (nlohmann::json{{"milestone", true}}));
  EXPECT_EQ(events_[2].properties.at("alias"), "anon-1");
  // An event without "user_id" is the identified user's.
  EXPECT_EQ(events_[5].distinct_id, "u-2");
  EXPECT_TRUE(log_.has(logging::Level::Debug, "Analytics: Identified user b@example.com"));
  EXPECT_TRUE(log_.has(logging::Level::Debug, "Analytics: Creating alias anon-1 -> u-2"));
}

// No Identify comes first, so there is no user to fall back on. The batch is still empty when the
// channel closes, and an empty batch makes no request.
TEST_F(WorkerScript, MessagesWithoutAnyUserAreSkipped) {
  add(service::Track{AnalyticsEvent("nobody")});
  add(service::Exception{"XError", "boom", std::nullopt, {}});
  // A "user_id" that is not a string does not count.
  add(service::Track{AnalyticsEvent("numbered").prop("user_id", std::uint64_t{7})});
  run();
  EXPECT_THAT(sent_, IsEmpty());
  EXPECT_TRUE(log_.has(logging::Level::Debug, "Analytics: Skipping event (no user identified)"));
  EXPECT_TRUE(log_.has(logging::Level::Debug, "Analytics: Skipping exception (no user identified)"));
}

TEST_F(WorkerScript, EachFailedUploadIsOneErrorRecordAndTheWorkerGoesOn) {
  add(service::Identify{"u-1", "a@example.com"});
  add(service::SetUserProperty{"u-1", {{"k", 1}}});
  add(service::Alias{"anon", "u-1"});
  add(service::Exception{"XError", "boom", std::nullopt, {}});
  add_tracks(2);
  add(service::Shutdown{});
  // Each request fails, and the five in sent_ show that none is repeated. The two tracked events
  // share one batch and so one record.
  run("HTTP 503 Service Unavailable");
  const std::vector<std::string> expected = {
      "Analytics: Failed to identify user: HTTP 503 Service Unavailable",
      "Analytics: Failed to set user properties: HTTP 503 Service Unavailable",
      "Analytics: Failed to create alias: HTTP 503 Service Unavailable",
      "Analytics: Failed to capture exception: HTTP 503 Service Unavailable",
      "Analytics: Failed to send batch: HTTP 503 Service Unavailable",
  };
  std::vector<std::string> errors;
  for (const logging::Record& record : log_.at_or_above(logging::Level::Error)) errors.push_back(record.message);
  EXPECT_EQ(errors, expected);
  // The identify failed, yet the user is the identified one from then on.
  EXPECT_EQ(sent_.size(), 5u);
  // Entry 3 is the exception, which was posted without a user_id.
  EXPECT_EQ(events_[3].distinct_id, "u-1");
}

// The owner's stop aborts the upload under way: the worker returns at once
// and logs nothing more, as the process is ending.
TEST_F(WorkerScript, AStopDuringAnUploadEndsTheWorkerWithoutAnotherRecord) {
  std::stop_source stop;
  add(service::Identify{"u-1", "a@example.com"});
  add(service::Identify{"u-2", "b@example.com"});
  // The stop is requested inside the first request, before its failure is returned. The worker
  // must therefore check for a stop before logging the error and before the next receive, or u-2
  // would be sent as well.
  run("Transfer aborted", stop.get_token(), [&] { stop.request_stop(); });
  EXPECT_THAT(sent_, ElementsAre("one $identify@u-1"));
  EXPECT_TRUE(log_.at_or_above(logging::Level::Error).empty());
  EXPECT_FALSE(log_.has(logging::Level::Debug, "Analytics: Worker thread exiting"));
}

TEST_F(WorkerScript, TheClientGetsTheKeyTheTimeOutAndTheAnalyticsAddress) {
  // An empty script is enough, since the client is made before the first receive. The 30 s are the
  // worker's default, as run() sets no time-out.
  run();
  ASSERT_TRUE(client_options_);
  EXPECT_EQ(client_options_->project_key, "vlk_key");
  EXPECT_EQ(client_options_->request_timeout, std::chrono::seconds(30));
  EXPECT_FALSE(client_options_->base_url.empty());
}

TEST(AnalyticsWorker, AClientThatCannotBeMadeEndsTheWorkerWithOneRecord) {
  logging::CaptureSink log;
  auto [outbox, inbox] = service::message_queue();
  service::WorkerOptions options;
  options.make_client = [](analytics::HttpClientOptions) -> core::Result<std::unique_ptr<analytics::CaptureClient>> {
    return core::fail("URL not allowed: http://example.com/i/v0/e/");
  };
  // Stays false only if the worker gives up before its first receive.
  bool received = false;
  options.receive = [&](service::Inbox&, std::chrono::milliseconds) -> service::Received {
    received = true;
    return service::Closed{};
  };
  service::analytics_worker(std::move(inbox), "k", std::move(options), {});
  EXPECT_FALSE(received);
  const auto errors = log.at_or_above(logging::Level::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].message.starts_with("Analytics: Failed to create")) << errors[0].message;
  // Later posts find the worker gone.
  EXPECT_EQ(outbox.post(service::Shutdown{}), service::Posted::Closed);
}

}  // namespace
