/*
 * Runs the update step of the start without a network, a real clock or a keyboard: a Rig supplies
 * the functions the step calls and keeps what happened. A test sets the Rig's fields, passes its
 * seams() to find_update or offer_update, and then checks the result against the order of calls
 * and the printed or logged text. The reading of a yes is tested apart, on the typed line alone.
 */
#include "app/startup_update.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <functional>

#include <sstream>
#include <string>
#include <vector>

#include "logging/capture.hpp"

namespace {

using namespace std::chrono_literals;
using app::startup_update::Outcome;
using update::UpdateCache;
using update::UpdateCheck;

constexpr std::int64_t kNow = 1'750'000'000;

// A console and an update service that record what happens.
struct Rig {
  std::optional<UpdateCache> cache;
  std::optional<UpdateCheck> cached = UpdateCheck{"0.16.0", "0.17.0", true};
  core::Result<UpdateCheck> checked = UpdateCheck{"0.16.0", "0.17.0", true};
  bool terminal = true;
  // The default answer is an empty line, which counts as yes; nullopt means the end of input or a
  // read error.
  std::optional<std::string> line = "";
  core::Result<void> updated = {};
  // Holds the calls in order. Loading the cache, reading the clock and asking about the terminal
  // leave no entry.
  std::vector<std::string> calls;
  std::ostringstream out;

  // The lambdas hold this Rig by pointer and read its fields when called, so the Rig must stay in
  // place while the seams are in use.
  app::startup_update::Seams seams() {
    app::startup_update::Seams s;
    s.load_cache = [this] { return cache; };
    s.cached_update = [this] {
      calls.push_back("cache");
      return cached;
    };
    s.check = [this] {
      calls.push_back("check");
      return checked;
    };
    s.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(kNow)); };
    s.input_is_terminal = [this] { return terminal; };
    s.read_line = [this] {
      calls.push_back("read");
      return line;
    };
    // The marker line shows where in the output the update ran: after "Updating..." and before its
    // result.
    s.self_update = [this](std::ostream& o) {
      calls.push_back("update");
      o << "(self-update)\n";
      return updated;
    };
    s.sleep = [this](std::chrono::milliseconds d) { calls.push_back(fmt::format("sleep {}", d.count())); };
    s.out = &out;
    return s;
  }
};

// Ends without a newline, as the answer is typed on the same line. The Rig does not echo the
// answer, so the next text follows directly in out.
const std::string kOffer =
    "\n"
    "  __     __  ____   _      _   _    ___\n"
    "  \\ \\   / / | ___| | |    | | / )  / _ \\\n"
    "   \\ \\ / /  | |_   | |    | |/ /  | | | |\n"
    "    \\ Y /   |  _|  | |    |   (   | | | |\n"
    "     \\_/    | |__  | |__  | |\\ \\  | |_| |\n"
    "      .     |____| |____| |_| \\_)  \\___/\n"
    "            S  A  M  P  L  E  R\n"
    "\n"
    "  Update available: 0.16.0 → 0.17.0\n"
    "\n"
    "  Update now? [Y/n] ";

