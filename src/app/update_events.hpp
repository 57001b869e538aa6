#pragma once
// The update jobs' side of the application: the starter through which the
// settings dialog starts an update check or a self-update, and the interface
// tick's one-shot receive of the job's event, which sets the update status
// the dialog shows and, after a self-update, the status line. Main thread.

#include <memory>

#include "app/state.hpp"
#include "update/event.hpp"

namespace app::update_events {

// Starts update::spawn_update_check and update::spawn_self_update and keeps
// their receiver in `ui.update_rx`, replacing (and so dropping) an earlier one.
std::shared_ptr<UpdateStarter> program_update_starter();

// Tick step 6: one receive without waiting. The first event sets the status
// and drops the receiver; a job that ended without its event gives the
// error "Update stopped without a result".
void handle_update_event(AppState& state);
// One event (the step's work, also for tests).
void apply(AppUiState& ui, const update::UpdateEvent& event);

}  // namespace app::update_events
