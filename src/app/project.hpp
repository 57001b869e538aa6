#pragma once
// The session and the running services: the snapshot that turns the
// application state into a SessionState (saved as state.json at quit and
// after a bounce, and the body of every project file), and the inverse that
// makes the running services show a session (a new project, a loaded one).
// AppState::save_state, defined here, writes the snapshot. Main thread.

#include "app/services.hpp"
#include "app/session_parts.hpp"
#include "app/state.hpp"
#include "core/error.hpp"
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

}  // namespace app::project
