// The signed-in user's feature flags with the real program in tmux: a
// stored sign-in that the fake API server confirms fetches the flags from
// the same server (as the analytics service), which switch the PERFORM tab
// on; a sign-out switches it off, also when the fetch is still under way;
// VELKO_FEATURE_FLAGS answers alone and fetches nothing.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/run_fixture.hpp"
#include "support/fake_api_server.hpp"
#include "support/scratch_folder.hpp"

namespace {

using namespace run_e2e;
using test_support::FakeApiServer;

constexpr std::string_view kFlags =
    R"({"flags":{"perform-fx":{"enabled":true},"midi":{"enabled":true,"variant":"false"}},"featureFlags":{"splice-browse":true}})";

class feature_flags_E2e : public RunE2e {
 protected:
  void SetUp() override {
    RunE2e::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    scratch_.emplace("velko-flags-api");
    api_dir_ = scratch_->path();
    api_.emplace(api_dir_);
    api_->set("session", "200 ada@example.com");
  }
  void TearDown() override {
    api_.reset();
    scratch_.reset();
  }

  void set_flags(std::string_view first_line) const {
    std::ofstream(api_dir_ / "flags", std::ios::trunc) << first_line << "\n" << kFlags;
  }

  // The program with a stored sign-in for the fake server, which also
  // serves the flags.
  std::unique_ptr<TmuxHarness> start(std::vector<std::pair<std::string, std::string>> environment = {}) {
    environment.emplace_back("RIZAZIZ_EDA_ZIV", api_->base_url());
    environment.emplace_back("VELKO_ANALYTICS_BASE_URL", api_->base_url());
    environment.emplace_back("VELKO_LOG", "velko_sampler::feature_flags=debug");
    test_support::TmuxPaneOptions options{.columns = 100, .rows = 30, .environment = std::move(environment)};
    auto pane = std::make_unique<TmuxHarness>(when_released(program_command(demo_.string())), options);
    if (!pane->started()) return pane;
    write_config_file(*pane, "auth.json",
                      R"({"endpoints":{")" + api_->base_url() + R"(":{"token":"tok-1","email":"ada@example.com"}}})");
    release(*pane);
    return pane;
  }

  // Ends the logo intro with a key the pads ignore, typed during the
  // splash (or the intro, when the splash was too short to be seen), and
  // waits for the interface with the tutorial's callout of a
  // fresh home.
  static void end_intro(TmuxHarness& pane) {
    ASSERT_TRUE(pane.wait_for(
        [](const TmuxHarness::Screen& s) { return screen_contains(s, "Loading...") || first_row_has(s, "CREATE"); },
        kWait))
        << joined(pane.capture());
    pane.send_keys({"x"});
    ASSERT_TRUE(pane.wait_for(
        [](const TmuxHarness::Screen& s) {
          return first_row_has(s, "CREATE") && screen_contains(s, " Tutorial (");
        },
        kWait))
        << joined(pane.capture());
  }

  // Opens the settings dialog (the first "," dismisses the tutorial) and
  // chooses its Account row: the sign-out.
  static void sign_out(TmuxHarness& pane) {
    pane.send_keys({","});
    pane.send_keys({","});
    for (int i = 0; i < 9; ++i) pane.send_keys({"Down"});
    pane.send_keys({"Enter"});
  }

  bool log_has(const TmuxHarness& pane, std::string_view text) const {
    return read_text(config_dir(pane) / "sampler.log").find(text) != std::string::npos;
  }
  bool wait_for_log(const TmuxHarness& pane, std::string_view text) const {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (log_has(pane, text)) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  std::optional<test_support::ScratchFolder> scratch_;
  stdfs::path api_dir_;
  std::optional<FakeApiServer> api_;
};

TEST_F(feature_flags_E2e, TheUsersFlagsShowThePerformTabUntilTheSignOut) {
  set_flags("200 0");
  auto pane = start();
  ASSERT_TRUE(pane->started()) << pane->start_error();
  end_intro(*pane);
  const auto shown = pane->wait_for([](const TmuxHarness::Screen& s) { return first_row_has(s, "PERFORM"); }, kWait);
  ASSERT_TRUE(shown) << joined(pane->capture());
  EXPECT_FALSE(first_row_has(*shown, "MIDI")) << joined(*shown);
  const std::string log = api_->requests_log();
  EXPECT_NE(log.find(R"(POST /flags?v=2 - {"api_key":")"), std::string::npos) << log;
  EXPECT_NE(log.find(R"(","distinct_id":"ada@example.com"})"), std::string::npos) << log;

  sign_out(*pane);
  EXPECT_TRUE(pane->wait_for([](const TmuxHarness::Screen& s) { return !first_row_has(s, "PERFORM"); }, kWait))
      << joined(pane->capture());
  EXPECT_FALSE(log_has(*pane, "ada@example.com"));
}

TEST_F(feature_flags_E2e, ASignOutBeforeTheFlagsArriveKeepsThemOff) {
  set_flags("200 3000");
  auto pane = start();
  ASSERT_TRUE(pane->started()) << pane->start_error();
  end_intro(*pane);
  ASSERT_TRUE(wait_for_log(*pane, "Feature flags: Fetching flags for user"));
  sign_out(*pane);
  // The fetch gets its answer after the sign-out and stores nothing.
  ASSERT_TRUE(wait_for_log(*pane, "Feature flags: Dropping the flags of a superseded fetch"));
  EXPECT_FALSE(first_row_has(pane->capture(), "PERFORM")) << joined(pane->capture());
}

TEST_F(feature_flags_E2e, TheOverrideAnswersAloneAndNothingIsFetched) {
  set_flags("200 0");
  auto pane = start({{"VELKO_FEATURE_FLAGS", "midi"}});
  ASSERT_TRUE(pane->started()) << pane->start_error();
  ASSERT_TRUE(wait_for_log(*pane, "Feature flags: VELKO_FEATURE_FLAGS set, not fetching"));
  const auto screen = pane->wait_for([](const TmuxHarness::Screen& s) { return first_row_has(s, "MIDI"); }, kWait);
  ASSERT_TRUE(screen) << joined(pane->capture());
  EXPECT_FALSE(first_row_has(*screen, "PERFORM")) << joined(*screen);
  EXPECT_EQ(api_->requests_log().find("/flags"), std::string::npos) << api_->requests_log();
}

}  // namespace
