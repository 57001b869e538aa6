/*
 * Runs flag fetches against a local HTTP server and checks what ends up in the cache, the request
 * and the log. A fetch takes a number from begin_fetch, posts the key and user, and stores its
 * reply only if no later fetch or sign-out has happened since. Failed or unreadable replies leave
 * the earlier flags alone. The FlagUser tests go through set_user and clear_user and choose
 * whether jobs run on the calling thread, on a real thread or not at all.
 */
#include "feature_flags/fetch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <thread>
#include <mutex>
#include <string>
#include <vector>

#include "feature_flags/cache.hpp"
#include "feature_flags/reply.hpp"
#include "feature_flags/user.hpp"
#include "logging/capture.hpp"
#include "support/alloc_counter.hpp"
#include "support/fake_http.hpp"
#include "support/job_starters.hpp"

namespace {

using namespace std::chrono_literals;
using feature_flags::FlagMap;
using test_support::FakeHttpServer;
using test_support::HttpAnswer;
using test_support::HttpRequest;

// The request test expects this key and address in the body, and the log test searches the records
// for them.
constexpr std::string_view kKey = "vlk_TestProjectKey0123456789abcdefghijklmnopqrs";
constexpr std::string_view kEmail = "ada@example.com";

// A flag server whose answer the test sets.
class FlagServer {
 public:
  FlagServer()
      : server_([this](const HttpRequest&) {
          std::unique_lock lock(mutex_);
          // The answer is read only after the wait, so a held request gets whatever is set by the
          // time of the release.
          released_.wait(lock, [&] { return !held_; });
          return answer_;
        }) {}
  // Wakes a handler that is still held; otherwise it would wait on members that are about to go.
  ~FlagServer() { release(); }
  // Answers wait until release().
  void hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
  }
  void release() {
    {
      // Cleared under the mutex so that a handler between its check and its wait cannot miss the
      // wake-up.
      std::lock_guard lock(mutex_);
      held_ = false;
    }
    released_.notify_all();
  }
  void answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    answer_ = HttpAnswer{.status = status, .body = std::move(body), .content_type = "application/json"};
  }
  // The limit bounds how long a fetch may take; the failure test shortens it so that a silent
  // server does not slow the run.
  feature_flags::FetchOptions options(std::chrono::milliseconds limit = 2s) const {
    return {.base_url = server_.base_url(), .time_limit = limit};
  }
  FakeHttpServer& server() { return server_; }

 private:
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;  // guarded by mutex_
  HttpAnswer answer_{.status = 200, .body = "{}"};
  // Declared last, so the mutex, the condition and the answer exist before a request can arrive
  // and are destroyed after the server.
  FakeHttpServer server_;
};

struct Answers {
  bool perform = false;
  bool midi = false;
  bool splice = false;
  friend bool operator==(const Answers&, const Answers&) = default;
};

// Reads the flags through is_enabled, so the tests compare what callers would see and not the
// stored map.
Answers answers() {
  return {feature_flags::is_enabled("perform-fx"), feature_flags::is_enabled("midi"),
          feature_flags::is_enabled("splice-browse")};
}

// Takes a fresh number for each call, which makes it the newest fetch and allows it to store. The
// reply has been handled by the time it returns.
void fetch(const feature_flags::FetchOptions& options) {
  feature_flags::fetch_flags_blocking(std::string(kKey), std::string(kEmail), feature_flags::begin_fetch(), options);
}

