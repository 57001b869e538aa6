// The login dialog: its state's editing, its keys in every phase, what the
// sign-in events do to the dialog and the account, and the settings dialog's
// account row.

#include <gtest/gtest.h>

#include <variant>

#include "app/auth_events.hpp"
#include "app/handlers/modals/login.hpp"
#include "auth/service.hpp"
#include "feature_flags/cache.hpp"
#include "feature_flags/user.hpp"
#include "logging/capture.hpp"
#include "support/analytics_recorder.hpp"
#include "support/app_state_fixture.hpp"
#include "support/job_starters.hpp"
#include "support/temp_home.hpp"

namespace {

using auth::AuthEvent;
using auth::AuthRequest;
using auth::LoginModalState;
using auth::LoginPhase;
using term::KeyCode;
using term::KeyCodeKind;
using term::KeyEvent;

// The cursor counts UTF-8 bytes but moves by whole characters: é takes two bytes and x one, giving
// 3, and é with the four-byte emoji gives 6. At either end of the text a move changes nothing, and
// neither does a backspace at 0.
TEST(LoginModalStateEditing, MovesAndDeletesWholeCharacters) {
  LoginModalState s;
  s.insert_char(U'é');
  s.insert_char(U'x');
  EXPECT_EQ(s.email, "éx");
  EXPECT_EQ(s.cursor, 3u);
  s.backspace();
  EXPECT_EQ(s.cursor, 2u);
  s.move_right();
  EXPECT_EQ(s.cursor, 2u);
  s.move_left();
  EXPECT_EQ(s.cursor, 0u);
  s.move_left();
  EXPECT_EQ(s.cursor, 0u);
  s.backspace();
  EXPECT_EQ(s.email, "é");
  s.move_right();
  s.insert_char(U'😀');
  EXPECT_EQ(s.cursor, 6u);
  s.backspace();
  s.backspace();
  EXPECT_EQ(s.email, "");
  EXPECT_EQ(s.cursor, 0u);
}

// The rule is loose: at least five bytes and an @ that is neither first nor last. "a@bc" fails
// with four bytes, while "a@@bc" passes without a dot and with two @ signs.
TEST(LoginModalStateEditing, AddressValidity) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"a@b.c", true}, {"a@bc", false}, {"@abcd", false}, {"abcd@", false}, {"a@@bc", true}, {"abcde", false},
      {"", false},
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(LoginModalState::is_email_valid(text), valid) << text;
}

// Starts each test with the login dialog open and plays the part of the sign-in worker: requests
// are read from, and events sent through, the worker's ends of the channels.
class LoginDialog : public ::testing::Test {
 protected:
  LoginDialog() {
    // A sign-in records its user; no flag fetch leaves the test.
    feature_flags::init("test-project-key", feature_flags::FetchOptions{.base_url = "http://127.0.0.1:9"});
    // No worker thread runs behind this service, so requests wait in the channel until a test
    // reads them.
    auto [service, ends] = auth::AuthService::unattended();
    state().services.auth.emplace(std::move(service));
    worker_.emplace(std::move(ends));
    app::auth_events::open_login_dialog(state());
    // Drops the event recorded by opening the dialog, so tests see only what their own keys cause.
    analytics_.take();
  }

  app::AppState& state() { return fixture_.state(); }
  // Usable only while the dialog is open; tests that close it look at login_modal directly.
  LoginModalState& dialog() { return *state().ui.login_modal; }
  // Also asserts that the dialog consumes the key, even where the key has no effect, so keys do
  // not leak to the view below.
  void press(KeyEvent key) { EXPECT_TRUE(app::handlers::modals::login(key, state()).is_consumed()); }
  void press(KeyCodeKind kind) { press(KeyEvent{.code = KeyCode::of(kind)}); }
  // Sends one key per byte, so it suits ASCII text only.
  void type(std::string_view text) {
    for (const char c : text) press(KeyEvent{.code = KeyCode::character(static_cast<unsigned char>(c))});
  }
  // Empties the channel, so each call returns just the requests made since the previous one.
  std::vector<std::string> requests() {
    std::vector<std::string> out;
    while (auto request = worker_->requests.try_recv()) out.push_back(fmt::format("{}", *request));
    return out;
  }
  bool cancelled() { return worker_->cancel.triggered(); }
  // The event is handled on the calling thread before this returns, so tests can check its effects
  // at once.
  void deliver(AuthEvent event) {
    (void)worker_->events.send(std::move(event));
    app::auth_events::handle_sign_in_events(state());
  }

  // Declared first, so thread starts are refused before the other members exist and until they are
  // gone.
  const test_support::ScopedJobStarter no_fetches_{feature_flags::fetch_jobs(), test_support::refuse_thread_start};
  test_support::TempHome home_;  // the sign-out renews the anonymous id file
  test_support::AnalyticsRecorder analytics_;
  test_support::AppStateFixture fixture_;
  std::optional<auth::WorkerEnds> worker_;
};

