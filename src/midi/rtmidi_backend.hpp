#pragma once
// The MIDI input facility over RtMidi: Core MIDI on macOS; on Linux the
// ALSA sequencer or JACK. VELKO_MIDI_API ("jack" or "alsa") picks the Linux
// one; unset, the ALSA sequencer when its client opens, else JACK.
//
// RtMidi prints its errors to standard error and throws unless an error
// callback is set, and its constructor runs before one can be: construction
// is captured (its printing and its exception become the client's error
// text, logged at debug level) with ALSA's and JACK's own printers silenced,
// and every later call is checked through the callback. Nothing reaches the
// terminal.
//
// Time stamps: RtMidi gives each message the seconds since the previous one
// on the same port; a port's first message takes the clock's monotonic time
// in microseconds, later ones add the delta (saturating).

#include <memory>
#include <optional>
#include <string_view>

#include "core/clock.hpp"
#include "midi/backend.hpp"

namespace midi {

enum class MidiApi : std::uint8_t { Platform, Alsa, Jack };

inline constexpr const char* kMidiApiVariable = "VELKO_MIDI_API";

// The API a VELKO_MIDI_API value names ("jack", "alsa"); none for another
// value or none.
std::optional<MidiApi> parse_midi_api(const char* value);

// The API to use: the named one, else the platform's (on Linux: the ALSA
// sequencer when it opens, else JACK).
MidiApi choose_midi_api(std::optional<MidiApi> named);

// `clock` stamps each port's first message and must outlive every port.
std::unique_ptr<Backend> make_rtmidi_backend(MidiApi api, std::shared_ptr<const core::Clock> clock);

}  // namespace midi
