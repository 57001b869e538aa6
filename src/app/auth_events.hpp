#pragma once
// The sign-in's side of the application: opening the login dialog, and the
// interface tick's drain of the sign-in worker's events, which updates the
// dialog, the account status and the status line, opens the welcome screen
// and the browser, and tells analytics and the feature flags who the user
// is. Main thread.

#include "app/state.hpp"
#include "auth/messages.hpp"

namespace app::auth_events {

// A fresh login dialog on "/login" and "login_modal_opened".
void open_login_dialog(AppState& state);

// Takes every event the worker has sent so far, then applies them in order.
void handle_sign_in_events(AppState& state);
// One event (the drain's step, also for tests).
void apply(AppState& state, auth::AuthEvent event);

// While the dialog is open, one more tick for its spinner.
void animate_sign_in_dialog(AppState& state);

// Start-up: validates the stored token for the API server, or opens the
// dialog when there is none. A host under .invalid has no server: no
// dialog then (nobody could get past it), only an info line.
void check_stored_sign_in(AppState& state);

// The settings dialog's account row: signs the user out, or opens the
// dialog when nobody is signed in.
void sign_out_or_open_login(AppState& state);

}  // namespace app::auth_events
