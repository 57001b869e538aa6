// Signing in with the real program in tmux against the fake API server on
// 127.0.0.1: the dialog at a start without a stored sign-in, the e-mail link
// and Google sign-ins with their errors and cancel, the welcome screen, the
// stored token's silent check at the next start, and signing out from the
// settings dialog.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/run_fixture.hpp"
#include "support/fake_api_server.hpp"
#include "support/scratch_folder.hpp"
#include "support/tmux_harness.hpp"

namespace {

using namespace run_e2e;
using test_support::FakeApiServer;

unsigned mode_of(const stdfs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

class SignInE2e : public RunE2e {
 protected:
  static constexpr int kStarts = 3;

  void SetUp() override {
    RunE2e::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    scratch_.emplace("velko-sign-in-api");
    api_dir_ = scratch_->path();
    api_.emplace(api_dir_);
  }
  void TearDown() override {
    api_.reset();
    scratch_.reset();
  }

  // The program, started again each time start() is called (up to kStarts
  // times), with a fake xdg-open first in PATH that writes its argument to
  // $HOME/opened.
  std::unique_ptr<TmuxHarness> open_pane(bool with_server = true) {
    std::string command;
    for (int n = 1; n <= kStarts; ++n) {
      command += "while [ ! -e \"$HOME/../go" + std::to_string(n) + "\" ]; do sleep 0.02; done; PATH=\"$HOME/../bin:$PATH\" " +
                 program_command(demo_.string()) + "; ";
    }
    test_support::TmuxPaneOptions options{.columns = 100, .rows = 30, .environment = {{"VELKO_LOG", "trace"}}};
    if (with_server) options.environment.emplace_back("RIZAZIZ_EDA_ZIV", api_->base_url());
    auto pane = std::make_unique<TmuxHarness>(with_server ? command : "unset RIZAZIZ_EDA_ZIV; " + command, options);
    if (!pane->started()) return pane;
    const stdfs::path bin = pane->folder() / "bin";
    stdfs::create_directories(bin);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s' \"$1\" > \"$HOME/opened\"\n";
    stdfs::permissions(bin / "xdg-open", stdfs::perms::owner_all);
    // A dismissed tutorial would need no key; the first "," dismisses it.
    return pane;
  }

  // Starts the program once more and ends its logo intro.
  void start(TmuxHarness& pane) {
    ++starts_;
    std::ofstream(pane.folder() / ("go" + std::to_string(starts_))).flush();
    ASSERT_TRUE(pane.wait_for_text("Loading...", kWait)) << joined(pane.capture());
    pane.send_keys({"x"});
  }

  void quit(TmuxHarness& pane) {
    send_signal(pane, SIGTERM);
    // The next start's splash, or the pane's end, follows.
    ASSERT_TRUE(pane.wait_for([](const TmuxHarness::Screen& s) { return !first_row_has(s, "CREATE"); }, kWait));
  }

  // Waits for `text`, failing with the screen; also checks that no screen
  // ever shows a token.
  void expect_text(TmuxHarness& pane, std::string_view text, std::chrono::milliseconds within = kWait) {
    const auto screen = pane.wait_for_text(text, within);
    EXPECT_TRUE(screen) << "waiting for " << text << "\n" << joined(pane.capture());
    if (screen) {
      EXPECT_FALSE(screen_contains(*screen, "tok-")) << joined(*screen);
    }
  }

  std::optional<test_support::ScratchFolder> scratch_;
  stdfs::path api_dir_;
  std::optional<FakeApiServer> api_;
  int starts_ = 0;
};

TEST_F(SignInE2e, AnEmailSignInIsStoredCheckedAtTheNextStartAndSignedOut) {
  auto pane = open_pane();
  ASSERT_TRUE(pane->started()) << pane->start_error();
  const stdfs::path config = config_dir(*pane);
  api_->set("verdict", "1500 success ada@example.com tok-123");

  start(*pane);
  expect_text(*pane, " Login to Velko Zuzuzir ");
  // The selected file's late decode would clear the status line the
  // sign-in writes.
  ASSERT_TRUE(wait_for_folder_analysis(*pane, kDemoFiles)) << "the kit's start-up analysis";
  pane->send_keys({"ada@example.com"});
  expect_text(*pane, "  ada@example.com_");
  pane->send_keys({"Enter"});
  expect_text(*pane, " Check Your Email ");
  expect_text(*pane, " Welcome to Velko Zuzuzir ");
  expect_text(*pane, "Email: ada@example.com");
  expect_text(*pane, " LET'S COOK ");
  expect_text(*pane, "Logged in as ada@example.com");
  EXPECT_NE(api_->requests_log().find(R"(POST /auth/magic-link - {"email":"ada@example.com","session_id":"s-1"})"),
            std::string::npos)
      << api_->requests_log();
  EXPECT_EQ(mode_of(config / "auth.json"), 0600u);
  const nlohmann::json stored = nlohmann::json::parse(read_text(config / "auth.json"));
  EXPECT_EQ(stored["endpoints"][api_->base_url()], (nlohmann::json{{"token", "tok-123"}, {"email", "ada@example.com"}}));
  const std::string anonymous_id = read_text(config / "anonymous_id");
  quit(*pane);

  // An expired token: the check at the next start opens the dialog.
  api_->set("session", "401");
  start(*pane);
  expect_text(*pane, " Login to Velko Zuzuzir ");
  quit(*pane);

  api_->set("session", "200 ada@example.com");
  start(*pane);
  ASSERT_TRUE(wait_for_interface(*pane));
  pane->send_keys({","});
  pane->send_keys({","});
  expect_text(*pane, "Account");
  EXPECT_FALSE(screen_contains(pane->capture(), " Login to ")) << joined(pane->capture());
  EXPECT_NE(api_->requests_log().find("GET /auth/session Bearer tok-123"), std::string::npos) << api_->requests_log();
  for (int i = 0; i < 9; ++i) pane->send_keys({"Down"});
  expect_text(*pane, "> Account: ada@example.com [Logout]");
  pane->send_keys({"Enter"});
  expect_text(*pane, " Login to Velko Zuzuzir ");
  expect_text(*pane, "Logged out");
  const nlohmann::json after = nlohmann::json::parse(read_text(config / "auth.json"));
  EXPECT_EQ(after["endpoints"][api_->base_url()], (nlohmann::json{{"token", nullptr}, {"email", nullptr}}));
  EXPECT_EQ(read_text(config / "auth.json.bak").find("tok-123"), std::string::npos);
  EXPECT_EQ(mode_of(config / "auth.json"), 0600u);
  EXPECT_EQ(mode_of(config / "auth.json.bak"), 0600u);
  EXPECT_NE(read_text(config / "anonymous_id"), anonymous_id);
  EXPECT_EQ(read_text(config / "sampler.log").find("tok-123"), std::string::npos);
  quit(*pane);
}

TEST_F(SignInE2e, ErrorsAreShownInTheBoxAndGoogleOpensTheBrowser) {
  auto pane = open_pane();
  ASSERT_TRUE(pane->started()) << pane->start_error();
  start(*pane);
  expect_text(*pane, " Login to Velko Zuzuzir ");

  api_->set("verdict", "0 failed Link expired");
  pane->send_keys({"ada@example.com"});
  pane->send_keys({"Enter"});
  expect_text(*pane, " Login Error ");
  expect_text(*pane, "Link expired");
  pane->send_keys({"Space"});
  expect_text(*pane, "  ada@example.com_");

  api_->set("magic-link", "429 slow down");
  pane->send_keys({"Enter"});
  expect_text(*pane, "Server error 429 Too Many Requests: slow down");
  pane->send_keys({"Space"});

  api_->set("magic-link", "200");
  api_->set("verdict", "0 cut");
  expect_text(*pane, "  ada@example.com_");
  pane->send_keys({"Enter"});
  expect_text(*pane, "Network error: Connection closed unexpectedly");
  pane->send_keys({"Space"});
  expect_text(*pane, "  ada@example.com_");

  api_->set("first", "silent");
  pane->send_keys({"Up"});
  pane->send_keys({"Enter"});
  expect_text(*pane, "Connecting to Google...");
  // The silent server would hold the wait for the first message for its
  // 30 s; the choice is back long before that.
  pane->send_keys({"Escape"});
  expect_text(*pane, "▶ Sign in with Google");
  EXPECT_FALSE(screen_contains(pane->capture(), " Login Error ")) << joined(pane->capture());
  const stdfs::path log = config_dir(*pane) / "sampler.log";
  EXPECT_TRUE(pane->wait_for([&](const TmuxHarness::Screen&) {
    return read_text(log).find("Google login cancelled by user") != std::string::npos;
  }, kWait));

  api_->set("first", "ok a+b/c");
  api_->set("verdict", "1500 success bo@example.com tok-9");
  pane->send_keys({"Enter"});
  expect_text(*pane, "Complete sign-in in your browser.");
  // The browser is started before the dialog changes; its file follows.
  const std::string page = api_->base_url() + "/auth/google?session_id=a%2Bb%2Fc";
  EXPECT_TRUE(pane->wait_for([&](const TmuxHarness::Screen&) { return read_text(pane->home() / "opened") == page; },
                             kWait))
      << read_text(pane->home() / "opened");
  expect_text(*pane, " Welcome to Velko Zuzuzir ");
  expect_text(*pane, "bo@example.com");
  quit(*pane);
}

TEST_F(SignInE2e, WithoutAConfiguredServerNoDialogOpensAndTheLoginFailsAtOnce) {
  auto pane = open_pane(/*with_server=*/false);
  ASSERT_TRUE(pane->started()) << pane->start_error();
  start(*pane);
  ASSERT_TRUE(wait_for_interface(*pane));
  EXPECT_FALSE(screen_contains(pane->capture(), " Login to ")) << joined(pane->capture());
  pane->send_keys({","});
  pane->send_keys({","});
  expect_text(*pane, "Account");
  for (int i = 0; i < 9; ++i) pane->send_keys({"Down"});
  expect_text(*pane, "> Account: [Login]");
  pane->send_keys({"Enter"});
  expect_text(*pane, " Login to Velko Zuzuzir ");
  // The built-in address lies under .invalid: the request fails without a
  // name lookup, at once.
  pane->send_keys({"Enter"});
  expect_text(*pane, " Login Error ");
  expect_text(*pane, "Network error: WebSocket connection failed:");
  quit(*pane);
}

}  // namespace
