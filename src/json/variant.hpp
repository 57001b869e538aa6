#pragma once
// Enums in the external-tag forms that serde gives them:
//
//   a variant without data   "Stop"
//   a variant with data      {"Mono": 3}   {"Stereo": [0, 1]}   {"PadChop": {"pad": 1, "chop": 2}}
//
// A name that is not one of the enum's is "unknown variant `X`, expected one
// of `A`, `B`, `C`" (serde's wording: "expected `A`" for a single name,
// "expected `A` or `B`" for two). Names match exactly, case included.
//
// Reading an enum whose variants carry no data, with names in the order of
// the enum's values 0, 1, 2, ...:
//
//   constexpr std::array<std::string_view, 2> kWhenLoopEndsNames{"Stop", "KeepPlaying"};
//   core::Result<WhenLoopEnds> read_json(const json::Node& node, json::Tag<WhenLoopEnds>) {
//     return json::read_unit_enum<WhenLoopEnds>(node, kWhenLoopEndsNames);
//   }
//   void write_json(json::Writer& out, WhenLoopEnds value) {
//     json::write_unit_enum(out, value, kWhenLoopEndsNames);
//   }
//
// An enum with data reads the variant first, then its payload:
//
//   core::Result<json::Variant> variant = json::read_variant(node, kChannelSelectionNames);
//   switch (variant->index()) {
//     case 0: variant->unit() ...              // "Default"
//     case 1: variant->payload() -> read<std::uint8_t>(...)  // {"Mono": n}
//   }
//
// and writes with write_unit_enum/Writer::string for the bare names and
// write_variant for the others. Pure; any thread.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "core/error.hpp"
#include "json/node.hpp"
#include "json/write.hpp"

namespace json {

// An enum value as read: which name it has and, in the {"Name": payload}
// form, its payload.
class Variant {
 public:
  Variant(Node node, std::size_t index, std::string_view name, std::optional<Node> payload);

  std::size_t index() const { return index_; }
  std::string_view name() const { return name_; }

  // Succeeds for a variant without data: "Name", or {"Name": null}, which
  // serde accepts as well. Otherwise "invalid type: ..., expected unit".
  [[nodiscard]] core::Result<void> unit() const;

  // The payload of {"Name": payload}. The bare "Name" form fails with
  // "invalid type: unit variant, expected newtype variant"; `kind` names what
  // was expected ("struct variant", "tuple variant").
  [[nodiscard]] core::Result<Node> payload(std::string_view kind = "newtype variant") const;

 private:
  Node node_;  // the string or the one-member object
  std::size_t index_;
  std::string_view name_;
  std::optional<Node> payload_;
};

// Reads "Name" or {"Name": payload}, where Name is one of `names`; the index
// is the position in `names`. Anything else: "invalid type: ..., expected
// string or map"; an object without exactly one member: "invalid value: map,
// expected map with a single key".
[[nodiscard]] core::Result<Variant> read_variant(const Node& node, std::span<const std::string_view> names);

// The message for a name that is not in `names`.
std::string unknown_variant_message(std::string_view name, std::span<const std::string_view> names);

// An enum without data, `names` indexed by the enum's underlying values.
template <typename E>
requires std::is_enum_v<E>
[[nodiscard]] core::Result<E> read_unit_enum(const Node& node, std::span<const std::string_view> names) {
  core::Result<Variant> variant = read_variant(node, names);
  if (!variant) return core::fail(std::move(variant).error());
  if (core::Result<void> unit = variant->unit(); !unit) return core::fail(std::move(unit).error());
  return static_cast<E>(variant->index());
}

// REQUIRES: the value's underlying number is an index into `names`.
template <typename E>
requires std::is_enum_v<E>
void write_unit_enum(Writer& out, E value, std::span<const std::string_view> names) {
  out.string(names[static_cast<std::size_t>(value)]);
}

// {"Name": payload}
template <typename T>
void write_variant(Writer& out, std::string_view name, const T& payload) {
  out.begin_object().key(name).value(payload).end_object();
}

}  // namespace json
