#pragma once
// Launching and stopping scenes, the steps shared by the scene key, the
// scenes layer's transport key, the engine tick's due switches and the
// bounce, and the counting of the active scene's repeats at the cycle starts
// of its longest loop. A launch makes exactly the scene's loops play, from
// the session clock. Main thread only.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "app/playback_port.hpp"
#include "app/scenes/namespace.hpp"
#include "loops/state.hpp"
#include "scenes/manager.hpp"

namespace app {
class AppState;
}

namespace app::scenes {

// What a launch does beyond making the scene's loops play. The bounce turns
// all three off.
struct LaunchOptions {
  bool unmute_loops = true;     // clears the mute flag of all ten loop slots
  bool show_status = true;      // "scene {}: playing ({}↑ {}↓)"
  bool mark_onboarding = true;  // sets and saves the `played_scene` onboarding flag once
};

// Among the masked slots that hold a loop length (armed overdub, overdub,
// stopped, cued, playing), the longest; the higher slot on equal lengths.
std::optional<std::size_t> find_longest_loop_in_mask(const LoopMask& mask,
                                                     const std::array<loops::LoopSlot, loops::kSlotCount>& slots);

// Launches scene `index` now: it becomes the active, playing scene, its
// longest loop the reference with no cycles counted, and the loop manager
// plays exactly its loops from the session clock. False, changing no loop
// and no text, for a scene without loops or above 9.
bool launch_scene(AppState& state, PlaybackPort& playback, std::size_t index, LaunchOptions options = {});
bool launch_scene(AppState& state, std::size_t index, LaunchOptions options = {});

// What a stop does beyond ending the active scene. The bounce stops
// silently, and stops every loop even when no scene is active.
struct StopOptions {
  bool show_status = true;                // "scene {}: stopped"
  bool stop_loops_without_scene = false;  // apply the empty mask without an active scene too
};

// Stops the active scene now: no scene is active, it becomes Stopped (from
// Cued or Playing), every playing loop stops, "scene {}: stopped". Nothing
// without an active scene.
void stop_active_scene(AppState& state, PlaybackPort& playback);
void stop_active_scene(AppState& state, PlaybackPort& playback, StopOptions options);
void stop_active_scene(AppState& state);

// When the current cycle of the longest playing loop ends, seen from `now`;
// none when no loop plays.
std::optional<SceneInstant> cue_time(const AppState& state, SceneInstant now);

// A cycle start of loop slot `slot` reported by the loop scheduler at
// session frame `position`. Counts toward the active scene's repeats only
// when `slot` is the reference loop, plays, and is at least one cycle past
// its start frame (a cycle start left over from a scene switch that stopped
// and restarted the slot is no repeat). When the count reaches the scene's
// repeats, the scene is cued to stop now, or, with PlayNextScene and a next
// scene that has loops, both are cued now so the engine tick switches.
void count_cycle_start(AppState& state, std::size_t slot, std::uint64_t position);

}  // namespace app::scenes
