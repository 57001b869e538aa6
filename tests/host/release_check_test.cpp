// The host's update check on the release feed, as the menu item sees it.

#include "host/release_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_storage_server.hpp"
#include "support/job_starters.hpp"
#include "support/temp_home.hpp"
#include "update/jobs.hpp"

namespace {

using namespace std::chrono_literals;
using test_support::FakeRoute;

constexpr const char* kManifestPath = "/releases/latest.json";

TEST(host_release_check, each_answer_of_the_feed) {
  struct Case {
    const char* name;
    std::optional<FakeRoute> route;  // none: no such file
    host::CheckResult expected;
  };
  // The first version in ReleaseFound is the running one, which this test does not set, so these
  // rows must change along with it. The version "0.17.0;rm" must be refused whole, not cut down to
  // its valid start.
  const std::vector<Case> cases = {
      {"newer", FakeRoute{.body = R"({"version":"0.17.0","released":"2030-01-01"})"},
       host::ReleaseFound{"0.16.0", "0.17.0", true}},
      {"the same", FakeRoute{.body = R"({"version":"0.16.0","released":"2030-01-01"})"},
       host::ReleaseFound{"0.16.0", "0.16.0", false}},
      {"missing", std::nullopt, std::unexpected(std::string("Failed to fetch release info: 404 Not Found"))},
      {"not JSON", FakeRoute{.body = "<html>"}, std::unexpected(std::string("Failed to parse manifest"))},
      {"a version that is no version", FakeRoute{.body = R"({"version":"0.17.0;rm","released":"x"})"},
       std::unexpected(std::string("Failed to parse manifest"))},
  };
  test_support::TempHome home;
  // Jobs run on the calling thread here, so start() returns with the request finished and a single
  // poll() finds the answer, with no waiting loop.
  test_support::ScopedJobStarter synchronous(update::jobs(), core::run_on_calling_thread);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case keeps requested() to the requests of that case.
    test_support::FakeStorageServer server;
    // Without a route the server answers 404, the status that the "missing" row expects in its
    // text.
    if (c.route) server.set(kManifestPath, *c.route);
    const host::CheckStarter start = host::release_check_starter([&] {
      update::CheckOptions options = update::default_check_options();
      // Only the address and the time limit differ from the defaults, so the path of the manifest
      // is still the host's own.
      options.storage_base_url = server.base_url();
      options.time_limit = 2s;
      return options;
    });
    const host::CheckPoll poll = start();
    // poll() returns an optional, and an empty one equals no result, so a check without an answer
    // fails here.
    EXPECT_EQ(poll(), c.expected);
    // One request for each check, with no second try after a 404 or an unreadable body.
    EXPECT_EQ(server.requested(), std::vector<std::string>{kManifestPath});
  }
}

TEST(host_release_check, the_poll_waits_for_the_one_event_or_the_end_of_the_check) {
  auto [sender, receiver] = core::channel<update::UpdateEvent>();
  // The receiver is moved into the poll, which from then on is the only way to read the channel.
  const host::CheckPoll poll = host::poll_receiver(std::move(receiver));
  // Empty means "not yet": the sender is still alive and has sent nothing.
  EXPECT_FALSE(poll().has_value());
  ASSERT_TRUE(sender.send(update::UpdateEvent{update::UpdateEvent::CheckFailed{"Failed to fetch release info"}}));
  EXPECT_EQ(poll(), host::CheckResult(std::unexpected(std::string("Failed to fetch release info"))));

  // A check that ended without a word, or with a self-update's event.
  auto [quiet_sender, quiet_receiver] = core::channel<update::UpdateEvent>();
  // The block below moves the sender into a local that dies at its closing brace, which ends the
  // channel. The poll must turn that into an answer, or its caller would wait for ever.
  const host::CheckPoll quiet = host::poll_receiver(std::move(quiet_receiver));
  { auto gone = std::move(quiet_sender); }
  EXPECT_EQ(quiet(), host::CheckResult(std::unexpected(std::string("Update stopped without a result"))));
  EXPECT_EQ(host::check_result(update::UpdateEvent{update::UpdateEvent::UpdateComplete{"0.17.0"}}),
            host::CheckResult(std::unexpected(std::string("Update stopped without a result"))));
}

}  // namespace
