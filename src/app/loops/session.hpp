#pragma once
// The loops and scenes across the program's life: the loop manager that the
// service assembly starts with, the start of the loop-scheduler thread with
// the main loop's trigger receiver, the restore of a session's loops and
// scenes (at start-up and when a project or a new session is applied), the
// snapshot that saves them, and the first-loop milestone flag taken from the
// settings. Main thread, during start-up and project operations.

#include <memory>

#include "app/loops/namespace.hpp"
#include "core/channel.hpp"
#include "core/clock.hpp"
#include "core/error.hpp"
#include "loops/events.hpp"
#include "loops/manager.hpp"
#include "loops/scheduler.hpp"

namespace playback {
class PlaybackService;
}
namespace settings {
struct SettingsConfig;
}
namespace state {
struct SessionState;
}

namespace app {
struct AppServices;
}

namespace app::loops {

// Ten empty slots at the output player's rate (44,100 without a player or
// a rate), on `clock`, which must be the application state's clock so that
// loop and scene instants compare with the ticks'. The bridge has no sender.
LoopManager make_loop_manager(std::shared_ptr<const core::Clock> clock, const playback::PlaybackService& playback);

// Starts the "loop-scheduler" thread on the output player's session clock;
// without an OutputPlayer on a counter of its own that never moves (logged
// as "No audio player available for loop scheduler, using fallback
// tracker"). The loop manager's bridge then sends to the thread and
// `services.loop_trigger_rx` holds the main loop's receiver, replacing any
// before. Returns the thread's owner: the caller keeps it for the rest of
// the run (dropping it stops and joins the thread). Fails with "Failed to
// spawn scheduler thread", changing nothing.
[[nodiscard]] core::Result<SchedulerThread> start_scheduler(
    AppServices& services, const core::ThreadStarter& spawner = core::start_system_thread);

// The receiver stored by start_scheduler, taken out for the main loop.
// A second call is a broken invariant: "loop trigger receiver already taken".
core::Receiver<LoopTriggerCommand> take_loop_trigger_receiver(AppServices& services);

// The session's loops (with its master slot), then its scenes: loops come
// back stopped or cued, no scene is active or queued.
void restore_loops_and_scenes(AppServices& services, const state::SessionState& session);

// Writes the loops (`to_saved`), the master slot as `session_loop_source`
// and the ten scenes into `session`.
void snapshot_loops_and_scenes(const AppServices& services, state::SessionState& session);

// FIRST_LOOP_MILESTONE_SENT from the settings' `first_loop_completed`.
void load_first_loop_milestone(const settings::SettingsConfig& settings);

}  // namespace app::loops
