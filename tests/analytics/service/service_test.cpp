/*
 * Drives the process-wide analytics service through its namespace functions and checks the
 * messages it puts on the worker's channel. The fixture resets the shared state around each test,
 * and its init() passes a launcher that keeps the receiving end, so a test calls init(), reports
 * something and drains the channel with take(). Events tracked before identify() wait in a pending
 * queue, visible through pending_count(), and follow the identify message into the channel. The
 * last two tests work without the fixture: one lets a real thread read the channel, the other goes
 * through the shared recorder.
 */
#include "analytics/service/service.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>  // setenv, unsetenv

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "analytics/anonymous_id/anonymous_id.hpp"
#include "analytics/project_key.hpp"
#include "logging/capture.hpp"
#include "support/analytics_recorder.hpp"
#include "support/temp_home.hpp"

namespace {

namespace service = analytics::service;
using analytics::event::AnalyticsEvent;
using service::AnalyticsMessage;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test_support::describe;

// The service's state outlives a single test, so it is reset on both sides. The members are built
// before SetUp() and destroyed after TearDown(), which means both resets run while the temporary
// home and the log capture are in place.
class AnalyticsService : public ::testing::Test {
 protected:
  void SetUp() override { service::testing::reset(); }
  void TearDown() override { service::testing::reset(); }

  // init() with a launcher that keeps the worker's end of the channel here.
  void init(bool enabled) {
    // The launcher succeeds but returns an empty jthread, so the service counts as started while
    // no thread competes for the messages. The Worker is destroyed when this function returns, and
    // reports still reach receiver_ afterwards. With enabled false the launcher is not called and
    // both optionals stay empty.
    const service::Worker none = service::init(enabled, [this](service::Inbox receiver, std::string key) {
      receiver_.emplace(std::move(receiver));
      launched_key_ = std::move(key);
      return core::Result<std::jthread>{};
    });
    EXPECT_FALSE(none.running());
  }

  // Drains without blocking: it stops at the first empty try_recv(), so a second call returns just
  // what was sent since the first.
  std::vector<AnalyticsMessage> take() {
    std::vector<AnalyticsMessage> messages;
    // There is no channel before init(true), and a test may still ask for messages then.
    if (!receiver_) return messages;
    while (auto message = receiver_->try_recv()) messages.push_back(std::move(*message));
    return messages;
  }

  // Consumes the messages as take() does. A test that needs both the text and the fields calls
  // take() once and describes the messages itself.
  std::vector<std::string> take_described() {
    std::vector<std::string> lines;
    for (const AnalyticsMessage& message : take()) lines.push_back(describe(message));
    return lines;
  }

  // Reads the file again on each call, so a renewed id shows up at once. A file that cannot be
  // read gives "", which the length checks in the tests catch.
  std::string anonymous_id() const {
    return test_support::read_file(*analytics::anonymous_id::config_path()).value_or("");
  }

