/*
 * Maps the enum to its stored names and back through one table, where a name's position is the
 * enum's number; the JSON reader and writer share that table.
 */
#include "types/when_loop_ends.hpp"

#include <algorithm>
#include <cstddef>

#include "json/variant.hpp"

namespace types {

std::string_view name(WhenLoopEnds value) {
  const auto index = static_cast<std::size_t>(value);
  // A number past the table reads as "Stop", so the name is always a valid one.
  return index < kWhenLoopEndsNames.size() ? kWhenLoopEndsNames[index] : kWhenLoopEndsNames[0];
}

std::optional<WhenLoopEnds> when_loop_ends_from_name(std::string_view text) {
  const auto found = std::ranges::find(kWhenLoopEndsNames, text);
  if (found == kWhenLoopEndsNames.end()) return std::nullopt;
  return static_cast<WhenLoopEnds>(found - kWhenLoopEndsNames.begin());
}

core::Result<WhenLoopEnds> read_json(const json::Node& node, json::Tag<WhenLoopEnds>) {
  return json::read_unit_enum<WhenLoopEnds>(node, kWhenLoopEndsNames);
}

void write_json(json::Writer& out, WhenLoopEnds value) { out.string(name(value)); }

}  // namespace types
