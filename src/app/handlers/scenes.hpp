#pragma once
// The scenes layer's keys: the root route ("/scenes/{}") selects, launches,
// cues and clears scenes and moves to the other layers; the editor route
// ("/scenes/{}/editor") edits the selected scene's loops, repeats and what
// follows it. While the scene editor's state (AppUiState::scene_edit) is
// present its rows take the arrow keys; without it (the route reached by
// going back, or after a project load) only a few keys act. Main thread.

#include "app/handlers/disposition.hpp"
#include "app/route.hpp"
#include "app/state.hpp"
#include "fs/file_system.hpp"
#include "term/key.hpp"

namespace app::handlers::scenes {

// Never fails. `files` is where the onboarding progress is saved when a
// loop first joins scene 1 or 2.
KeyDisposition handle_scenes(const Route::Scenes& route, const term::KeyEvent& key, AppState& state,
                             const fs::FileSystem& files = fs::os_file_system());

}  // namespace app::handlers::scenes
