/*
 * Keeps the table that binds controls to actions and turns it into sorted lists, display text and
 * JSON, and back from JSON. Reading passes each pair through a control reader and an action reader
 * with three outcomes: an error that ends the whole read, an empty optional that drops just that
 * pair, or a value. Pairs that pass the index check go in through set(), so a loaded table keeps
 * the rule of one control per action. The visits over the action type must stay in step with the
 * variant and its JSON names.
 */
#include "midi/mapping.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "json/variant.hpp"
#include "labels/labels.hpp"

namespace midi {
namespace {

// Pads, slots, scenes and chops all count from 0, so the last of ten is 9.
inline constexpr std::uint8_t kHighestIndex = 9;

// Reads one control. The message type goes into an optional first, so that a dropped type can be
// told apart from a real one; an empty result tells the table reader to skip the pair.
core::Result<std::optional<MidiControl>> read_control(const json::Node& node, state::ReadNotes& notes) {
  MidiControl control;
  std::optional<MidiMessageType> type;
  json::Record record(node, "struct MidiControl");
  record.required("channel", control.channel)
      .required("message_type", type,
                [&](const json::Node& n) {
                  return state::read_unit_enum_or_drop<MidiMessageType>(n, kMidiMessageTypeNames, notes);
                })
      .required("number", control.number);
  // An error in the record is returned before the type is looked at, so a pair is dropped quietly
  // only when the rest of its control reads well.
  if (core::Result<void> done = record.finish(); !done) return core::fail(std::move(done).error());
  if (!type) return std::optional<MidiControl>();
  control.message_type = *type;
  return std::optional<MidiControl>(control);
}

core::Result<std::uint8_t> read_index(const json::Variant& variant) {
  core::Result<json::Node> payload = variant.payload();
  if (!payload) return core::fail(std::move(payload).error());
  return json::read<std::uint8_t>(*payload);
}

core::Result<PadChopAction> read_pad_chop(const json::Variant& variant) {
  core::Result<json::Node> payload = variant.payload("struct variant");
  if (!payload) return core::fail(std::move(payload).error());
  PadChopAction action;
  json::Record record(*payload, "struct variant MappableAction::PadChop");
  record.required("pad", action.pad).required("chop", action.chop);
  return record.finish(action);
}

// Reads one action. Numbers are not range-checked here: {"Pad": 12} comes back as a value, and the
// table reader drops it with its own note.
core::Result<std::optional<MappableAction>> read_action(const json::Node& node, state::ReadNotes& notes) {
  // This test has to precede read_variant, whose failure ends the read of the whole table; an
  // unknown name should cost only its own pair.
  if (state::is_unknown_variant(node, kMappableActionNames)) {
    state::note_dropped(notes, node);
    return std::optional<MappableAction>();
  }
  core::Result<json::Variant> variant = json::read_variant(node, kMappableActionNames);
  if (!variant) return core::fail(std::move(variant).error());

  // Shared by the three actions whose payload is a single number. The caller's `make` picks the
  // type, which keeps loop and scene slots apart although their structs look alike.
  const auto with_index = [&](auto make) -> core::Result<std::optional<MappableAction>> {
    core::Result<std::uint8_t> index = read_index(*variant);
    if (!index) return core::fail(std::move(index).error());
    return std::optional<MappableAction>(make(*index));
  };
  // The cases are positions in kMappableActionNames, so reordering that array would build the
  // wrong actions. Position 4, PadChop, takes the default.
  switch (variant->index()) {
    case 0: return with_index([](std::uint8_t n) { return MappableAction(PadAction{n}); });
    case 1: return with_index([](std::uint8_t n) { return MappableAction(LoopSlotAction{n}); });
    case 2: return with_index([](std::uint8_t n) { return MappableAction(SceneSlotAction{n}); });
    case 3:
      if (core::Result<void> unit = variant->unit(); !unit) return core::fail(std::move(unit).error());
      return std::optional<MappableAction>(TransportAction{});
    default: {
      core::Result<PadChopAction> chop = read_pad_chop(*variant);
      if (!chop) return core::fail(std::move(chop).error());
      return std::optional<MappableAction>(*chop);
    }
  }
}

}  // namespace

// If CC 7 runs pad 2 and Note 36 runs loop 1, setting Note 36 to pad 2 removes the CC 7 entry and
// overwrites the other, leaving one entry; loop 1 then has no control.
void MidiMappingTable::set(const MidiControl& control, const MappableAction& action) {
  // The erase comes before the insert because afterwards it would match the new entry too and
  // remove it.
  std::erase_if(entries_, [&](const auto& entry) { return entry.second == action; });
  entries_.insert_or_assign(control, action);
}

bool names_valid_indices(const MappableAction& action) {
  return std::visit(
      [](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, PadAction>) {
          return a.pad <= kHighestIndex;
        } else if constexpr (std::is_same_v<A, PadChopAction>) {
          return a.pad <= kHighestIndex && a.chop <= kHighestIndex;
        } else if constexpr (std::is_same_v<A, TransportAction>) {
          return true;
        } else {
          // Loop and scene slots share this branch because both have a `slot` member.
          return a.slot <= kHighestIndex;
        }
      },
      action);
}