TEST_F(LoginDialog, ChoiceKeysEditTheAddressAndSwitchTheOption) {
  EXPECT_EQ(state().location.current().path(), "/login");
  press(KeyCodeKind::Esc);  // nothing in the choice
  EXPECT_EQ(dialog(), LoginModalState{});
  type("a@b");
  EXPECT_TRUE(dialog().email_selected);  // typing chose the e-mail option
  // A character with Control is a command rather than text, so no x is added.
  press(KeyEvent{.code = KeyCode::character(U'x'), .modifiers = term::KeyModifiers::Control});
  EXPECT_EQ(dialog().email, "a@b");
  press(KeyCodeKind::Enter);  // too short: nothing
  EXPECT_TRUE(requests().empty());
  // With two options every one of these keys is a toggle, and after four of them the e-mail option
  // is selected again, as the editing below needs.
  for (const KeyCodeKind toggle : {KeyCodeKind::Up, KeyCodeKind::Down, KeyCodeKind::Tab, KeyCodeKind::BackTab}) {
    const bool before = dialog().email_selected;
    press(toggle);
    EXPECT_NE(dialog().email_selected, before);
  }
  // Left moves the cursor from 3 to 2, so Backspace removes the @ before it and leaves "ab" with
  // the cursor at 1.
  press(KeyCodeKind::Left);
  press(KeyCodeKind::Backspace);
  EXPECT_EQ(dialog().email, "ab");
  EXPECT_EQ(dialog().cursor, 1u);
  EXPECT_EQ(state().location.current().path(), "/login");
}

TEST_F(LoginDialog, EnterSendsTheLinkOrStartsGoogleAndEscCancels) {
  type("a@b.c");
  press(KeyCodeKind::Enter);
  EXPECT_EQ(requests(), std::vector<std::string>{"Login(a@b.c)"});
  EXPECT_TRUE(dialog().phase.is<LoginPhase::WaitingForEmail>());
  EXPECT_EQ(analytics_.track_names(), std::vector<std::string>{"email_entered"});
  type("zz");  // other keys do nothing while waiting
  EXPECT_EQ(dialog().email, "a@b.c");
  EXPECT_FALSE(cancelled());
  // Esc cancels the worker's attempt and returns to the choice but keeps the address, so the user
  // need not type it again.
  press(KeyCodeKind::Esc);
  EXPECT_TRUE(cancelled());
  EXPECT_TRUE(dialog().phase.is<LoginPhase::SelectMethod>());
  EXPECT_EQ(dialog().email, "a@b.c");

  // The e-mail option is still selected after Esc, so one Up reaches the other one.
  press(KeyCodeKind::Up);  // Google
  press(KeyCodeKind::Enter);
  EXPECT_EQ(requests(), std::vector<std::string>{"GoogleLogin"});
  EXPECT_TRUE(dialog().phase.is<LoginPhase::ConnectingToGoogle>());
  EXPECT_EQ(analytics_.track_names(), std::vector<std::string>{"google_signin_started"});
}

TEST_F(LoginDialog, ErrorPhaseReturnsToTheChoiceOnEnterEscOrSpaceOnly) {
  for (const KeyEvent leave : {KeyEvent{.code = KeyCode::of(KeyCodeKind::Enter)},
                               KeyEvent{.code = KeyCode::of(KeyCodeKind::Esc)},
                               KeyEvent{.code = KeyCode::character(U' ')}}) {
    type("a@b.c");
    dialog().fail("Link expired");
    // Letters and Backspace must neither leave the error nor edit the address hidden behind it.
    type("q");
    press(KeyCodeKind::Backspace);
    EXPECT_TRUE(dialog().phase.is<LoginPhase::Error>());
    press(leave);
    EXPECT_TRUE(dialog().phase.is<LoginPhase::SelectMethod>());
    EXPECT_EQ(dialog().email, "a@b.c");
    dialog() = LoginModalState{};
  }
}

// The login location can outlive its dialog; a key then leads back to the pads instead of leaving
// the user stuck there.
TEST_F(LoginDialog, WithoutADialogAKeyGoesBack) {
  state().ui.login_modal.reset();
  press(KeyCodeKind::Enter);
  EXPECT_EQ(state().location.current().path(), "/pads/0");
}