  test_support::TempHome home_;
  logging::CaptureSink log_;
  // Holding the receiver keeps the channel open from this side and lets a test ask whether the
  // service has dropped its sender.
  std::optional<service::Inbox> receiver_;
  std::optional<std::string> launched_key_;
};

// Works for Track and Exception only; for another message std::get throws, as at() does for a
// missing key. The result refers into the message, so callers keep the vector in a local variable.
const nlohmann::json& property(const AnalyticsMessage& message, const std::string& key) {
  if (const auto* track = std::get_if<service::Track>(&message)) return track->event.properties().at(key);
  return std::get<service::Exception>(message).properties.at(key);
}

// "first" arrives with a user_id of its own, which the service must replace with the signed-in
// user's.
TEST_F(AnalyticsService, EventsTrackedBeforeSignInFollowTheIdentifyInOrder) {
  init(true);
  service::track(AnalyticsEvent("first").prop("user_id", "caller's own"));
  service::track(AnalyticsEvent("second"));
  EXPECT_THAT(take(), IsEmpty());
  EXPECT_EQ(service::testing::pending_count(), 2u);
  EXPECT_TRUE(log_.has(logging::Level::Debug, "Analytics: Queued event (user not yet identified)"));

  // Posts the Identify first, then the two pending events in the order they were tracked. "third"
  // finds a known user and goes straight to the channel behind them.
  service::identify("u-1", "a@example.com");
  service::track(AnalyticsEvent("third"));

  const std::vector<AnalyticsMessage> messages = take();
  std::vector<std::string> lines;
  for (const AnalyticsMessage& message : messages) lines.push_back(describe(message));
  EXPECT_THAT(lines, ElementsAre("Identify u-1 a@example.com", "Track first", "Track second", "Track third"));
  // Starts at 1 because message 0 is the Identify, which property() cannot read.
  for (std::size_t i = 1; i < messages.size(); ++i) EXPECT_EQ(property(messages[i], "user_id"), "u-1");
  EXPECT_EQ(service::testing::pending_count(), 0u);
  EXPECT_TRUE(log_.has(logging::Level::Debug, "Analytics: Flushing 2 queued events after identification"));
}

// The anonymous path ignores both the signed-in user and a user_id set by the caller: "app_quit"
// is sent after the identify and with "x", and still carries the id from the file. Message 1 is
// the Identify, hence the indexes 0 and 2.
TEST_F(AnalyticsService, AnonymousEventsGoUnderTheInstallationsId) {
  init(true);
  service::track_anonymous(AnalyticsEvent("app_started"));
  service::identify("u-1", "a@example.com");
  service::track_anonymous(AnalyticsEvent("app_quit").prop("user_id", "x"));
  const std::vector<AnalyticsMessage> messages = take();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(property(messages[0], "user_id"), anonymous_id());
  EXPECT_EQ(property(messages[2], "user_id"), anonymous_id());
  EXPECT_EQ(anonymous_id().size(), 36u);
}

// Of the four early calls only track() has a queue to wait in; the other three leave nothing
// behind. The same error is reported again after init(), so a single Exception in the result
// proves that the first one was lost. It precedes the Identify because errors do not wait for a
// sign-in.
TEST_F(AnalyticsService, BeforeInitOnlyTrackKeepsItsEvent) {
  service::track_anonymous(AnalyticsEvent("dropped"));
  service::capture_operation_error("boom", "AudioStreamError", "output_stream", "player");
  service::create_alias("u-1");
  service::track(AnalyticsEvent("kept"));
  EXPECT_EQ(service::testing::pending_count(), 1u);

  init(true);
  service::capture_operation_error("boom", "AudioStreamError", "output_stream", "player");
  service::identify("u-1", "a@example.com");
  EXPECT_THAT(take_described(), ElementsAre("Exception AudioStreamError: boom", "Identify u-1 a@example.com",
                                            "Track kept"));
}

TEST_F(AnalyticsService, WithAnalyticsOffNothingIsSentOrKept) {
  init(false);
  EXPECT_FALSE(receiver_.has_value()) << "no worker starts";
  EXPECT_TRUE(log_.has(logging::Level::Debug, "Analytics: Disabled by user settings"));
  EXPECT_EQ(anonymous_id().size(), 36u) << "the identity exists with analytics off too";

  // Before init() this call would have kept the event. Once analytics is known to be off no
  // identify can release it, so it is not queued.
  service::track(AnalyticsEvent("e"));
  EXPECT_EQ(service::testing::pending_count(), 0u);
  service::identify("u-1", "a@example.com");
  service::track_anonymous(AnalyticsEvent("e"));
  service::set_user_property("k", true);
  service::capture_error(core::Error("x"), "XError");
  // Covers the calls above as a group: none of them may fall back to the queue.
  EXPECT_FALSE(log_.has_containing(logging::Level::Debug, "Queued event"));
}

// A launcher failure has to leave the same state as analytics switched off. Otherwise track()
// would go on filling a queue that no worker will ever read.
TEST_F(AnalyticsService, AFailingLauncherLeavesAnalyticsOff) {
  const service::Worker none = service::init(true, [](service::Inbox, std::string) -> core::Result<std::jthread> {
    // The launcher owns the receiver it was given, so the channel loses its reading end when it
    // returns this error.
    return core::fail(core::Error::from_errno("no thread", EAGAIN));
  });
  EXPECT_FALSE(none.running());
  EXPECT_TRUE(log_.has_containing(logging::Level::Error, "Analytics: Failed to spawn worker thread: no thread"));
  EXPECT_FALSE(log_.has(logging::Level::Debug, "Analytics: Service initialized"));
  service::track(AnalyticsEvent("e"));
  EXPECT_EQ(service::testing::pending_count(), 0u);
}

// A property set before sign-in is dropped, not queued like an event. The two calls use different
// values, true and 3, so the check on the value shows that the second one arrived and not a late
// copy of the first.
TEST_F(AnalyticsService, UserPropertiesNeedASignedInUser) {
  init(true);
  service::set_user_property("first_bounce", true);
  EXPECT_THAT(take(), IsEmpty());
  service::identify("u-1", "a@example.com");
  service::set_user_property("first_bounce", 3u);
  const std::vector<AnalyticsMessage> messages = take();
  ASSERT_EQ(messages.size(), 2u);
  const auto& set = std::get<service::SetUserProperty>(messages[1]);
  EXPECT_EQ(set.user_id, "u-1");
  ASSERT_EQ(set.properties.size(), 1u);
  EXPECT_EQ(set.properties.at("first_bounce"), nlohmann::json(3u));
}

// Needs init() but no identify(): the user comes from the argument and the other side of the link
// from the installation's id.
TEST_F(AnalyticsService, AliasLinksTheAnonymousIdToTheUser) {
  init(true);
  service::create_alias("u-1");
  const std::vector<AnalyticsMessage> messages = take();
  ASSERT_EQ(messages.size(), 1u);
  const auto& alias = std::get<service::Alias>(messages[0]);
  EXPECT_EQ(alias.anonymous_id, anonymous_id());
  EXPECT_EQ(alias.user_id, "u-1");
}

// An error to report and the chain expected for it, outermost message first.
struct ChainCase {
  std::string_view name;
  core::Error error;
  // Empty for an error with a single message: "error_chain" must then be absent, not a list of
  // one.
  std::optional<std::vector<std::string>> chain;
};

// Nobody is signed in here, so the reports go out under the anonymous id. Each round drains the
// channel, which lets the next one expect exactly one message.
TEST_F(AnalyticsService, CaptureErrorSendsTheOutermostMessageAndTheWholeChain) {
  init(true);
  // context() wraps from the outside: "inner", then "middle", then "Failed to save" reads back in
  // reverse. For the OS cause the system's own text is a link of its own at the inner end; it is
  // computed here because its wording differs between platforms.
  const std::vector<ChainCase> cases = {
      {"one message", core::Error("Failed to save"), std::nullopt},
      {"three messages", core::Error("inner").context("middle").context("Failed to save"),
       std::vector<std::string>{"Failed to save", "middle", "inner"}},
      {"OS cause", core::Error::from_errno("Failed to open state.json", ENOENT).context("Failed to save"),
       std::vector<std::string>{"Failed to save", "Failed to open state.json", core::os_error_text(
                                    std::error_code(ENOENT, std::generic_category()))}},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    service::capture_error(c.error, "SettingsSaveError", "settings");
    const std::vector<AnalyticsMessage> messages = take();
    ASSERT_EQ(messages.size(), 1u);
    const auto& exception = std::get<service::Exception>(messages[0]);
    EXPECT_EQ(exception.exception_type, "SettingsSaveError");
    EXPECT_EQ(exception.message, "Failed to save");
    EXPECT_EQ(exception.backtrace, std::nullopt);
    EXPECT_EQ(exception.properties.at("component"), "settings");
    EXPECT_EQ(exception.properties.at("user_id"), anonymous_id());
    if (c.chain) {
      EXPECT_EQ(exception.properties.at("error_chain"), nlohmann::json(*c.chain));
    } else {
      EXPECT_FALSE(exception.properties.contains("error_chain"));
    }
  }
}

// Passes an Error with two messages and then a plain string. From the Error only the outermost
// message is used; "inner" appears nowhere in the report.
TEST_F(AnalyticsService, OperationErrorsCarryTheOperationAndNoChain) {
  init(true);
  service::identify("u-1", "a@example.com");
  (void)take();
  service::capture_operation_error(core::Error("inner").context("Demucs install failed"), "DemucsDownloadError",
                                   "download_and_install", "stems");
  // Without a component argument the key is left out altogether, not sent empty.
  service::capture_operation_error("stream stopped", "AudioStreamError", "output_stream");
  const std::vector<AnalyticsMessage> messages = take();
  ASSERT_EQ(messages.size(), 2u);
  const auto& first = std::get<service::Exception>(messages[0]);
  EXPECT_EQ(first.message, "Demucs install failed");
  // Compares the whole map, so an "error_chain" or any other extra key would fail the test.
  EXPECT_EQ(first.properties, (service::Properties{{"operation", "download_and_install"},
                                                   {"component", "stems"},
                                                   {"user_id", "u-1"}}));
  const auto& second = std::get<service::Exception>(messages[1]);
  EXPECT_EQ(second.properties, (service::Properties{{"operation", "output_stream"}, {"user_id", "u-1"}}));
}

// The call before init() leaves no message even after the service starts. A missing type becomes
// "Error", while the backtrace and the caller's properties pass through unchanged.
TEST_F(AnalyticsService, CaptureExceptionDefaultsItsTypeAndNeedsAnId) {
  service::capture_exception("lost", std::nullopt, std::nullopt, {});
  init(true);
  service::capture_exception("kept", std::nullopt, "fn: \"x\"", {{"k", 1u}});
  const std::vector<AnalyticsMessage> messages = take();
  ASSERT_EQ(messages.size(), 1u);
  const auto& exception = std::get<service::Exception>(messages[0]);
  EXPECT_EQ(exception.exception_type, "Error");
  EXPECT_EQ(exception.message, "kept");
  EXPECT_EQ(exception.backtrace, "fn: \"x\"");
  EXPECT_EQ(exception.properties.at("k"), nlohmann::json(1u));
}

TEST_F(AnalyticsService, DisableStopsEverythingAndTwiceOnlyLogs) {
  init(true);
  service::identify("u-1", "a@example.com");
  (void)take();

  // The Shutdown is posted before the sender is dropped, so it can still be read from the closed
  // channel. The second call finds no sender and posts nothing, but logs the same record, hence
  // the count of 2 below.
  service::disable();
  EXPECT_THAT(take_described(), ElementsAre("Shutdown"));
  service::disable();
  EXPECT_THAT(take(), IsEmpty());
  int disabled_records = 0;
  for (const logging::Record& record : log_.records()) {
    if (record.message == "Analytics: Disabled at runtime") ++disabled_records;
  }
  EXPECT_EQ(disabled_records, 2);

  service::track(AnalyticsEvent("after"));
  service::track_anonymous(AnalyticsEvent("after"));
  // A forgotten user alone would send track() to the queue, as it does after quit(). Zero here
  // shows that disable() closed the queue as well.
  EXPECT_EQ(service::testing::pending_count(), 0u) << "the user was forgotten and nothing is kept";
  EXPECT_TRUE(receiver_->is_disconnected()) << "the sender was dropped";
}

TEST_F(AnalyticsService, QuitShutsTheWorkerDownAndWaits) {
  init(true);
  service::identify("u-1", "a@example.com");
  (void)take();
  std::vector<std::chrono::milliseconds> slept;
  // quit() takes its sleep as a parameter, so the test records the single 500 ms pause instead of
  // waiting for it.
  service::quit([&](std::chrono::milliseconds duration) { slept.push_back(duration); });
  EXPECT_THAT(take_described(), ElementsAre("Shutdown"));
  EXPECT_THAT(slept, ElementsAre(std::chrono::milliseconds(500)));
  service::track(AnalyticsEvent("late"));
  // Unlike after disable(), analytics is still on: with no user known, the late event goes to the
  // pending queue and not to the channel.
  EXPECT_EQ(service::testing::pending_count(), 1u) << "the user is forgotten at quit";
  EXPECT_FALSE(receiver_->is_disconnected()) << "quit keeps the sender";
}

TEST_F(AnalyticsService, PendingEventsAreCappedDroppingTheOldest) {
  init(true);
  // The bound is inclusive, which makes two events more than the cap. With a cap of 3, i would run
  // from 0 to 4: events 0 and 1 are dropped, and 2, 3 and 4 stay.
  for (std::size_t i = 0; i <= service::kMaxPendingEvents + 1; ++i) {
    service::track(AnalyticsEvent("e").prop("n", i));
  }
  EXPECT_EQ(service::testing::pending_count(), service::kMaxPendingEvents);
  int drop_records = 0;
  for (const logging::Record& record : log_.records()) {
    if (record.message.starts_with("Analytics: Dropping the oldest queued events")) ++drop_records;
  }
  // Two events were dropped but one record was written, so a long signed-out spell does not flood
  // the log.
  EXPECT_EQ(drop_records, 1);

  service::identify("u-1", "a@example.com");
  const std::vector<AnalyticsMessage> messages = take();
  // The Identify plus a full queue. The oldest survivor is n = 2 and the newest is the last one
  // tracked, so the drops came from the front.
  ASSERT_EQ(messages.size(), service::kMaxPendingEvents + 1);
  EXPECT_EQ(property(messages[1], "n"), nlohmann::json(2u));
  EXPECT_EQ(property(messages.back(), "n"), nlohmann::json(service::kMaxPendingEvents + 1));
}

// Plays the race on one thread. track() has already found no user when the hook signs one in, and
// that identify() flushes a queue which does not hold the event yet. If track() then simply queued
// it, the event would stay there with no later identify to release it.
TEST_F(AnalyticsService, AnIdentifyBetweenTheUserCheckAndTheQueueLosesNoEvent) {
  init(true);
  service::testing::set_before_queue_hook([] {
    // Clears itself first, so the sign-in happens once.
    service::testing::set_before_queue_hook({});
    service::identify("u-1", "a@example.com");
  });
  service::track(AnalyticsEvent("raced"));

  const std::vector<AnalyticsMessage> messages = take();
  std::vector<std::string> lines;
  for (const AnalyticsMessage& message : messages) lines.push_back(describe(message));
  EXPECT_THAT(lines, ElementsAre("Identify u-1 a@example.com", "Track raced"));
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(property(messages[1], "user_id"), "u-1");
  EXPECT_EQ(service::testing::pending_count(), 0u);
}

// Ids run from 0 to 799 without overlap: thread 2's event 5 is 2 * 200 + 5 = 405. Thread 0 signs
// in after its own event 100, so up to 101 + 600 = 701 events may be pending at that moment. The
// channel is not read until the end and has to hold all 800 events and the Identify.
TEST_F(AnalyticsService, EveryEventArrivesOnceWhenThreadsTrackDuringASignIn) {
  init(true);
  constexpr int kThreads = 4;
  constexpr int kEventsPerThread = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < kEventsPerThread; ++i) {
        service::track(AnalyticsEvent("e").prop("id", static_cast<unsigned>(t * kEventsPerThread + i)));
        if (t == 0 && i == kEventsPerThread / 2) service::identify("u-1", "a@example.com");
      }
    });
  }
  // Joined before draining, so take() cannot stop early on a channel that is empty only for a
  // moment.
  for (std::thread& thread : threads) thread.join();

  // A multiset keeps duplicates. The size check finds lost events, and the comparison with a plain
  // set finds repeated ones; one lost and one doubled would pass the first check alone.
  std::multiset<unsigned> ids;
  int identifies = 0;
  for (const AnalyticsMessage& message : take()) {
    if (std::holds_alternative<service::Identify>(message)) {
      ++identifies;
      continue;
    }
    const auto& track = std::get<service::Track>(message);
    EXPECT_EQ(track.event.properties().at("user_id"), "u-1");
    ids.insert(track.event.properties().at("id").get<unsigned>());
  }
  EXPECT_EQ(identifies, 1);
  EXPECT_EQ(ids.size(), static_cast<std::size_t>(kThreads * kEventsPerThread));
  EXPECT_EQ(std::set<unsigned>(ids.begin(), ids.end()).size(), ids.size()) << "an event was sent twice";
  EXPECT_EQ(service::testing::pending_count(), 0u);
}