// The map is keyed by control, so finding an action means scanning the entries, and the cost grows
// with the table.
std::optional<MidiControl> MidiMappingTable::control_for_action(const MappableAction& action) const {
  for (const auto& [control, bound] : entries_) {
    if (bound == action) return control;
  }
  return std::nullopt;
}

namespace {

// (group, pad or slot number, chop position) for the order of sorted_entries.
std::array<int, 3> sort_key(const MappableAction& action) {
  return std::visit(
      [](const auto& a) -> std::array<int, 3> {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, TransportAction>) {
          return {0, 0, 0};
        } else if constexpr (std::is_same_v<A, PadAction>) {
          return {1, a.pad, 0};
        } else if constexpr (std::is_same_v<A, PadChopAction>) {
          // The added 1 puts chops after their own pad and before the next: pad 2 is {1, 2, 0},
          // its chop 0 is {1, 2, 1}, and pad 3 is {1, 3, 0}.
          return {1, a.pad, a.chop + 1};
        } else if constexpr (std::is_same_v<A, LoopSlotAction>) {
          return {2, a.slot, 0};
        } else {
          return {3, a.slot, 0};
        }
      },
      action);
}

}  // namespace

// Sorts a copy, so positions in the result stay as they are when the table changes later, and a
// caller has to fetch a new list to see the change.
std::vector<std::pair<MidiControl, MappableAction>> MidiMappingTable::sorted_entries() const {
  std::vector<std::pair<MidiControl, MappableAction>> entries(entries_.begin(), entries_.end());
  // The control breaks ties, so that the order never depends on the hash map.
  std::ranges::sort(entries, [](const auto& a, const auto& b) {
    const auto ka = sort_key(a.second);
    const auto kb = sort_key(b.second);
    if (ka != kb) return ka < kb;
    return a.first < b.first;
  });
  return entries;
}

std::string_view message_type_text(MidiMessageType type) {
  return type == MidiMessageType::NoteOn ? "Note" : "CC";
}

// Controller 74 on channel 0 gives "CC 74 ch 1"; only the channel is shifted, the number is shown
// as stored.
std::string control_text(const MidiControl& control) {
  return fmt::format("{} {} ch {}", message_type_text(control.message_type), control.number,
                     static_cast<int>(control.channel) + 1);
}

