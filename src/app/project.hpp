#pragma once
// The session and the running services: the snapshot that turns the
// application state into a SessionState (saved as state.json at quit and
// after a bounce, and the body of every project file), the inverse that
// makes the running services show a session, and the four project
// operations built on them (a new project, loading one, saving under a name,
// saving the open one again). AppState::save_state, defined here, writes the
// snapshot.
//
// Each operation does its fallible steps before it changes anything, sends
// one analytics event on success and returns its error unchanged for the
// caller to show. Main thread.

#include <cstddef>
#include <filesystem>
#include <string_view>

#include "app/services.hpp"
#include "app/session_parts.hpp"
#include "app/state.hpp"
#include "core/error.hpp"
#include "fs/file_system.hpp"
#include "state/persistence.hpp"

namespace app::project {

// A snapshot of the application state as a new SessionState that owns all
// its data. Reads only; cannot fail. Numbers are copied as they stand (the
// writer replaces non-finite ones by their defaults).
state::SessionState build_session_state(const AppUiState& ui, const AppServices& services);

// Makes the services show `session`: a new file navigator on its folder
// (the saved folder when it exists, else the home folder, else "."), new
// pads, mixer, per-file settings and output history. Every new part is
// built before anything is replaced, so when the folder cannot be listed
// the navigator's error comes back and no service has changed. Playback,
// the output engine and the interface state are left to the caller.
[[nodiscard]] core::Result<void> apply_session_to_services(AppServices& services, const state::SessionState& session);
[[nodiscard]] core::Result<void> apply_session_to_services(AppServices& services, const state::SessionState& session,
                                                           const session_parts::NavigatorOpener& open_navigator);

// The folder a session opens the browser in: its saved folder when that is
// an existing folder, else the home folder, else ".".
std::filesystem::path session_folder(const state::SessionState& session);

// Replaces the session by an empty one: playback stops, the services show
// the default session, no project is open, nothing is unsaved, autoplay and
// pad jump are on, quantize is 1/16 with 50 % swing; the transient interface
// state is reset and the notification "New project" shows for 2 seconds.
// Fails only when the default session's folder cannot be listed (playback
// has stopped by then).
[[nodiscard]] core::Result<void> new_project(AppState& state);

struct LoadReport {
  std::size_t missing_samples = 0;  // pads whose file is missing; they were announced
};

// Opens the project file at `path` (or its backup): playback stops, the
// services show its session, it becomes the open project with nothing
// unsaved, the transient interface state is reset and missing samples are
// announced. A file that cannot be read changes nothing; a session that
// cannot be applied leaves playback stopped.
[[nodiscard]] core::Result<LoadReport> load_project(AppState& state, const std::filesystem::path& path,
                                                    const fs::FileSystem& files = fs::os_file_system());

// Writes the session as the project `name` (replacing a file of that name in
// the Projects folder) and makes it the open project with nothing unsaved.
// Returns the file written. A failure changes nothing.
[[nodiscard]] core::Result<std::filesystem::path> save_project_as(AppState& state, std::string_view name,
                                                                  const fs::FileSystem& files = fs::os_file_system());

// Writes the session over the open project's file, keeping its creation
// time when the old file reads; clears the unsaved flag. Fails with "No
// project path set" when no project is open, or with the write's error
// ("Not a project file: {}" for a path outside the Projects folder).
[[nodiscard]] core::Result<std::filesystem::path> save_current_project(
    AppState& state, const fs::FileSystem& files = fs::os_file_system());

// Brings the interface state of the previous session back to its start:
// selection, chop views, playing chop, pending remote load, selected slot and
// scene, scene editing, loop pad sets, sequence editor, meters and cycle
// counts, status line. Nothing else.
void reset_transient_ui(AppUiState& ui);

// The scenes that hold at least one loop slot.
std::size_t count_scenes(const AppServices& services);

}  // namespace app::project
