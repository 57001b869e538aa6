#pragma once
// The MIDI tab's learn flow: which phase it is in, the working copy of the
// mapping table that the mappings view lists, and the cursor of the action
// menu. The main loop's capture (app/midi.hpp) and the MIDI tab's keys
// (app/handlers/midi_learn.hpp) move it from phase to phase; the drawing
// reads it. Main thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>

#include "midi/mapping.hpp"

namespace midi {

// The action menu's position: level 0 the top menu (index 0 transport, 1
// pads, 2 loops, 3 scenes); level 1 the transport entry; level 2 ten slots
// of `list` (0 pads, 1 loops, 2 scenes); level 3 one pad (`list` holds the
// pad; index 0 the whole pad, 1 to 10 its chops 0 to 9).
struct LearnCursor {
  static constexpr std::uint8_t kTopMenu = 0;
  static constexpr std::uint8_t kTransportMenu = 1;
  static constexpr std::uint8_t kSlotMenu = 2;
  static constexpr std::uint8_t kPadMenu = 3;
  static constexpr std::uint8_t kPadsList = 0;
  static constexpr std::uint8_t kLoopsList = 1;
  static constexpr std::uint8_t kScenesList = 2;

  std::uint8_t level = kTopMenu;
  std::uint8_t list = 0;
  std::uint8_t index = 0;

  friend bool operator==(const LearnCursor&, const LearnCursor&) = default;
};

// The cursor that puts the menu on `action`: Pad n on pad n's menu, a chop
// on its row, a loop or scene slot on its row of its list, Transport on the
// transport entry; the top menu for none, and for an action naming a pad,
// slot or chop of 10 or more (never indexed).
LearnCursor cursor_for(const std::optional<MappableAction>& action);

namespace learn {
// The mappings list is shown and an incoming control is captured.
struct Listening {
  friend bool operator==(const Listening&, const Listening&) = default;
};
// The captured control is already bound to `action`.
struct Assigned {
  MappableAction action;
  MidiControl control;
  friend bool operator==(const Assigned&, const Assigned&) = default;
};
// An action is being chosen for `control`.
struct Choosing {
  MidiControl control;
  LearnCursor cursor;
  friend bool operator==(const Choosing&, const Choosing&) = default;
};
// The chosen `action` is bound to `other` already.
struct Conflict {
  MappableAction action;
  MidiControl control;
  MidiControl other;
  LearnCursor saved_cursor;
  friend bool operator==(const Conflict&, const Conflict&) = default;
};
}  // namespace learn

using MidiLearnPhase = std::variant<learn::Listening, learn::Assigned, learn::Choosing, learn::Conflict>;

// Present exactly while the MIDI tab is shown.
struct MidiLearnState {
  MidiLearnPhase phase = learn::Listening{};
  MidiMappingTable working;  // a copy of the saved table, refreshed after every change
  std::size_t selected = 0;  // index into working.sorted_entries()

  friend bool operator==(const MidiLearnState&, const MidiLearnState&) = default;
};

}  // namespace midi
