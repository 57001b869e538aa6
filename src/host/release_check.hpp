#pragma once
// The host's update check: the terminal program's own check of the release
// feed (update::spawn_update_check, on a job of update::jobs()), seen through
// the controller's poll. Toolkit-free; the poll is called from the main loop.

#include <functional>
#include <string>

#include "host/updater_controller.hpp"
#include "update/check.hpp"
#include "update/event.hpp"

namespace host {

// What the controller makes of the check's one event. A self-update event
// never comes from a check; it counts as a check that ended without result.
CheckResult check_result(const update::UpdateEvent& event);

// Polls `receiver` without blocking: nothing while the check runs, then its
// result; a check that ended without sending one fails with "Update stopped
// without a result".
CheckPoll poll_receiver(update::UpdateReceiver receiver);

// Starts one check of the release feed with the options `options` gives at
// each start (the storage server of VELKO_STORAGE_BASE_URL, 30 s, the
// program's update cache by default).
CheckStarter release_check_starter(std::function<update::CheckOptions()> options = update::default_check_options);

// Where a newer release can be downloaded by hand.
std::string download_page();

}  // namespace host
