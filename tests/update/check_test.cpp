/*
 * Tests the update check from the bottom up: comparing and validating version texts, reading and
 * writing the cache file, parsing the release manifest, then the whole check against a local fake
 * server. A check fetches the manifest, parses it, compares its version with the running one, here
 * 0.16.0, and saves the answer; a failure at any step leaves the cache untouched. The background
 * form runs the same check as a job and reports through a channel. The server tests share a
 * fixture with a temporary folder, a fixed clock and a short time limit.
 */
#include "update/check.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/fake_storage_server.hpp"
#include "support/job_starters.hpp"
#include "support/temp_home.hpp"
#include "update/cache.hpp"
#include "update/jobs.hpp"
#include "update/manifest.hpp"
#include "update/version.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::FakeRoute;
using test_support::FakeStorageServer;
using test_support::TempHome;

constexpr std::string_view kManifest = R"({"version":"0.17.0","released":"2025-06-01"})";

// Builds a clock value from Unix seconds; negative values give times before 1970.
std::chrono::system_clock::time_point at_unix(std::int64_t seconds) {
  return std::chrono::system_clock::time_point(std::chrono::seconds(seconds));
}

TEST(update_version, NewerVersionsCompareByTheirNumberedPieces) {
  struct Case {
    std::string_view candidate;
    std::string_view current;
    bool newer;
  };
  // Versions are split at the dots, pieces that are not numbers are dropped, and the remaining
  // lists are compared left to right, a longer list beating its own prefix. So 0.16.0-rc.1 loses
  // the piece "0-rc" and becomes 0, 16, 1, which is newer than 0, 16, 0. A piece must fit in 32
  // unsigned bits: 4294967295 is kept, 4294967296 is dropped.
  const std::vector<Case> cases = {
      {"0.16.1", "0.16.0", true},       {"0.17.0", "0.16.0", true},    {"1.0.0", "0.16.0", true},
      {"v0.17.0", "0.16.0", true},      {"vv0.17.0", "v0.16.0", true}, {"0.16.0", "0.16.0", false},
      {"v0.16.0", "0.16.0", false},     {"0.15.9", "0.16.0", false},   {"0.16", "0.16.0", false},
      {"0.16.0.1", "0.16.0", true},     {"0.16.0-rc.1", "0.16.0", true},
      {"0.16.x", "0.16.0", false},      // 0, 16
      {"0.17.beta", "0.16.0", true},    // 0, 17
      {"0.16.01", "0.16.1", false},     {"0.16.1", "0.16.01", false},
      {"+0.+17.0", "0.16.0", true},     // one "+" is allowed
      {"++1.0.0", "0.16.0", false},     // two are not: the piece is dropped
      {"0.4294967296.0", "0.16.0", false},  // too big: dropped, giving 0, 0
      {"0.4294967295", "0.16.0", true}, {"V1.0.0", "0.16.0", false},  // "V1" is not a number
      {"", "0.16.0", false},            {"0.16.0", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.candidate) + " vs " + std::string(c.current));
    EXPECT_EQ(update::is_newer_version(c.candidate, c.current), c.newer);
  }
  // Every leading lowercase "v" is removed; a capital "V" is kept, which is why V1.0.0 above loses
  // its first piece.
  EXPECT_EQ(update::normalized_version("vv1.2"), "1.2");
  EXPECT_EQ(update::normalized_version("V1.2"), "V1.2");
  EXPECT_EQ(update::normalized_version("vvv"), "");
}