std::string action_label(const MappableAction& action) {
  return std::visit(
      [](const auto& a) -> std::string {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, PadAction>) {
          return fmt::format("Pad {}", labels::slot_label(a.pad));
        } else if constexpr (std::is_same_v<A, LoopSlotAction>) {
          return fmt::format("Loop {}", labels::slot_label(a.slot));
        } else if constexpr (std::is_same_v<A, SceneSlotAction>) {
          return fmt::format("Scene {}", labels::slot_label(a.slot));
        } else if constexpr (std::is_same_v<A, TransportAction>) {
          return "Transport (Play/Stop)";
        } else {
          // Both numbers pass through slot_label, so pad 0 with chop 9 reads "Pad 1 Chop 0".
          return fmt::format("Pad {} Chop {}", labels::slot_label(a.pad), labels::slot_label(a.chop));
        }
      },
      action);
}

// A wrong shape anywhere fails the whole table and the pairs read so far are lost, while unknown
// names and numbers above 9 cost one pair each.
core::Result<MidiMappingTable> read_mapping_table(const json::Node& node, state::ReadNotes& notes) {
  if (!node.value().is_array()) return core::fail(node.invalid_type("a sequence"));
  MidiMappingTable table;
  for (const json::Node& pair : node.elements()) {
    constexpr std::string_view kPairExpected = "a tuple of size 2";
    if (!pair.value().is_array()) return core::fail(pair.invalid_type(kPairExpected));
    const std::vector<json::Node> parts = pair.elements();
    if (parts.size() < 2) return core::fail(pair.invalid_length(parts.size(), kPairExpected));
    if (parts.size() > 2) return core::fail(json::detail::surplus_elements(pair, 2));

    core::Result<std::optional<MidiControl>> control = read_control(parts[0], notes);
    if (!control) return core::fail(std::move(control).error());
    core::Result<std::optional<MappableAction>> action = read_action(parts[1], notes);
    if (!action) return core::fail(std::move(action).error());
    // Both halves are read before this test, so a pair with two unknown names leaves a note for
    // each, and a malformed action is an error even beside a dropped control.
    if (!*control || !*action) continue;
    if (!names_valid_indices(**action)) {
      notes.push_back(fmt::format("Dropped MIDI mapping {}: it names a pad, slot, scene or chop above 9", pair.path()));
      continue;
    }
    // Later pairs win: a second pair with the same control overwrites the first, and one with the
    // same action takes it over from the earlier control.
    table.set(**control, **action);
  }
  return table;
}

void write_json(json::Writer& out, const MidiControl& control) {
  out.begin_object();
  out.field("channel", control.channel);
  out.key("message_type");
  json::write_unit_enum(out, control.message_type, kMidiMessageTypeNames);
  out.field("number", control.number);
  out.end_object();
}

// The names written here must match kMappableActionNames, or a saved action would be dropped as
// unknown when it is read again.
void write_json(json::Writer& out, const MappableAction& action) {
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<A, PadAction>) {
          json::write_variant(out, "Pad", a.pad);
        } else if constexpr (std::is_same_v<A, LoopSlotAction>) {
          json::write_variant(out, "LoopSlot", a.slot);
        } else if constexpr (std::is_same_v<A, SceneSlotAction>) {
          json::write_variant(out, "SceneSlot", a.slot);
        } else if constexpr (std::is_same_v<A, TransportAction>) {
          out.string("Transport");
        } else {
          json::write_variant(out, "PadChop", std::pair(a.pad, a.chop));
        }
      },
      action);
}

void write_json(json::Writer& out, const MidiMappingTable& table) {
  // Pointers to the map's entries are sorted instead of copies; they stay valid because the table
  // is not changed while it is written.
  std::vector<const MidiMappingTable::Map::value_type*> pairs;
  pairs.reserve(table.size());
  for (const auto& entry : table.entries()) pairs.push_back(&entry);
  // Controls compare by channel, then message type, then number, so on one channel CC 90 comes
  // before Note 3.
  std::ranges::sort(pairs, {}, [](const auto* entry) { return entry->first; });

  out.begin_array();
  for (const auto* entry : pairs) out.begin_array().value(entry->first).value(entry->second).end_array();
  out.end_array();
}

}  // namespace midi
