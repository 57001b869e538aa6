#pragma once
// The update jobs' side of the application: the starter through which the
// settings dialog starts an update check or a self-update, and the interface
// tick's one-shot receive of the job's event, which sets the update status
// the dialog shows and, after a self-update, the status line. Main thread.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/state.hpp"
#include "update/event.hpp"

namespace app::update_events {

// The program's starter. It keeps the receiver of the job it started last
// (replacing, and so dropping, an earlier one) until that job's one event
// has been taken.
class ProgramUpdateStarter final : public UpdateStarter {
 public:
  using Spawn = std::function<update::UpdateReceiver()>;
  // Empty: update::spawn_update_check and update::spawn_self_update.
  explicit ProgramUpdateStarter(Spawn check = {}, Spawn self_update = {});

  void start_check(AppUiState& ui) override;
  // The job checks again and installs whatever is newest by then.
  void start_self_update(AppUiState& ui, const std::string& version) override;

  std::optional<update::UpdateReceiver>& receiver() { return receiver_; }

 private:
  Spawn check_;
  Spawn self_update_;
  std::optional<update::UpdateReceiver> receiver_;
};

std::shared_ptr<UpdateStarter> program_update_starter();

// Tick step 6: one receive without waiting. The first event sets the status
// and drops the receiver; a job that ended without its event gives the
// error "Update stopped without a result".
void handle_update_event(AppState& state);
// One event (the step's work, also for tests).
void apply(AppUiState& ui, const update::UpdateEvent& event);

}  // namespace app::update_events