TEST(startup_update, AFreshCacheAnswersElseTheServerElseAnyCache) {
  struct Case {
    std::string name;
    std::optional<UpdateCache> cache;
    bool check_fails;
    std::vector<std::string> calls;
  };
  // The cache is fresh below one day, 86,400 seconds: at 86,399 it answers alone, at 86,400 the
  // server is asked. A time 500 seconds ahead also counts as fresh. A stale cache is still used
  // once the check has failed.
  const std::vector<Case> cases = {
      {"no cache", std::nullopt, false, {"check"}},
      {"fresh", UpdateCache{kNow - 86'399, "0.17.0"}, false, {"cache"}},
      {"from the future", UpdateCache{kNow + 500, "0.17.0"}, false, {"cache"}},
      {"a day old", UpdateCache{kNow - 86'400, "0.17.0"}, false, {"check"}},
      {"stale and the server away", UpdateCache{kNow - 90'000, "0.17.0"}, true, {"check", "cache"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.cache = c.cache;
    if (c.check_fails) rig.checked = core::fail("Failed to fetch release info");
    logging::CaptureSink logs;
    const std::optional<UpdateCheck> found = app::startup_update::find_update(rig.seams());
    EXPECT_EQ(rig.calls, c.calls);
    // Both sources give the same result in the Rig, so it is the calls that tell which one
    // answered.
    EXPECT_EQ(found, (UpdateCheck{"0.16.0", "0.17.0", true}));
    EXPECT_EQ(logs.has(logging::Level::Warn, "Update check failed: Failed to fetch release info"), c.check_fails);
  }
}

TEST(startup_update, OnlyAnEmptyLineYOrYesFromATerminalUpdates) {
  struct Case {
    std::optional<std::string> line;
    bool yes;
  };
  // Whitespace around the answer is dropped and case is ignored, so "  yes \r" counts as yes,
  // while "y y" does not because of the space inside.
  const std::vector<Case> cases = {
      {"", true},      {"y", true},       {"Y", true},         {"  yes \r", true}, {"YES", true},
      {"n", false},    {"no", false},     {"nope", false},     {"yess", false},    {"y y", false},
      {std::nullopt, false},  // end of input or a read error
      {"y\xff", false},       // not UTF-8
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.value_or("<none>"));
    EXPECT_EQ(app::startup_update::is_yes(c.line), c.yes);
  }
}

TEST(startup_update, AYesUpdatesAndEndsTheStart) {
  Rig rig;
  EXPECT_EQ(app::startup_update::offer_update(rig.seams()), Outcome::Updated);
  EXPECT_EQ(rig.out.str(),
            kOffer + "  Updating...\n(self-update)\n  Updated successfully! Please restart velko-sampler.\n");
  EXPECT_EQ(rig.calls, (std::vector<std::string>{"check", "read", "update"}));
}

TEST(startup_update, AFailedUpdateSaysSoWaitsAndGoesOn) {
  Rig rig;
  rig.updated = std::unexpected(core::Error("404 Not Found").context("Checksum download failed"));
  EXPECT_EQ(app::startup_update::offer_update(rig.seams()), Outcome::Continue);
  // Only the outermost context of the error is printed, not the "404 Not Found" beneath it.
  EXPECT_EQ(rig.out.str(), kOffer + "  Updating...\n(self-update)\n  Update failed: Checksum download failed\n\n"
                                    "  Continuing with current version...\n");
  EXPECT_EQ(rig.calls.back(), "sleep 2000");
}

TEST(startup_update, NoOfferNoAnswerNoTerminal) {
  struct Case {
    std::string name;
    std::function<void(Rig&)> arrange;
    std::string out;
    std::vector<std::string> calls;
  };
  // Every case starts from a Rig that would update and changes what stops it. When the check fails
  // and the cache has nothing either, no text is printed at all.
  const std::vector<Case> cases = {
      {"up to date", [](Rig& r) { r.checked = UpdateCheck{"0.16.0", "0.16.0", false}; }, "", {"check"}},
      {"nothing known", [](Rig& r) {
         r.checked = core::fail("Failed to fetch release info");
         r.cached = std::nullopt;
       },
       "", {"check", "cache"}},
      {"no", [](Rig& r) { r.line = "n"; }, kOffer, {"check", "read"}},
      {"end of input", [](Rig& r) { r.line = std::nullopt; }, kOffer, {"check", "read"}},
      // Input that is not a terminal is never read.
      {"not a terminal", [](Rig& r) { r.terminal = false; }, kOffer, {"check"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    c.arrange(rig);
    EXPECT_EQ(app::startup_update::offer_update(rig.seams()), Outcome::Continue);
    EXPECT_EQ(rig.out.str(), c.out);
    EXPECT_EQ(rig.calls, c.calls);
  }
}

}  // namespace
