#pragma once
// The replay of loops: the main loop hands every command of the
// loop-scheduler thread to handle_loop_trigger, which plays a due hit like a
// key would (the pad's sample, or one chop of it, through the playback
// service), keeps the per-pad activity the interface shows, cuts a loop's
// leftover pad voices when its cycle starts again and counts the active
// scene's repeats. Problems become the status text; nothing fails.
// get_effective_events is the view of a slot's events as they will sound,
// for the loop and scene visualizers. Main thread only.

#include <cstddef>
#include <optional>
#include <vector>

#include "app/playback_port.hpp"
#include "core/channel.hpp"
#include "loops/events.hpp"
#include "loops/state.hpp"

namespace app {

class AppState;
class MainLoop;

// One command from the scheduler. A hit of a slot that neither plays nor
// overdubs (left in the channel after a stop), of a muted slot or of a muted
// track is dropped. A hit's velocity is not used: a loop replays a pad at
// the level of a key hit.
void handle_loop_trigger(AppState& state, const loops::LoopTriggerCommand& command);
void handle_loop_trigger(AppState& state, PlaybackPort& playback, const loops::LoopTriggerCommand& command);

// Plugs the loop-scheduler's trigger channel into the main loop: each time
// it is ready, every waiting command is handled in arrival order, so the
// hits of one scheduler pass sound back to back.
void listen_for_loop_triggers(MainLoop& loop, core::Receiver<loops::LoopTriggerCommand> triggers);

// The slot's events with its quantize settings applied, sorted by time; the
// events as recorded for a cycle of length 0; none for an empty, armed or
// recording slot, or a slot above 9.
std::optional<std::vector<loops::LoopEvent>> get_effective_events(const AppState& state, std::size_t slot);

}  // namespace app
