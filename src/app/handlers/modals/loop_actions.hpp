#pragma once
// The confirmed actions of the loops and scenes layers, which the confirm
// dialog runs once the user confirms: halving a loop, clearing a loop, one
// of its tracks or all its events, and clearing a scene. Each writes its
// status line and sets the unsaved flag when it changed something; none
// navigates (the dialog goes back afterwards). A refused edit takes no undo
// snapshot. The first form of each reads the session clock from the state's
// playback service. Main thread.

#include <cstddef>
#include <optional>

#include "app/playback_port.hpp"
#include "app/state.hpp"

namespace app::handlers::modals {

// Halves a stopped, cued or playing loop longer than one frame, keeping the
// events of the first half; "loop {}: shortened to 0.5x".
void shorten_loop(std::size_t slot, AppState& state);

// Empties the slot, resets the session's default quantize settings and the
// sequence editor's selection; "loop {}: cleared".
void clear_loop(std::size_t slot, AppState& state);

// Without a pad: empties the slot ("loop {}: all events cleared"). With a
// pad: removes that pad's events and its quantize override ("loop {}: track
// {} cleared", two undo steps), or "loop {}: track {} has no events".
void clear_tracks(std::size_t slot, std::optional<std::size_t> pad, AppState& state);

// Resets the scene to an empty one; the active scene stops its loops first.
// "scene {}: cleared".
void clear_scene(std::size_t scene, AppState& state);
void clear_scene(std::size_t scene, AppState& state, PlaybackPort& playback);

}  // namespace app::handlers::modals
