/*
 * Reads an enum value from its bare-name or one-member-object form and words the errors for names
 * that do not fit. read_variant() looks the name up in the caller's table and returns a Variant
 * with the index and, for the object form, the payload node. The caller then picks unit() or
 * payload() by that index, and only there is it checked whether the form suits the variant.
 */
#include "json/variant.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <utility>

#include "core/quoted.hpp"

namespace json {
namespace {

// The name as the message shows it: control characters and the like escaped
// so that text from a file cannot break a log line.
std::string shown(std::string_view name) {
  const std::string quoted = core::quoted(name);
  // Drops the quotes at both ends, as the message puts the name in backquotes.
  return quoted.substr(1, quoted.size() - 2);
}

std::optional<std::size_t> index_of(std::string_view name, std::span<const std::string_view> names) {
  const auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) return std::nullopt;
  return static_cast<std::size_t>(found - names.begin());
}

}  // namespace

Variant::Variant(Node node, std::size_t index, std::string_view name, std::optional<Node> payload)
    : node_(std::move(node)), index_(index), name_(name), payload_(std::move(payload)) {}

core::Result<void> Variant::unit() const {
  // The error is placed at the payload, the part that should not be there.
  if (payload_ && !payload_->is_null()) return core::fail(payload_->invalid_type("unit"));
  return {};
}

core::Result<Node> Variant::payload(std::string_view kind) const {
  if (!payload_) return core::fail(node_.error(fmt::format("invalid type: unit variant, expected {}", kind)));
  return *payload_;
}

std::string unknown_variant_message(std::string_view name, std::span<const std::string_view> names) {
  // Only the name from the file is escaped; the names of the table go in as they are.
  std::string message = fmt::format("unknown variant `{}`, ", shown(name));
  switch (names.size()) {
    case 0:
      return message + "there are no variants";
    case 1:
      return message + fmt::format("expected `{}`", names[0]);
    case 2:
      return message + fmt::format("expected `{}` or `{}`", names[0], names[1]);
    default:
      message += "expected one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) message += ", ";
        message += fmt::format("`{}`", names[i]);
      }
      return message;
  }
}

core::Result<Variant> read_variant(const Node& node, std::span<const std::string_view> names) {
  const Value& value = node.value();
  if (value.is_string()) {
    const std::string& name = value.get_ref<const std::string&>();
    const std::optional<std::size_t> index = index_of(name, names);
    if (!index) return core::fail(node.error(unknown_variant_message(name, names)));
    // The name is taken from the table, not from the document: Variant keeps a view, so the
    // table's text must outlive it.
    return Variant(node, *index, names[*index], std::nullopt);
  }
  if (value.is_object()) {
    const auto& members = value.get_ref<const Value::object_t&>();
    // Members are counted, not distinct names, so {"A": 1, "A": 2} fails here, as does {}.
    if (members.size() != 1) return core::fail(node.invalid_value("map with a single key"));
    const auto& [name, payload] = members.front();
    // Made before the lookup because an unknown name is reported through this node, with the mark
    // on its key.
    const Node payload_node = node.member(name, payload);
    const std::optional<std::size_t> index = index_of(name, names);
    if (!index) return core::fail(payload_node.error(unknown_variant_message(name, names), Mark::Key));
    return Variant(node, *index, names[*index], payload_node);
  }
  return core::fail(node.invalid_type("string or map"));
}

}  // namespace json
