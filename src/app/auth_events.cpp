/*
 * Carries the sign-in between its worker and the interface: requests go out through the auth
 * service, and the answers come back as events that each tick drains and dispatches by kind. The
 * login dialog may be closed while a request is under way, so handlers check that it is still
 * there before they use it. Text from the server is stripped of control characters in the
 * dispatcher, before a handler stores or formats it. Start-up and the settings dialog set the
 * account status themselves, and the worker's later event settles it.
 */
#include "app/auth_events.hpp"

#include <fmt/format.h>

#include <utility>
#include <vector>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "auth/persistence.hpp"
#include "core/utf8.hpp"
#include "feature_flags/user.hpp"
#include "logging/log.hpp"
#include "net/host.hpp"

namespace app::auth_events {
namespace {

constexpr logging::Logger kLog{"velko_sampler::app::tick"};
constexpr logging::Logger kInitLog{"velko_sampler::app::init"};

using E = auth::AuthEvent;

// Used for the events of a successful sign-in, after the user has been identified. Opening the
// dialog and a failed Google sign-in go through the anonymous form below.
void track(std::string_view name) { analytics::service::track(analytics::event::AnalyticsEvent(name).with_context()); }
void track_anonymous(std::string_view name) {
  analytics::service::track_anonymous(analytics::event::AnalyticsEvent(name).with_context());
}

// Who the user is, for analytics and the flags.
void identify(const std::string& email) {
  // The e-mail address is the identity everywhere: for identify, the alias and the feature flags.
  // `login_success` makes the same three calls itself, because it sends "login_confirmed" between
  // the alias and the flags.
  analytics::service::identify(email, email);
  analytics::service::create_alias(email);
  feature_flags::set_user(email);
}

// A fresh dialog replaces whatever the dialog showed; the route follows.
void reopen_fresh_dialog(AppState& state) {
  // Assigning a new state discards the old phase, message and spinner tick together, so nothing of
  // an earlier attempt shows through.
  state.ui.login_modal = auth::LoginModalState{};
  state.location.navigate(Route::modal(ModalRoute::Login));
  track_anonymous("login_modal_opened");
}

void open_browser(AppState& state, const std::string& url) {
  std::optional<auth::LoginModalState>& dialog = state.ui.login_modal;
  // The address can arrive after the user has closed the dialog or moved it to another phase. It
  // is dropped then, so no browser opens for an abandoned sign-in.
  if (!dialog || !dialog->phase.is<auth::LoginPhase::ConnectingToGoogle>()) return;
  if (auto opened = state.services.opener->open_url(url); !opened) {
    // The address holds the session id: it stays out of the line.
    kLog.warn("Failed to open browser for Google auth: {}", opened.error().full_message());
  }
  // Runs whether or not the browser opened; a failure is only logged.
  dialog->start_waiting_for_browser();
}

void login_success(AppState& state, const std::string& email) {
  // Must be read before the reset below, since the phase goes away with the dialog. It decides at
  // the end whether "google_signin_completed" is sent too.
  const bool google = state.ui.login_modal && state.ui.login_modal->phase.is_google();
  if (state.ui.login_modal) {
    state.ui.login_modal.reset();
    // Only an open dialog has a route to leave. Going back without one would take the user away
    // from an unrelated screen.
    state.location.back();
  }
  state.ui.account_status.value = AccountStatus::SignedIn{email};
  state.ui.status = fmt::format("Logged in as {}", email);
  state.ui.account = WelcomeState{email};
  analytics::service::identify(email, email);
  analytics::service::create_alias(email);
  track("login_confirmed");
  feature_flags::set_user(email);
  if (google) track("google_signin_completed");
}

void show_failure(AppState& state, std::string message) {
  std::optional<auth::LoginModalState>& dialog = state.ui.login_modal;
  // Without a dialog the failure is dropped whole: no message and no event.
  if (!dialog) return;
  // Asked before `fail` changes the dialog, while the phase still tells which kind of sign-in was
  // under way.
  if (dialog->phase.is_google()) track_anonymous("google_signin_failed");
  dialog->fail(std::move(message));
}

void session_valid(AppState& state, const std::string& email) {
  AppUiState& ui = state.ui;
  ui.account_status.value = AccountStatus::SignedIn{email};
  // The tutorial comes back only when it was left at this one step, is active, and was neither
  // completed nor dismissed. In other cases `show_onboarding` keeps its value.
  const settings::OnboardingConfig& onboarding = ui.settings.onboarding;
  if (onboarding.active && !onboarding.completed && !onboarding.dismissed &&
      onboarding.current_step == settings::OnboardingStep::SwitchBetweenPads) {
    ui.show_onboarding = true;
  }
  identify(email);
}

}  // namespace

void open_login_dialog(AppState& state) { reopen_fresh_dialog(state); }

void apply(AppState& state, auth::AuthEvent event) {
  struct Apply {
    AppState& state;
    // Nothing to change here, but the overload has to exist: `std::visit` needs one for every
    // alternative, so a new kind of event does not compile until it is handled.
    void operator()(E::MagicLinkSent&) const {}
    void operator()(E::OpenBrowser& e) const { open_browser(state, e.url); }
    // What the server says is drawn: no control character may reach the
    // terminal.
    void operator()(E::LoginSuccess& e) const { login_success(state, core::strip_control_chars(e.email)); }
    void operator()(E::LoginFailed& e) const { show_failure(state, core::strip_control_chars(e.message)); }
    void operator()(E::SessionValid& e) const { session_valid(state, core::strip_control_chars(e.email)); }
    void operator()(E::SessionInvalid&) const {
      state.ui.account_status.value = AccountStatus::Expired{};
      reopen_fresh_dialog(state);
    }
    // Unlike a failed login, this sends no "google_signin_failed", even during a Google sign-in.
    void operator()(E::NetworkError& e) const {
      if (!state.ui.login_modal) return;
      state.ui.login_modal->fail(fmt::format("Network error: {}", core::strip_control_chars(e.message)));
    }
    void operator()(E::LoggedOut& e) const {
      state.ui.account_status.value = AccountStatus::SignedOut{};
      reopen_fresh_dialog(state);
      state.ui.status = e.warning ? fmt::format("Logged out, but the stored sign-in could not be removed: {}",
                                                core::strip_control_chars(*e.warning))
                                  : std::string("Logged out");
    }
  };
  std::visit(Apply{state}, event.value);
}

void handle_sign_in_events(AppState& state) {
  if (!state.services.auth) return;
  // Collecting first bounds the work of one tick: events that arrive while these are applied wait
  // for the next call.
  std::vector<auth::AuthEvent> events;
  while (auto event = state.services.auth->events().try_recv()) events.push_back(std::move(*event));
  for (auth::AuthEvent& event : events) apply(state, std::move(event));
}

void animate_sign_in_dialog(AppState& state) {
  if (state.ui.login_modal) ++state.ui.login_modal->tick;
}

void check_stored_sign_in(AppState& state) {
  const std::string base = auth::persistence::api_base_url();
  auth::AuthStore store = auth::AuthState::load_store();
  const auto entry = store.find(base);
  // Entries are keyed by the server's address, so a token stored for another server is not used.
  // An entry without a token counts as no sign-in.
  if (entry != store.end() && entry->second.token) {
    state.ui.account_status.value = AccountStatus::Checking{};
    if (state.services.auth) state.services.auth->send(auth::AuthRequest{auth::AuthRequest::ValidateSession{*entry->second.token}});
    return;
  }
  state.ui.account_status.value = AccountStatus::SignedOut{};
  // An address from which no host can be read gives an empty optional and falls through to the
  // dialog; only a recognised reserved host skips it.
  const std::optional<std::string> host = net::url_host(base);
  if (host && net::is_reserved_invalid_host(*host)) {
    kInitLog.info("Sign-in: no API server configured ({})", auth::persistence::kApiBaseUrlVariable);
    return;
  }
  reopen_fresh_dialog(state);
}

void sign_out_or_open_login(AppState& state) {
  AppUiState& ui = state.ui;
  ui.settings_modal.reset();
  // Only a confirmed sign-in is signed out. Checking and Expired take the other path and open the
  // dialog.
  if (std::holds_alternative<AccountStatus::SignedIn>(ui.account_status.value)) {
    if (state.services.auth) state.services.auth->send(auth::AuthRequest{auth::AuthRequest::Logout{}});
    // Analytics, flags and status forget the user at once, without waiting for the worker's
    // answer.
    analytics::service::renew_anonymous_id();
    feature_flags::clear_user();
    ui.account_status.value = AccountStatus::SignedOut{};
    // The sign-out's event opens the dialog once the stored sign-in is gone.
    return;
  }
  // The settings dialog's handler puts "/login" in place of its route.
  ui.login_modal = auth::LoginModalState{};
  track_anonymous("login_modal_opened");
}

}  // namespace app::auth_events
