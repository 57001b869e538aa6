#pragma once
// Shared actions of the key handlers that turn a key into sound. For now:
// playing a file on the preview voice, which the browser, the search and
// stars dialogs, flatten mode and the pack dialogs use. Every outcome is
// reported through the status line; nothing is returned. Main thread.

#include <filesystem>

#include "app/services.hpp"
#include "app/state.hpp"

namespace app::handlers::util {

// Plays `path` on the preview voice with the file's own loop mode and trim
// points. `preview` marks an audition from a browsing list: a file that is
// not decoded yet is then decoded in the fast (preview) mode, otherwise in
// full. Status: "audio: output device unavailable" without an output
// player; "play error: {}" when playing fails; "decoding…" while the file
// waits for its decode; "playing (loop)" or "playing" once it sounds.
void play_path_internal(const std::filesystem::path& path, AppUiState& ui, AppServices& services, bool preview);

}  // namespace app::handlers::util
