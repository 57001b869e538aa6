/*
 * Routes a key by the phase of the sign-in dialog. In the choice phase, choose edits the address
 * or flips the option, and submit reports the attempt, hands the request to the auth service and
 * moves the dialog on. Later phases accept just the keys that lead back to the choice. The
 * dialog's state decides the route: login leaves it when that state is gone after the key.
 */
#include "app/handlers/modals/login.hpp"

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"

namespace app::handlers::modals {
namespace {

using term::KeyCodeKind;

void track_anonymous(std::string_view name) {
  analytics::service::track_anonymous(analytics::event::AnalyticsEvent(name).with_context());
}

void submit(auth::LoginModalState& dialog, AppState& state) {
  if (dialog.email_selected) {
    // An invalid address leaves the dialog as it was, with no analytics event and no request.
    if (!auth::LoginModalState::is_email_valid(dialog.email)) return;
    // The address itself stays out of analytics.
    track_anonymous("email_entered");
    if (state.services.auth) state.services.auth->request_login(dialog.email);
    dialog.start_waiting();
    return;
  }
  track_anonymous("google_signin_started");
  dialog.start_connecting_to_google();
  if (state.services.auth) state.services.auth->request_google_login();
}

void choose(const term::KeyEvent& key, auth::LoginModalState& dialog, AppState& state) {
  switch (key.code.kind()) {
    case KeyCodeKind::Char:
      if (term::has(key.modifiers, term::KeyModifiers::Control)) return;
      // Typing selects the e-mail option even when Google was chosen, so a following Enter submits
      // the address and does not start the Google sign-in.
      dialog.email_selected = true;
      dialog.insert_char(key.code.value());
      return;
    case KeyCodeKind::Backspace: dialog.backspace(); return;
    case KeyCodeKind::Left: dialog.move_left(); return;
    case KeyCodeKind::Right: dialog.move_right(); return;
    case KeyCodeKind::Up:
    case KeyCodeKind::Down:
    case KeyCodeKind::Tab:
    case KeyCodeKind::BackTab: dialog.email_selected = !dialog.email_selected; return;
    case KeyCodeKind::Enter: submit(dialog, state); return;
    default: return;
  }
}

}  // namespace

KeyDisposition login(const term::KeyEvent& key, AppState& state) {
  if (std::optional<auth::LoginModalState>& dialog = state.ui.login_modal) {
    if (dialog->phase.is<auth::LoginPhase::SelectMethod>()) {
      choose(key, *dialog, state);
    } else if (dialog->phase.is_waiting()) {
      if (key.code.kind() == KeyCodeKind::Esc) {
        if (state.services.auth) state.services.auth->cancel();
        dialog->back_to_choice();
      }
    } else {
      // The phases handled above are the choice and the waiting ones, so this branch is the error.
      const bool leaves_error = key.code.kind() == KeyCodeKind::Enter || key.code.kind() == KeyCodeKind::Esc ||
                                key.code == term::KeyCode::character(U' ');
      if (leaves_error) dialog->back_to_choice();
    }
  }
  // Tested after the key has been handled instead of in an else branch, so it also covers a dialog
  // that is gone by then.
  if (!state.ui.login_modal) state.location.back();
  return KeyDisposition::consumed();
}

}  // namespace app::handlers::modals
