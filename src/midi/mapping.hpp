#pragma once
// The MIDI learn table: which control of a MIDI controller (a note or a
// controller number on a channel) runs which action. The settings file
// stores it under `midi.mappings`; the MIDI tab edits it and the main loop's
// dispatch consults it. This header holds the key and value types, the table
// with its one insertion rule (`set`) and the JSON form. Main thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.hpp"
#include "json/node.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "state/lenient.hpp"

namespace midi {

enum class MidiMessageType : std::uint8_t { ControlChange = 0, NoteOn = 1 };

inline constexpr std::array<std::string_view, 2> kMidiMessageTypeNames{"ControlChange", "NoteOn"};

// The table's key. Equality and hashing use all three fields.
struct MidiControl {
  std::uint8_t channel = 0;  // 0 to 15
  MidiMessageType message_type = MidiMessageType::NoteOn;
  std::uint8_t number = 0;  // note or controller number

  friend bool operator==(const MidiControl&, const MidiControl&) = default;
  friend auto operator<=>(const MidiControl&, const MidiControl&) = default;
};

// The table's values; numbers are pads, loop slots, scenes and chops 0 to 9.
struct PadAction {
  std::uint8_t pad = 0;
  friend bool operator==(const PadAction&, const PadAction&) = default;
};
struct LoopSlotAction {
  std::uint8_t slot = 0;
  friend bool operator==(const LoopSlotAction&, const LoopSlotAction&) = default;
};
struct SceneSlotAction {
  std::uint8_t slot = 0;
  friend bool operator==(const SceneSlotAction&, const SceneSlotAction&) = default;
};
struct TransportAction {
  friend bool operator==(const TransportAction&, const TransportAction&) = default;
};
struct PadChopAction {
  std::uint8_t pad = 0;
  std::uint8_t chop = 0;
  friend bool operator==(const PadChopAction&, const PadChopAction&) = default;
};

// In the order of the JSON names below.
using MappableAction = std::variant<PadAction, LoopSlotAction, SceneSlotAction, TransportAction, PadChopAction>;

inline constexpr std::array<std::string_view, 5> kMappableActionNames{"Pad", "LoopSlot", "SceneSlot", "Transport",
                                                                      "PadChop"};

// Whether every pad, slot, scene and chop number of `action` is 9 or less,
// so that it can index the ten of each.
bool names_valid_indices(const MappableAction& action);

struct MidiControlHash {
  std::size_t operator()(const MidiControl& control) const noexcept {
    return std::hash<std::uint32_t>{}(static_cast<std::uint32_t>(control.channel) << 16 |
                                      static_cast<std::uint32_t>(control.message_type) << 8 | control.number);
  }
};

class MidiMappingTable {
 public:
  using Map = std::unordered_map<MidiControl, MappableAction, MidiControlHash>;

  // Binds `control` to `action`: first removes every entry bound to an equal
  // action, so that an action has at most one control, then inserts or
  // overwrites `control`.
  void set(const MidiControl& control, const MappableAction& action);
  // Removes the entry of `control`, when there is one.
  void remove_by_control(const MidiControl& control) { entries_.erase(control); }
  // The control bound to an action equal to `action` (the invariant of set()
  // leaves at most one).
  std::optional<MidiControl> control_for_action(const MappableAction& action) const;
  // The entries ordered by action: Transport, then the pads with each pad's
  // chops right after it, then the loop slots, then the scenes.
  std::vector<std::pair<MidiControl, MappableAction>> sorted_entries() const;

  const Map& entries() const { return entries_; }
  Map& entries() { return entries_; }
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

  friend bool operator==(const MidiMappingTable&, const MidiMappingTable&) = default;

 private:
  Map entries_;
};

// "Note" for NoteOn, "CC" for ControlChange.
std::string_view message_type_text(MidiMessageType type);
// "Note 36 ch 10": the type, the number and the channel counted from 1 (in
// int: a settings file may hold any channel up to 255).
std::string control_text(const MidiControl& control);
// "Pad 1", "Loop 1", "Scene 1", "Transport (Play/Stop)", "Pad 1 Chop 1", with
// the numbers as slot labels (9 reads "0").
std::string action_label(const MappableAction& action);

// JSON: an array of [control, action] pairs. A control is {"channel": u8,
// "message_type": "NoteOn"|"ControlChange", "number": u8}, all three
// required, also read as the array [channel, message_type, number] and with
// message_type also as {"NoteOn": null}. An action is {"Pad": n},
// {"LoopSlot": n}, {"SceneSlot": n}, "Transport" or {"PadChop": [pad, chop]}
// ({"PadChop": {"pad": p, "chop": c}} is read too).
//
// Reading inserts each pair with `set`, in file order. A pair with an
// unknown message type or action name, or one naming a pad, slot, scene or
// chop above 9, is left out with a note. The writer emits the pairs ordered
// by control, so that saving an unchanged table writes the same bytes.
[[nodiscard]] core::Result<MidiMappingTable> read_mapping_table(const json::Node& node, state::ReadNotes& notes);
void write_json(json::Writer& out, const MidiMappingTable& table);
void write_json(json::Writer& out, const MidiControl& control);
void write_json(json::Writer& out, const MappableAction& action);

}  // namespace midi
