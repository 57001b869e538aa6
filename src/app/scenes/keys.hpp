#pragma once
// The scene keys of the scenes layer and of the MIDI scene actions: the
// scene slot key (launch, cue, or take back a queued stop), the transport
// key on the selected scene (cue, launch, queue a stop or stop) and the
// after-behaviour switch. Switches that wait for the running loops' cycle
// end are cued at that instant and carried out by the engine tick. Each
// writes one status line. Main thread only.

#include <cstddef>

#include "app/playback_port.hpp"
#include "app/scenes/namespace.hpp"

namespace app {
class AppState;
}

namespace app::scenes {

// The key of scene `index`. An index above 9 (a value from a MIDI mapping
// file, say) does nothing.
void handle_scene_key(std::size_t index, AppState& state);
void handle_scene_key(std::size_t index, AppState& state, PlaybackPort& playback);

// The transport key on the scenes layer's selected scene.
void cue_selected_scene(AppState& state);
void cue_selected_scene(AppState& state, PlaybackPort& playback);

// Flips the selected scene's after-behaviour: "after: Stop" or
// "after: Play Next Scene".
void toggle_after_behavior(AppState& state);

}  // namespace app::scenes
