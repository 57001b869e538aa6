#pragma once
// The interactive program: everything after the command line. `run` goes
// through the start-up in its fixed order (legacy folders, settings, the log
// file, the start folder, the terminal takeover and the splash, analytics,
// the saved session, the services, the folder-permission screen when the
// start folder was refused, the application state, the logo intro, the
// input thread), runs the main loop until the user quits, and then shuts
// down (app/shutdown.hpp): state.json saved, analytics told, the terminal
// restored. Termination signals from outside end the program the same way
// as a quit (app/signals.hpp).
//
// Main thread; called once per process.

#include <optional>
#include <string>

#include "core/error.hpp"

namespace app {

// Runs the interactive program from the start path (as typed) with the
// start-up update check allowed or not. Restores the terminal before it
// returns, so an error can be printed on the normal screen.
core::Result<void> run(std::optional<std::string> start_path, bool update_check);

}  // namespace app
