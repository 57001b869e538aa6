#pragma once
// What the main thread does with MIDI: each MidiEvent that the main loop
// takes from the MIDI input (capture while the MIDI tab learns, else the
// mapped action), and the interface tick's drain of the monitor channel
// into the MIDI monitor, with the MIDI real-time transport messages. Main
// thread.

#include <chrono>

#include "app/playback_port.hpp"
#include "app/state.hpp"
#include "midi/event.hpp"

namespace app::midi {

// One MidiEvent from the main loop. While the learn flow is present it is
// captured when the flow listens (ignored in every other phase), with no
// onboarding check. Otherwise, on a route that takes global keys, the
// control's action in the saved table runs, followed by one onboarding
// check. An action naming a pad, slot, scene or chop of 10 or more is
// ignored before anything changes.
void handle_midi_event(AppState& state, const ::midi::MidiEvent& event);
void handle_midi_event(AppState& state, const ::midi::MidiEvent& event, PlaybackPort& playback);

// The capture of the learn flow alone: Listening becomes Assigned (the
// working copy binds the control) or Choosing (its cursor seeded from the
// last learned action). False when the flow is absent or not listening.
bool capture_control(AppState& state, const ::midi::MidiControl& control);

// How long a message counts towards the message rate.
inline constexpr std::chrono::seconds kRateWindow{1};

// Step 16 of the interface tick: every waiting MonitorEvent into the
// monitor (log, first time stamp, channel lights, last note, rate), the
// rate window moved on, and the last Start, Continue or Stop of the tick run
// on the transport when the settings allow it and the route takes global
// keys. Nothing without a monitor receiver.
void drain_midi_monitor(AppState& state);
void drain_midi_monitor(AppState& state, PlaybackPort& playback);

}  // namespace app::midi
