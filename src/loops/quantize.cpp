#include "loops/quantize.hpp"

#include "json/variant.hpp"

namespace loops {

std::string_view name(NoteValue value) {
  const auto index = static_cast<std::size_t>(value);
  return index < kNoteValueNames.size() ? kNoteValueNames[index] : kNoteValueNames[0];
}

core::Result<NoteValue> read_note_value(const json::Node& node, state::ReadNotes& notes) {
  // A grid name this version does not know costs only the grid.
  return state::read_unit_enum_or(node, kNoteValueNames, kDefaultNoteValue, notes);
}

core::Result<NoteValue> read_json(const json::Node& node, json::Tag<NoteValue>) {
  return json::read_unit_enum<NoteValue>(node, kNoteValueNames);
}

void write_json(json::Writer& out, NoteValue value) { json::write_unit_enum(out, value, kNoteValueNames); }

core::Result<QuantizeParams> read_quantize_params(const json::Node& node, state::ReadNotes& notes) {
  QuantizeParams params;
  json::Record record(node, "struct QuantizeParams");
  record.required("note_value", params.note_value, [&](const json::Node& n) { return read_note_value(n, notes); })
      .required("swing_percent", params.swing_percent)
      .required("shift_ticks", params.shift_ticks);
  return record.finish(params);
}

void write_json(json::Writer& out, const QuantizeParams& params) {
  out.begin_object();
  out.field("note_value", params.note_value);
  out.field("swing_percent", params.swing_percent);
  out.field("shift_ticks", params.shift_ticks);
  out.end_object();
}

}  // namespace loops
