/*
 * Starts an update check or a self-update as a job and, on the interface tick, turns that job's
 * single event into the update status and, after a self-update, the status line. The starter holds
 * the receiver, handle_update_event polls it and empties it once the job has reported or ended,
 * and apply maps the event. Both kinds of job share the one receiver, so starting either stops the
 * wait for the other.
 */
#include "app/update_events.hpp"

#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "update/check.hpp"
#include "update/self_update.hpp"
#include "update/version.hpp"

namespace app::update_events {

// Empty arguments are replaced here because calling an empty std::function throws; the start
// methods call theirs untested.
ProgramUpdateStarter::ProgramUpdateStarter(Spawn check, Spawn self_update)
    : check_(check ? std::move(check) : Spawn([] { return update::spawn_update_check(); })),
      self_update_(self_update ? std::move(self_update) : Spawn([] { return update::spawn_self_update(); })) {}

void ProgramUpdateStarter::start_check(AppUiState&) { receiver_ = check_(); }

void ProgramUpdateStarter::start_self_update(AppUiState&, const std::string&) { receiver_ = self_update_(); }

std::shared_ptr<UpdateStarter> program_update_starter() { return std::make_shared<ProgramUpdateStarter>(); }

void apply(AppUiState& ui, const update::UpdateEvent& event) {
  using E = update::UpdateEvent;
  using U = UpdateStatus;
  // One overload per event kind: an alternative left without one fails to compile at std::visit.
  struct Apply {
    AppUiState& ui;
    void operator()(const E::CheckComplete& complete) const {
      if (complete.check.update_available) {
        ui.update_status.value = U::Available{complete.check.latest_version};
      } else {
        ui.update_status.value = U::UpToDate{};
      }
    }
    void operator()(const E::CheckFailed& failed) const { ui.update_status.value = U::Error{failed.message}; }
    void operator()(const E::UpdateComplete& complete) const {
      // The job reports the running version when no newer release was found
      // any more: nothing was installed.
      if (complete.version == update::kCurrentVersion) {
        ui.update_status.value = U::UpToDate{};
        ui.status = fmt::format("Already running the latest version (v{})", update::kCurrentVersion);
        return;
      }
      ui.update_status.value = U::Updated{complete.version};
      ui.status = fmt::format("Updated to v{}! Restart to use new version.",
                              update::normalized_version(complete.version));
    }
    void operator()(const E::UpdateFailed& failed) const { ui.update_status.value = U::Error{failed.message}; }
  };
  std::visit(Apply{ui}, event.value);
}

void handle_update_event(AppState& state) {
  AppUiState& ui = state.ui;
  // The cast gives null for a missing starter and for another UpdateStarter type alike; the status
  // then stays as it is.
  auto* starter = dynamic_cast<ProgramUpdateStarter*>(ui.update_starter.get());
  if (starter == nullptr || !starter->receiver()) return;
  std::optional<update::UpdateReceiver>& receiver = starter->receiver();
  auto event = receiver->try_recv();
  if (!event) {
    if (event.error() == core::RecvError::Empty) return;
    // The job ended without reporting: without this the row would show
    // "Checking..." or "Updating..." for good.
    ui.update_status.value = UpdateStatus::Error{"Update stopped without a result"};
    receiver.reset();
    return;
  }
  // The event is already taken, so the next tick returns early instead of polling a finished job
  // and replacing its result with an error.
  receiver.reset();
  apply(ui, *event);
}

}  // namespace app::update_events
