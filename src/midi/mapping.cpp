#include "midi/mapping.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "json/variant.hpp"

namespace midi {
namespace {

inline constexpr std::uint8_t kHighestIndex = 9;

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

core::Result<std::optional<MappableAction>> read_action(const json::Node& node, state::ReadNotes& notes) {
  if (state::is_unknown_variant(node, kMappableActionNames)) {
    state::note_dropped(notes, node);
    return std::optional<MappableAction>();
  }
  core::Result<json::Variant> variant = json::read_variant(node, kMappableActionNames);
  if (!variant) return core::fail(std::move(variant).error());

  const auto with_index = [&](auto make) -> core::Result<std::optional<MappableAction>> {
    core::Result<std::uint8_t> index = read_index(*variant);
    if (!index) return core::fail(std::move(index).error());
    return std::optional<MappableAction>(make(*index));
  };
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

// The numbers an action names; the dispatch indexes pads, slots, scenes and
// chops with them, so none may exceed 9.
bool indices_in_range(const MappableAction& action) {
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
          return a.slot <= kHighestIndex;
        }
      },
      action);
}

}  // namespace

void MidiMappingTable::set(const MidiControl& control, const MappableAction& action) {
  std::erase_if(entries_, [&](const auto& entry) { return entry.second == action; });
  entries_.insert_or_assign(control, action);
}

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
    if (!*control || !*action) continue;
    if (!indices_in_range(**action)) {
      notes.push_back(fmt::format("Dropped MIDI mapping {}: it names a pad, slot, scene or chop above 9", pair.path()));
      continue;
    }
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
  std::vector<const MidiMappingTable::Map::value_type*> pairs;
  pairs.reserve(table.size());
  for (const auto& entry : table.entries()) pairs.push_back(&entry);
  std::ranges::sort(pairs, {}, [](const auto* entry) { return entry->first; });

  out.begin_array();
  for (const auto* entry : pairs) out.begin_array().value(entry->first).value(entry->second).end_array();
  out.end_array();
}

}  // namespace midi