TEST(feature_flags_fetch, RepliesTurnFlagsOnAndOff) {
  FlagServer flags;
  // Before each reply PERFORM and MIDI are on, as an earlier fetch left them.
  const Answers before{true, true, false};
  struct Case {
    std::string_view name;
    std::string_view reply;
    Answers after;
  };
  // A readable reply replaces the whole map, so a flag it does not mention goes off: the first
  // case leaves only midi on. Non-empty "flags" win over "featureFlags", and inside a detail the
  // variant, when there is one, outweighs enabled. That is why splice-browse with enabled false
  // and variant "test" is on.
  const std::vector<Case> cases = {
      {"details win over plain values", R"({"flags":{"midi":{"enabled":true}},"featureFlags":{"midi":false}})",
       {false, true, false}},
      {"plain values when there are no details",
       R"({"flags":{},"featureFlags":{"perform-fx":true,"midi":"control","splice-browse":false}})",
       {true, true, false}},
      {"a variant false or empty is off, also when enabled",
       R"({"flags":{"perform-fx":{"enabled":true,"variant":"false"},"midi":{"enabled":true,"variant":""},
           "splice-browse":{"enabled":false,"variant":"test"}}})",
       {false, false, true}},
      {"a null variant leaves the enabled flag",
       R"({"flags":{"perform-fx":{"enabled":true,"variant":null},"midi":{"variant":null}}})", {true, false, false}},
      {"plain values of other types are skipped; False is a variant name",
       R"({"featureFlags":{"perform-fx":1,"midi":null,"splice-browse":"False","x":[true],"y":{"a":true}}})",
       {false, false, true}},
      {"no usable entry turns everything off", R"({"featureFlags":{"midi":[]},"other":1})", {false, false, false}},
      {"the service's errors still store",
       R"({"flags":{"splice-browse":{"enabled":true}},"errorsWhileComputingFlags":true})", {false, false, true}},
      {"names match exactly", R"({"flags":{"MIDI":{"enabled":true},"perform-fx ":{"enabled":true}}})",
       {false, false, false}},
      // Unreadable replies keep what was there.
      {"flags null", R"({"flags":null,"featureFlags":{"midi":false}})", before},
      {"a member twice", R"({"flags":{},"flags":{}})", before},
      {"a detail of the wrong type", R"({"flags":{"midi":{"enabled":"yes"}}})", before},
      {"errors flag of the wrong type", R"({"errorsWhileComputingFlags":1})", before},
      {"not JSON", "<html>", before},
      {"not an object", "true", before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Installed anew for each case, so an unreadable reply is recognised by both flags still being
    // on.
    const feature_flags::ScopedFlags earlier(FlagMap{{"perform-fx", true}, {"midi", true}});
    flags.answer(200, std::string(c.reply));
    fetch(flags.options());
    EXPECT_EQ(answers(), c.after);
  }
}

TEST(feature_flags_fetch, TheRequestCarriesTheKeyAndTheUserAndNoOtherHeaderOfOurs) {
  FlagServer flags;
  // Puts the earlier cache back at the end, so the flags fetched here do not reach other tests.
  const feature_flags::ScopedFlags scope(std::nullopt);
  fetch(flags.options());
  const auto requests = flags.server().requests();
  ASSERT_EQ(requests.size(), 1u);
  const HttpRequest& request = requests[0].request;
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/flags");
  EXPECT_EQ(request.query, "v=2");
  EXPECT_EQ(request.body, R"({"api_key":"vlk_TestProjectKey0123456789abcdefghijklmnopqrs","distinct_id":"ada@example.com"})");
  std::vector<std::string> names;
  for (const auto& [name, value] : request.headers) {
    if (name == "Content-Type") {
      EXPECT_EQ(value, "application/json");
    }
    // Names of all the headers are collected, so an extra one fails the comparison below. They are
    // sorted because their order does not matter.
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  // Host and Content-Length are HTTP's own.
  EXPECT_EQ(names, (std::vector<std::string>{"Content-Length", "Content-Type", "Host"}));
  // A quote and a line break inside the values must come out escaped, or the body would not be
  // valid JSON.
  EXPECT_EQ(feature_flags::request_body("k\"", "a\n"), R"({"api_key":"k\"","distinct_id":"a\n"})");
}