// The service must change the id it holds in memory along with the file: the event is tracked
// without another init() and has to carry the new id.
TEST_F(AnalyticsService, RenewingTheAnonymousIdReplacesTheFileAndTheId) {
  init(true);
  const std::string old_id = anonymous_id();
  service::renew_anonymous_id();
  const std::string new_id = anonymous_id();
  EXPECT_NE(new_id, old_id);
  EXPECT_EQ(new_id.size(), 36u);
  service::track_anonymous(AnalyticsEvent("signed_out"));
  const std::vector<AnalyticsMessage> messages = take();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(property(messages[0], "user_id"), new_id);
}

// Construct it before init(), which hands the key to the launcher. The destructor unsets the
// variable and does not restore an earlier value.
class ProjectKeyVariable {
 public:
  explicit ProjectKeyVariable(const char* value) { ::setenv("VELKO_ANALYTICS_PROJECT_KEY", value, 1); }
  ~ProjectKeyVariable() { ::unsetenv("VELKO_ANALYTICS_PROJECT_KEY"); }
};

TEST_F(AnalyticsService, TheProjectKeyReachesTheWorkerButNoLogRecord) {
  constexpr const char* kKey = "vlk_SecretTestKeyThatMustNeverBeLogged000000000";
  ProjectKeyVariable variable(kKey);
  init(true);
  service::track(AnalyticsEvent("e"));
  service::identify("u-1", "a@example.com");
  service::capture_error(core::Error("x"), "XError");
  // The empty sleep skips the pause, so the records of quitting are covered without slowing the
  // test.
  service::quit([](std::chrono::milliseconds) {});
  EXPECT_EQ(launched_key_, kKey);
  // Without a single record the loop below would pass without checking anything.
  EXPECT_FALSE(log_.records().empty());
  for (const logging::Record& record : log_.records()) {
    EXPECT_EQ(record.message.find(kKey), std::string::npos) << record.message;
  }
}