TEST_F(LoginDialog, SuccessClosesTheDialogAndOpensTheWelcome) {
  // The flag user outlives a single test, so it is cleared to prove that this sign-in sets it.
  feature_flags::clear_user();
  type("a@b.c");
  // Typing selected the e-mail option, so Up is needed to switch away from it.
  press(KeyCodeKind::Up);
  press(KeyCodeKind::Enter);  // Google
  analytics_.take();
  deliver(AuthEvent{AuthEvent::OpenBrowser{"https://h.example/auth/google?session_id=x"}});
  EXPECT_TRUE(dialog().phase.is<LoginPhase::WaitingForBrowser>());
  // The address carries an escape byte that could control a terminal. That byte is dropped and the
  // printable "[2J" stays, and the same cleaned text must appear in the status, the account and
  // the flag user.
  deliver(AuthEvent{AuthEvent::LoginSuccess{"ada@ex\x1b[2Jample.com", "tok"}});
  EXPECT_FALSE(state().ui.login_modal);
  EXPECT_EQ(state().location.current().path(), "/pads/0");
  EXPECT_EQ(state().ui.status, "Logged in as ada@ex[2Jample.com");
  ASSERT_TRUE(state().ui.account);
  EXPECT_EQ(state().ui.account->email, "ada@ex[2Jample.com");
  EXPECT_EQ(state().ui.account_status, (app::AccountStatus{app::AccountStatus::SignedIn{"ada@ex[2Jample.com"}}));
  EXPECT_EQ(analytics_.track_names(), (std::vector<std::string>{"login_confirmed", "google_signin_completed"}));
  EXPECT_EQ(feature_flags::current_user(), "ada@ex[2Jample.com");
}

// A failure is shown even when the dialog is back at the choice, with "Network error: " put in
// front for network errors only.
TEST_F(LoginDialog, FailuresShowInTheDialogAndLateOnesToo) {
  deliver(AuthEvent{AuthEvent::LoginFailed{"Link expired"}});
  EXPECT_EQ(dialog().phase, LoginPhase{LoginPhase::Error{"Link expired"}});
  dialog() = LoginModalState{};
  deliver(AuthEvent{AuthEvent::NetworkError{"refused"}});
  EXPECT_EQ(dialog().phase, LoginPhase{LoginPhase::Error{"Network error: refused"}});
  // An address for the browser that comes after Esc is dropped.
  dialog() = LoginModalState{};
  // Only a sign-in that is still waiting for its address may move on to the browser phase; here
  // the dialog is at the choice.
  deliver(AuthEvent{AuthEvent::OpenBrowser{"https://h.example/"}});
  EXPECT_TRUE(dialog().phase.is<LoginPhase::SelectMethod>());
  // Without a dialog, failures change nothing.
  state().ui.login_modal.reset();
  deliver(AuthEvent{AuthEvent::NetworkError{"refused"}});
  EXPECT_FALSE(state().ui.login_modal);
}

TEST_F(LoginDialog, AnExpiredSessionOrASignOutOpensAFreshDialog) {
  // Closing the dialog and leaving /login gives the state of a signed-in user at work, so the
  // dialog seen later must come from the event.
  state().ui.login_modal.reset();
  state().location.back();
  analytics_.take();
  deliver(AuthEvent{AuthEvent::SessionInvalid{}});
  EXPECT_EQ(state().ui.account_status, (app::AccountStatus{app::AccountStatus::Expired{}}));
  EXPECT_EQ(state().location.current().path(), "/login");
  EXPECT_EQ(analytics_.track_names(), std::vector<std::string>{"login_modal_opened"});
  // A stored sign-in that could not be removed does not undo the logout; the reason is only added
  // to the status.
  deliver(AuthEvent{AuthEvent::LoggedOut{"disk full"}});
  EXPECT_EQ(state().ui.status, "Logged out, but the stored sign-in could not be removed: disk full");
  deliver(AuthEvent{AuthEvent::LoggedOut{}});
  EXPECT_EQ(state().ui.status, "Logged out");
  EXPECT_EQ(dialog(), LoginModalState{});
}

TEST_F(LoginDialog, TheAccountRowSignsOutOrOpensTheDialog) {
  state().ui.login_modal.reset();
  state().location.back();
  state().ui.account_status.value = app::AccountStatus::SignedIn{"ada@example.com"};
  // The user and one cached flag are set first, so that finding both gone proves the sign-out
  // cleared them.
  feature_flags::set_user("ada@example.com");
  feature_flags::replace_cache({{"midi", true}});
  logging::CaptureSink logs;
  state().ui.settings_modal.emplace();
  // The account turns signed out at once, without waiting for the worker to answer the Logout
  // request.
  app::auth_events::sign_out_or_open_login(state());
  EXPECT_EQ(requests(), std::vector<std::string>{"Logout"});
  EXPECT_FALSE(feature_flags::cache_snapshot());
  EXPECT_FALSE(feature_flags::current_user());
  EXPECT_TRUE(logs.has(logging::Level::Debug, "Feature flags: Cache cleared"));
  EXPECT_EQ(state().ui.account_status, (app::AccountStatus{app::AccountStatus::SignedOut{}}));
  EXPECT_FALSE(state().ui.settings_modal);

  analytics_.take();
  state().ui.settings_modal.emplace();
  // The same call on a signed-out account sends no request and opens an empty dialog instead.
  app::auth_events::sign_out_or_open_login(state());
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(dialog(), LoginModalState{});
  EXPECT_EQ(analytics_.track_names(), std::vector<std::string>{"login_modal_opened"});
}

TEST_F(LoginDialog, TheTickAdvancesTheSpinnerWhileTheDialogIsOpen) {
  state().on_tick();
  state().on_tick();
  EXPECT_EQ(dialog().tick, 2u);
}

}  // namespace