TEST(feature_flags_fetch, FailuresKeepThePreviousFlagsAndSayWhy) {
  FlagServer flags;
  struct Case {
    std::string_view name;
    std::function<void()> arrange;
    std::string_view logged;
  };
  const std::vector<Case> cases = {
      {"server error", [&] { flags.answer(500, "oops"); }, "Feature flags: API returned status 500 Internal Server Error"},
      {"unreadable", [&] { flags.answer(200, "{"); }, "Feature flags: Failed to parse response: "},
      {"cut", [&] {
         // A complete object followed by 4,000 blanks. The log must blame the request and not the
         // parsing, so a reply that was cut short may not be treated as a whole one.
         flags.answer(200, std::string(R"({"flags":{}})") + std::string(4000, ' '));
         flags.server().set_fault("/flags", test_support::HttpFault::Cut);
       },
       "Feature flags: Request failed: "},
      {"silent server", [&] {
         // No answer ever comes, so the fetch ends through its own limit of 300 ms.
         flags.server().set_fault("/flags", test_support::HttpFault::Hang);
       },
       "Feature flags: Request failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the fault of the case before. It has to come before arrange, which may set a new
    // one.
    flags.server().clear_fault("/flags");
    c.arrange();
    const feature_flags::ScopedFlags earlier(FlagMap{{"midi", true}});
    logging::CaptureSink logs;
    fetch(flags.options(300ms));
    // Only midi was on before, and it must still be the only one on.
    EXPECT_EQ(answers(), (Answers{false, true, false}));
    EXPECT_TRUE(logs.has_containing(logging::Level::Error, c.logged));
  }
}

TEST(feature_flags_fetch, OnlyTheNewestFetchStores) {
  FlagServer flags;
  flags.answer(200, R"({"flags":{"perform-fx":{"enabled":true}}})");
  const feature_flags::ScopedFlags scope(std::nullopt);
  // Two overlapping fetches: the older one finishes last and stores nothing.
  const std::uint64_t older = feature_flags::begin_fetch();
  // Taking this number makes the older one outdated, even though neither fetch has sent anything
  // yet.
  const std::uint64_t newer = feature_flags::begin_fetch();
  feature_flags::fetch_flags_blocking(std::string(kKey), std::string(kEmail), newer, flags.options());
  EXPECT_TRUE(feature_flags::is_enabled("perform-fx"));
  flags.answer(200, R"({"flags":{"midi":{"enabled":true}}})");
  feature_flags::fetch_flags_blocking(std::string(kKey), std::string(kEmail), older, flags.options());
  // The older reply would have turned midi on and perform-fx off.
  EXPECT_EQ(answers(), (Answers{true, false, false}));
  // A sign-out while a fetch runs: it stores nothing either.
  const std::uint64_t running = feature_flags::begin_fetch();
  // Clearing the cache outdates the number taken just above, so the fetch that follows has nowhere
  // to store.
  feature_flags::clear_cache();
  feature_flags::fetch_flags_blocking(std::string(kKey), std::string(kEmail), running, flags.options());
  // The snapshot shows that there is still no cache, which is more than all the flags being off.
  EXPECT_FALSE(feature_flags::cache_snapshot());
}

TEST(feature_flags_fetch, NoUserNoFetch) {
  FlagServer flags;
  logging::CaptureSink logs;
  // Without a user the fetch stops before it contacts the server, and says so at debug level.
  feature_flags::fetch_flags_blocking(std::string(kKey), std::nullopt, feature_flags::begin_fetch(), flags.options());
  EXPECT_TRUE(flags.server().requests().empty());
  EXPECT_TRUE(logs.has(logging::Level::Debug, "Feature flags: No distinct_id set, skipping fetch"));
}

TEST(feature_flags_fetch, NeitherTheKeyNorTheAddressReachesTheLog) {
  FlagServer flags;
  const feature_flags::ScopedFlags scope(std::nullopt);
  logging::CaptureSink logs;
  // Success, server error and the unreadable reply below each take a different path to the log,
  // and all must keep the key and address out.
  for (const int status : {200, 500}) {
    flags.answer(status, R"({"flags":{"midi":{"enabled":true}},"errorsWhileComputingFlags":true})");
    fetch(flags.options());
  }
  flags.answer(200, "{bad");
  fetch(flags.options());
  // With no records the loop below would pass without checking anything.
  ASSERT_FALSE(logs.records().empty());
  EXPECT_TRUE(logs.has(logging::Level::Warn, "Feature flags: Service reported errors computing flags"));
  EXPECT_TRUE(logs.has(logging::Level::Debug, "Feature flags: Loaded 1 flags"));
  for (const logging::Record& record : logs.records()) {
    EXPECT_EQ(record.message.find(kKey), std::string::npos) << record.message;
    // Searching for the start of the address also catches a shortened form of it.
    EXPECT_EQ(record.message.find("ada@"), std::string::npos) << record.message;
  }
}

// The user operations, with the fetches on the calling thread.
class FlagUser : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the server's address is already known here.
  FlagUser() { feature_flags::init(std::string(kKey), flags.options()); }
  // Runs before the members are destroyed, so the user is signed out while the server and the
  // cache scope still exist.
  ~FlagUser() override { feature_flags::clear_user(); }

  FlagServer flags;
  const feature_flags::ScopedFlags scope{std::nullopt};
  // Runs the fetch inside set_user, so a test can look at the result right after the call. Members
  // are destroyed in reverse order, so the server outlives this object and the scope.
  const test_support::ScopedJobStarter synchronous{feature_flags::fetch_jobs(), core::run_on_calling_thread};
};