// The shell that runs the tests may have the variable set, and it would win over the built-in key.
TEST_F(AnalyticsService, TheBuiltInKeyGoesToTheWorkerWithoutTheVariable) {
  ::unsetenv("VELKO_ANALYTICS_PROJECT_KEY");
  init(true);
  EXPECT_EQ(launched_key_, analytics::kBuiltInProjectKey);
}

// A worker that is still waiting when its owner goes (no Shutdown came, as
// on the error path) is stopped and joined by the owner; reports made
// afterwards are dropped instead of reaching a worker that is gone.
TEST(AnalyticsServiceWorker, TheOwnerStopsAndJoinsAWaitingWorker) {
  // There is no fixture here, so the test resets the service itself, before the start and at the
  // end.
  service::testing::reset();
  test_support::TempHome home;
  auto ended = std::make_shared<std::atomic<bool>>(false);
  auto taken = std::make_shared<std::atomic<int>>(0);
  {
    const service::Worker worker =
        service::init(true, [ended, taken](service::Inbox receiver, std::string) {
          // The thread takes no stop token, so its loop ends only when recv() returns empty. The
          // owner therefore has to end the receiving before it joins, or the join would wait
          // forever.
          return core::Result<std::jthread>(std::jthread([ended, taken, receiver = std::move(receiver)]() mutable {
            while (receiver.recv()) ++*taken;
            ended->store(true);
          }));
        });
    ASSERT_TRUE(worker.running());
    service::track_anonymous(AnalyticsEvent("before_the_end"));
  }
  // Can be read without waiting, because the Worker's destructor at the end of the block joined
  // the thread. The event posted just before was still taken, hence the count of 1.
  EXPECT_TRUE(ended->load());
  EXPECT_EQ(taken->load(), 1);
  service::track_anonymous(AnalyticsEvent("after_the_end"));
  EXPECT_EQ(taken->load(), 1);
  service::testing::reset();
}

// The recorder takes the place of init(): reports reach it as soon as it exists, under a fixed
// anonymous id. Nobody signs in, so the third event stays queued and two messages are expected.
TEST(AnalyticsServiceRecorder, RecordsWhatOtherModulesSend) {
  test_support::AnalyticsRecorder recorder;
  service::track_anonymous(AnalyticsEvent("factory_reset_started"));
  service::capture_error(core::Error("disk full"), "FactoryResetError", "settings");
  service::track(AnalyticsEvent("queued_until_sign_in"));
  const std::vector<AnalyticsMessage> messages = recorder.take();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(describe(messages[0]), "Track factory_reset_started");
  EXPECT_EQ(describe(messages[1]), "Exception FactoryResetError: disk full");
  EXPECT_EQ(std::get<service::Track>(messages[0]).event.properties().at("user_id"),
            test_support::AnalyticsRecorder::kAnonymousId);
}

}  // namespace