TEST(update_version, OnlyPlainVersionTextsMayBeShownOrPutIntoAnAddress) {
  // The limit is 64 characters, not counting leading "v" letters: two of them before this text
  // still pass, while one more digit fails.
  const std::string longest(64, '1');
  struct Case {
    std::string text;
    bool valid;
  };
  // Letters, digits, dots, hyphens and plus signs are accepted. A space, line break, slash,
  // semicolon, question mark or non-ASCII letter makes the whole text invalid; nothing is stripped
  // or repaired.
  const std::vector<Case> cases = {
      {"0.17.0", true},           {"v0.17.0", true},         {"vvv0.17.0-rc.1+build", true},
      {"v", true},                {"vvvv", true},            {longest, true},
      {"vv" + longest, true},     {longest + "1", false},    {"", false},
      {"0.17.0;rm", false},       {"0.17.0 ", false},        {"0.17/../x", false},
      {"0.17.0\n", false},        {"0.17\u00e9", false},     {"0.17.0?x=1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(update::is_valid_release_version(c.text), c.valid);
  }
}

TEST(update_cache, IsReadStrictlyAndWrittenCompact) {
  struct Case {
    std::string_view text;
    std::optional<update::UpdateCache> cache;
  };
  // Members may come in any order and unknown ones are ignored. A null version and a missing one
  // both read as no version, but a version of the wrong type rejects the whole file. The time
  // covers the full unsigned 64-bit range, up to 18446744073709551615.
  const std::vector<Case> cases = {
      {R"({"last_check":1750000000,"latest_version":"0.17.0"})", update::UpdateCache{1750000000, "0.17.0"}},
      {R"( {"latest_version":null,"last_check":5,"other":[1]} )", update::UpdateCache{5, std::nullopt}},
      {R"({"last_check":5})", update::UpdateCache{5, std::nullopt}},
      {R"({"last_check":18446744073709551615,"latest_version":"1"})",
       update::UpdateCache{18446744073709551615ull, "1"}},
      {R"({"latest_version":"0.17.0"})", std::nullopt},                         // last_check required
      {R"({"last_check":-1,"latest_version":"0.17.0"})", std::nullopt},         // unsigned
      {R"({"last_check":1.5,"latest_version":"0.17.0"})", std::nullopt},
      {R"({"last_check":"5","latest_version":"0.17.0"})", std::nullopt},
      {R"({"last_check":5,"latest_version":17})", std::nullopt},
      {R"({"last_check":5,"last_check":6})", std::nullopt},                     // repeated member
      {R"({"last_check":5,"latest_version":"0.17.0"}x)", std::nullopt},        // trailing text
      {"", std::nullopt},
      {"garbage", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(update::parse_cache(c.text), c.cache);
  }
  // The version is stored as given, with its leading "v"; normalizing is left to the comparison.
  EXPECT_EQ(update::cache_text(1750000000, "v0.17.0"), R"({"last_check":1750000000,"latest_version":"v0.17.0"})");
}

TEST(update_cache, IsFreshForLessThanADay) {
  struct Case {
    std::uint64_t last_check;
    std::int64_t now;
    bool fresh;
  };
  // The age is now minus last_check, never below zero, and must be under 86,400 seconds. One
  // second decides between the first two rows.
  const std::vector<Case> cases = {
      {1'000'000, 1'000'000 + 86'399, true},
      {1'000'000, 1'000'000 + 86'400, false},
      {1'000'000, 1'000'000 - 50, true},  // written in the future: age 0
      {0, -5, true},                      // a clock before 1970
      {0, 86'400, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.now);
    EXPECT_EQ(update::is_fresh(update::UpdateCache{c.last_check, "0.17.0"}, at_unix(c.now)), c.fresh);
  }
  // Times before 1970 become 0, since the result is unsigned and would otherwise wrap to a huge
  // number.
  EXPECT_EQ(update::unix_seconds(at_unix(-7)), 0u);
}

TEST(update_cache, LivesInTheConfigurationFolderAndItsWriteCreatesTheFolders) {
  // Created before the path is asked for, and kept alive until the last file access.
  const TempHome home;
  const std::optional<std::filesystem::path> path = update::cache_path();
  ASSERT_TRUE(path);
  EXPECT_EQ(path->filename(), "update_cache.json");
  // A file that does not exist yet reads as no cache, not as an error.
  EXPECT_FALSE(update::load_cache(path));
  update::save_cache(path, 42, "0.17.0");
  EXPECT_EQ(test_support::read_file(*path), R"({"last_check":42,"latest_version":"0.17.0"})");
  // Called without a path, the load uses the same default location that cache_path() returned.
  EXPECT_EQ(update::load_cache(), (update::UpdateCache{42, "0.17.0"}));

  // A folder where the file belongs cannot be written: ignored, nothing thrown.
  const std::filesystem::path blocked = home.path() / "blocked";
  std::filesystem::create_directories(blocked / "update_cache.json");
  update::save_cache(blocked / "update_cache.json", 1, "0.17.0");
  // With no path there is nowhere to write, and the call must simply return.
  update::save_cache(std::nullopt, 1, "0.17.0");
  EXPECT_TRUE(std::filesystem::is_directory(blocked / "update_cache.json"));
}

TEST(update_cache, TheCachedAnswerNeedsAValidVersion) {
  const TempHome home;
  const std::filesystem::path path = home.path() / "update_cache.json";
  struct Case {
    std::string_view file;
    std::optional<update::UpdateCheck> check;
  };
  const std::vector<Case> cases = {
      {R"({"last_check":1,"latest_version":"0.17.0"})", update::UpdateCheck{"0.16.0", "0.17.0", true}},
      {R"({"last_check":1,"latest_version":"v0.17.0"})", update::UpdateCheck{"0.16.0", "v0.17.0", true}},
      // Written by this version before: no update any more.
      {R"({"last_check":1,"latest_version":"0.16.0"})", update::UpdateCheck{"0.16.0", "0.16.0", false}},
      {R"({"last_check":1,"latest_version":"0.15.0"})", update::UpdateCheck{"0.16.0", "0.15.0", false}},
      {R"({"last_check":1,"latest_version":null})", std::nullopt},
      {R"({"last_check":1,"latest_version":"0.17.0\u001b[2J"})", std::nullopt},
      {"{not json", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Each case overwrites the same file, so nothing remains from the case before.
    test_support::write_file(path, c.file);
    EXPECT_EQ(update::get_cached_update(path), c.check);
  }
  std::filesystem::remove(path);
  EXPECT_EQ(update::get_cached_update(path), std::nullopt);
}

TEST(update_manifest, NeedsBothMembersAsStringsAndAPlainVersion) {
  // Extra members are ignored and the version keeps its "v".
  EXPECT_EQ(update::parse_manifest(R"({"released":"x","version":"v0.17.0","notes":[]})"),
            (update::ReleaseManifest{"v0.17.0", "x"}));
  // A missing member, a wrong type, a null, a repeated member and broken JSON are all refused;
  // there are no default values.
  for (const std::string_view text : {R"({"version":"0.17.0"})", R"({"released":"2025-06-01"})",
                                      R"({"version":17,"released":"2025-06-01"})",
                                      R"({"version":"0.17.0","released":null})",
                                      R"({"version":"0.17.0","version":"0.18.0","released":"x"})", "[", ""}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(update::parse_manifest(text));
  }
  // This text is well-formed JSON with both strings present, so only the version rule can refuse
  // it. The server tests expect the same message as the cause under "Failed to parse manifest".
  const auto invalid = update::parse_manifest(R"({"version":"0.17.0;rm","released":"x"})");
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message(), "invalid version");
}

// The test framework builds a new fixture for each test, so routes, request log and cache file
// start fresh. The server is declared last and is therefore destroyed first, while the temporary
// folder still exists.
class update_check_server : public ::testing::Test {
 protected:
  // Returns a new set of options each time, so a test can change its copy without affecting later
  // calls.
  update::CheckOptions options() const {
    update::CheckOptions o;
    o.storage_base_url = server.base_url();
    // Short, because the stalled-server case has to wait for this limit to run out.
    o.time_limit = 300ms;
    o.cache_file = home.path() / "config" / "update_cache.json";
    // A fixed clock makes the saved last_check exactly 1750000000, so the cache text can be
    // compared whole.
    o.wall_clock = [] { return at_unix(1'750'000'000); };
    return o;
  }
  std::optional<std::string> cache() const { return test_support::read_file(home.path() / "config" / "update_cache.json"); }

  TempHome home;
  FakeStorageServer server;
};

TEST_F(update_check_server, AManifestGivesTheAnswerAndIsRemembered) {
  struct Case {
    std::string_view version;
    bool available;
  };
  const std::vector<Case> cases = {{"0.17.0", true}, {"v0.17.0", true}, {"0.16.0", false}, {"v0.16.0", false},
                                   {"0.15.2", false}, {"0.16.0-rc.1", true}};
  // The clock stands still, so from the second round on the cache left by the round before has age
  // 0. The new version must still be returned: this call fetches even when the cache is fresh.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    // Doubled braces are how the format library writes a literal brace; the single pair takes the
    // version.
    server.set("/releases/latest.json",
               FakeRoute{.body = fmt::format(R"({{"version":"{}","released":"2025-06-01"}})", c.version)});
    const core::Result<update::UpdateCheck> check = update::check_for_update(options());
    ASSERT_TRUE(check) << check.error().report();
    EXPECT_EQ(*check, (update::UpdateCheck{"0.16.0", std::string(c.version), c.available}));
    // The answer is saved even when no update is available, which records that a check took place.
    EXPECT_EQ(cache(), fmt::format(R"({{"last_check":1750000000,"latest_version":"{}"}})", c.version));
  }
  EXPECT_EQ(server.requested().back(), "/releases/latest.json");
}

TEST_F(update_check_server, AFailedCheckSaysWhyAndLeavesTheCacheAlone) {
  // Neither this time nor this version is one a check here could write, so any unwanted save
  // changes the text.
  const std::string cached = R"({"last_check":7,"latest_version":"0.16.5"})";
  struct Case {
    std::string_view name;
    std::optional<FakeRoute> route;
    std::string_view message;
    std::string_view cause;  // a part of the chain below the message
  };
  // A complete, valid manifest when received whole, so the two cut-off cases can fail only because
  // the end is missing. It is also well over the 4096 bytes sent in the second of them.
  const std::string long_body = std::string(R"({"version":"0.17.0","released":")") + std::string(20'000, 'x') + "\"}";
  // Messages fall into two groups. Fetch failures add the status line only when the server sent an
  // error status; a broken or late transfer has none to show. Parse failures keep a fixed message
  // and put the detail in the chain, where full_message() finds it.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, "Failed to fetch release info: 404 Not Found", ""},
      {"server error", FakeRoute{.status = 500, .body = "oops"},
       "Failed to fetch release info: 500 Internal Server Error", ""},
      {"no released", FakeRoute{.body = R"({"version":"0.17.0"})"}, "Failed to parse manifest", "released"},
      {"garbage", FakeRoute{.body = "<html>"}, "Failed to parse manifest", ""},
      {"bad version", FakeRoute{.body = R"({"version":"0.17.0;rm","released":"x"})"}, "Failed to parse manifest",
       "invalid version"},
      {"body shorter than its length", FakeRoute{.body = long_body, .cut_after = 30},
       "Failed to fetch release info", ""},
      {"connection cut mid-body", FakeRoute{.body = long_body, .no_length = true, .cut_after = 4096},
       "Failed to fetch release info", ""},
      {"too slow", FakeRoute{.body = std::string(kManifest), .stall_after = 0}, "Failed to fetch release info", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written again for every case, so a cache damaged by one case cannot hide or cause a failure
    // in the next.
    test_support::write_file(home.path() / "config" / "update_cache.json", cached);
    if (c.route) {
      server.set("/releases/latest.json", *c.route);
    } else {
      server.remove("/releases/latest.json");
    }
    const core::Result<update::UpdateCheck> check = update::check_for_update(options());
    // Lets a stalled reply go on before the next case. It comes ahead of the assertion, which may
    // leave the test early.
    server.release_stalls();
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error().message(), c.message);
    EXPECT_NE(check.error().full_message().find(c.cause), std::string::npos) << check.error().full_message();
    EXPECT_EQ(cache(), cached);
  }
}

TEST_F(update_check_server, NoServerAtAllFailsTheFetch) {
  update::CheckOptions o = options();
  // Nothing is expected to listen on this port, so the connection itself fails and the message
  // carries no status.
  o.storage_base_url = "http://127.0.0.1:9";
  const auto check = update::check_for_update(o);
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error().message(), "Failed to fetch release info");
  // No cache existed before, and the failed check must not create one.
  EXPECT_FALSE(cache());
}

TEST_F(update_check_server, TheBackgroundCheckSendsOneEvent) {
  server.set("/releases/latest.json", FakeRoute{.body = std::string(kManifest)});
  update::UpdateReceiver rx = update::spawn_update_check(options());
  // The 20 seconds are an upper limit for slow machines; the call returns as soon as the event
  // arrives.
  auto event = rx.recv_timeout(20s);
  ASSERT_TRUE(event);
  EXPECT_EQ(*event, (update::UpdateEvent{update::UpdateEvent::CheckComplete{{"0.16.0", "0.17.0", true}}}));

  server.remove("/releases/latest.json");
  // The old receiver is replaced only after its event has been taken, so the first result is not
  // lost and cannot be mistaken for the second.
  rx = update::spawn_update_check(options());
  event = rx.recv_timeout(20s);
  ASSERT_TRUE(event);
  EXPECT_EQ(*event, (update::UpdateEvent{update::UpdateEvent::CheckFailed{"Failed to fetch release info: 404 Not Found"}}));
  // One event, then the channel is done.
  EXPECT_EQ(rx.recv_timeout(20s).error(), core::RecvTimeoutError::Disconnected);
}

TEST_F(update_check_server, AThreadThatCannotStartStillAnswers) {
  // Must be in place before the check is spawned, because the job set returned by update::jobs()
  // asks its starter for a thread at that moment.
  const test_support::ScopedJobStarter refusing(update::jobs(), test_support::refuse_thread_start);
  update::UpdateReceiver rx = update::spawn_update_check(options());
  // No waiting here: without a thread, the failure event must already be in the channel when
  // spawn_update_check returns.
  auto event = rx.try_recv();
  ASSERT_TRUE(event);
  const auto* failed = std::get_if<update::UpdateEvent::CheckFailed>(&event->value);
  ASSERT_NE(failed, nullptr);
  // Only the start is compared, leaving the underlying reason at the end of the message free to
  // vary.
  EXPECT_TRUE(failed->message.starts_with("Failed to start update check: Failed to spawn update-check thread"))
      << failed->message;
  EXPECT_TRUE(server.requested().empty());
}

TEST_F(update_check_server, StoppingTheJobsEndsACheckThatWaitsForTheServer) {
  // The server accepts the request but holds back the body from its first byte, so the check stays
  // blocked in the fetch.
  server.set("/releases/latest.json", FakeRoute{.body = std::string(kManifest), .stall_after = 0});
  update::CheckOptions o = options();
  // Far longer than the 20-second wait below, so the time limit cannot be what ends the check.
  o.time_limit = std::chrono::minutes(10);
  update::UpdateReceiver rx = update::spawn_update_check(o);
  // Makes sure the request has reached the server before the stop. Otherwise the job might be
  // stopped before it began to wait, and the blocked case would not be tested.
  ASSERT_TRUE(server.wait_for_stall(20s));
  update::stop_jobs();  // returns only once the job has ended
  EXPECT_EQ(update::jobs().running(), 0u);
  // The job has ended by now, so its event must be there without waiting. A stopped check still
  // reports, as a failure, so the receiver is not left without an answer.
  auto event = rx.try_recv();
  ASSERT_TRUE(event);
  EXPECT_TRUE(std::holds_alternative<update::UpdateEvent::CheckFailed>(event->value));
  // The stopped client does not free the server's side of the stall, so it is released before the
  // fixture is torn down.
  server.release_stalls();
}

}  // namespace