TEST_F(FlagUser, EverySignInFetchesAndASignOutTurnsTheFlagsOff) {
  flags.answer(200, R"({"flags":{"perform-fx":{"enabled":true}}})");
  feature_flags::set_user(kEmail);
  feature_flags::set_user(kEmail);  // the same address fetches again
  // Two requests prove that a repeated sign-in is not skipped as unchanged.
  EXPECT_EQ(flags.server().requests().size(), 2u);
  EXPECT_EQ(feature_flags::current_user(), kEmail);
  EXPECT_TRUE(feature_flags::is_enabled("perform-fx"));

  // Created after the sign-ins, so the cleared message can only come from the sign-out.
  logging::CaptureSink logs;
  feature_flags::clear_user();
  EXPECT_FALSE(feature_flags::is_enabled("perform-fx"));
  EXPECT_FALSE(feature_flags::current_user());
  EXPECT_TRUE(logs.has(logging::Level::Debug, "Feature flags: Cache cleared"));
}

TEST_F(FlagUser, AFetchThatCannotStartChangesNothing) {
  // Takes the place of the fixture's starter for this test, so set_user has to cope with a job
  // that never runs.
  const test_support::ScopedJobStarter refusing(feature_flags::fetch_jobs(), test_support::refuse_thread_start);
  feature_flags::set_user(kEmail);
  EXPECT_TRUE(flags.server().requests().empty());
  EXPECT_FALSE(feature_flags::cache_snapshot());
}

TEST_F(FlagUser, ASignOutOvertakesAFetchThatStillWaits) {
  // A real thread is needed here: on the calling thread set_user would wait for the held answer
  // and never reach release.
  const test_support::ScopedJobStarter threads(feature_flags::fetch_jobs(), core::start_system_thread);
  flags.answer(200, R"({"flags":{"perform-fx":{"enabled":true}}})");
  flags.hold();
  feature_flags::set_user(kEmail);
  // The request has arrived but has no answer yet, so the sign-out surely falls in the middle of
  // the fetch.
  ASSERT_TRUE(flags.server().wait_for_requests(1, 10s));
  feature_flags::clear_user();
  flags.release();
  // The fetch gets its reply and ends on its own, storing nothing.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  // Nothing here can join the fetch, so the test polls until no job is running. The deadline turns
  // a stuck fetch into a failure of the check below instead of an endless wait.
  while (feature_flags::fetch_jobs().running() != 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(feature_flags::fetch_jobs().running(), 0u);
  EXPECT_FALSE(feature_flags::is_enabled("perform-fx"));
  EXPECT_FALSE(feature_flags::cache_snapshot());
}

TEST(feature_flags_cache, ALookUpAllocatesNothing) {
  // Together with the unknown splice-browse these cover a plain value, a variant and a name that
  // is not stored.
  const feature_flags::ScopedFlags flags(FlagMap{{"midi", true}, {"perform-fx", std::string("control")}});
  // The first look-up of the process reads VELKO_FEATURE_FLAGS once.
  (void)feature_flags::is_enabled("midi");
  test_support::AllocationCounter counter;
  bool any = false;
  for (int i = 0; i < 100; ++i) {
    // Unlike ||, |= makes the call even when any is already true, so all 300 look-ups take place.
    any |= feature_flags::is_enabled("perform-fx");
    any |= feature_flags::is_enabled("midi");
    any |= feature_flags::is_enabled("splice-browse");
  }
  EXPECT_EQ(counter.disarm(), 0u);
  EXPECT_TRUE(any);
}

}  // namespace
