#pragma once
// A MIDI message that can drive an action: a note-on with a velocity above 0
// or a control change with a value above 0. The MIDI input callback builds
// it (midi/service.hpp) and the main loop dispatches it (app/midi.hpp). Four
// bytes; the first three form the learn table's key.

#include <cstdint>

#include "midi/mapping.hpp"

namespace midi {

struct MidiEvent {
  MidiMessageType message_type = MidiMessageType::NoteOn;
  std::uint8_t channel = 0;  // 0 to 15
  std::uint8_t number = 0;   // note or controller number
  std::uint8_t value = 0;    // velocity or controller value

  MidiControl control() const { return MidiControl{channel, message_type, number}; }

  friend bool operator==(const MidiEvent&, const MidiEvent&) = default;
};

}  // namespace midi
