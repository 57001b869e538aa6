#pragma once
// Lenient reading for the program's own files, where one value that this
// version does not understand should cost that value, not the whole file: an
// enumeration name written by a newer version or by a hand edit becomes the
// field's default (or its list element is left out), and the reader notes
// what it replaced so that the caller can log it once the whole document has
// been read. Everything else that is wrong (a wrong type, an integer outside
// its width, a repeated field, trailing text) still rejects the document, as
// the strict JSON layer does.
//
// Used by the readers of state.json, config.json and project files and of
// the records inside them. Pure apart from log_notes; any thread.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/error.hpp"
#include "json/node.hpp"
#include "json/variant.hpp"
#include "logging/log.hpp"

namespace state {

// One line per value a reader replaced or left out.
using ReadNotes = std::vector<std::string>;

// True when the value has the shape of an enumeration ("Name", or an object
// with the single key Name) and Name is not one of `names`.
bool is_unknown_variant(const json::Node& node, std::span<const std::string_view> names);

// Notes "Unknown {path} \"{name}\", using {fallback}" for a value for which
// is_unknown_variant holds.
void note_unknown(ReadNotes& notes, const json::Node& node, std::string_view fallback);
// Notes "Unknown {path} \"{name}\", dropped".
void note_dropped(ReadNotes& notes, const json::Node& node);

// A data-less enumeration ("Name" or {"Name": null}) with `names` indexed by
// the enum's numbers; an unknown name gives `fallback` and a note.
template <typename E>
  requires std::is_enum_v<E>
[[nodiscard]] core::Result<E> read_unit_enum_or(const json::Node& node, std::span<const std::string_view> names,
                                                E fallback, ReadNotes& notes) {
  if (is_unknown_variant(node, names)) {
    note_unknown(notes, node, names[static_cast<std::size_t>(fallback)]);
    return fallback;
  }
  return json::read_unit_enum<E>(node, names);
}

// The same, where an unknown name leaves the value out: none and a note.
template <typename E>
  requires std::is_enum_v<E>
[[nodiscard]] core::Result<std::optional<E>> read_unit_enum_or_drop(const json::Node& node,
                                                                    std::span<const std::string_view> names,
                                                                    ReadNotes& notes) {
  if (is_unknown_variant(node, names)) {
    note_dropped(notes, node);
    return std::optional<E>();
  }
  core::Result<E> value = json::read_unit_enum<E>(node, names);
  if (!value) return core::fail(std::move(value).error());
  return std::optional<E>(*value);
}

// A number narrowed to a 32-bit float; a value beyond the float range (which
// would narrow to an infinity) gives `fallback`, the key's default, since no
// file may hold a number that is not finite.
[[nodiscard]] core::Result<float> read_finite_f32_or(const json::Node& node, float fallback);

// Logs each note as a warning.
void log_notes(const logging::Logger& log, const ReadNotes& notes);

}  // namespace state
