#pragma once
// The confirm dialog's key handler and the actions it runs once the user
// confirms. Openers store a PendingAction and the dialog's texts and go to
// "/confirm" (app::open_confirm_dialog); the route dispatch then hands every
// key here. Main thread.

#include <functional>

#include "app/state.hpp"
#include "core/error.hpp"
#include "term/key.hpp"

namespace app::handlers::modals {

// What the actions reach besides the state; tests replace the factory reset
// to take its failure branch.
struct ConfirmSeams {
  std::function<core::Result<void>()> factory_reset;  // empty: reset::factory_reset()
};

// Left, Right and Tab move the selection (whatever the modifiers); Esc
// closes the dialog and keeps the pending action; Enter takes the action out,
// closes the dialog, runs the action when the confirm button is selected,
// and leaves the dialog's route with one back. Other keys, and every key
// while no dialog is open, change nothing.
void confirm(const term::KeyEvent& key, AppState& state, const ConfirmSeams& seams = {});

// Carries out a confirmed action; the caller has already closed the dialog.
// Ends with one back to the screen below the dialog.
void run_pending_action(const PendingAction& action, AppState& state, const ConfirmSeams& seams = {});

}  // namespace app::handlers::modals
