/*
 * Words errors about a value by joining a message, its position in the text and its path. A child
 * Node keeps a pointer to its parent, so path() climbs those links and writes the steps from the
 * root down. The invalid_ methods only choose the wording and the mark; error() then adds the
 * position and the path.
 */
#include "json/node.hpp"

#include <fmt/format.h>

#include <iterator>
#include <utility>

#include "core/quoted.hpp"
#include "json/number_format.hpp"

namespace json {

Node::Node(const Document& document) : document_(&document), value_(&document.value()) {}

Node::Node(const Value& value) : document_(nullptr), value_(&value) {}

// The child takes its parent's document_, so the root alone decides whether errors below it look
// up positions.
Node::Node(const Node& parent, const Value& value, Step step, std::string_view name, std::size_t index)
    : document_(parent.document_), value_(&value), parent_(&parent), step_(step), name_(name), index_(index) {}

Node Node::member(std::string_view name, const Value& child) const {
  return Node(*this, child, Step::Member, name, 0);
}

Node Node::element(std::size_t index, const Value& child) const {
  return Node(*this, child, Step::Element, {}, index);
}

Node Node::entry(std::string_view key, const Value& child) const { return Node(*this, child, Step::Entry, key, 0); }

std::vector<Node> Node::elements() const {
  std::vector<Node> nodes;
  nodes.reserve(value_->size());
  std::size_t index = 0;
  // Each child points at this Node, not at the vector, so moving the vector leaves the links
  // intact.
  for (const Value& child : *value_) nodes.push_back(element(index++, child));
  return nodes;
}

std::string Node::path() const {
  std::string out;
  append_path(out);
  return out;
}

void Node::append_path(std::string& out) const {
  // The parent writes first: "pads", then "pads[2]", then "pads[2].name".
  if (parent_ != nullptr) parent_->append_path(out);
  switch (step_) {
    case Step::Root:
      return;
    case Step::Member:
      if (!out.empty()) out += '.';
      out += name_;
      return;
    case Step::Element:
      fmt::format_to(std::back_inserter(out), "[{}]", index_);
      return;
    case Step::Entry:
      fmt::format_to(std::back_inserter(out), "[{}]", core::quoted(name_));
      return;
  }
}

core::Error Node::error(std::string_view message, Mark mark) const {
  std::string text(message);
  if (document_ != nullptr) {
    // Without a position the message goes straight on to the path.
    if (const auto at = document_->position_of(*value_, mark)) {
      text += fmt::format(" at line {} column {}", at->line, at->column);
    }
  }
  if (const std::string at = path(); !at.empty()) text += fmt::format(" ({})", at);
  return core::Error(std::move(text));
}

core::Error Node::invalid_type(std::string_view expected) const {
  // serde_json points at a container's opening bracket, at a scalar's end.
  const Mark mark = value_->is_structured() ? Mark::Begin : Mark::End;
  return error(fmt::format("invalid type: {}, expected {}", unexpected(), expected), mark);
}

core::Error Node::invalid_value(std::string_view expected) const {
  return error(fmt::format("invalid value: {}, expected {}", unexpected(), expected));
}

core::Error Node::invalid_length(std::size_t length, std::string_view expected) const {
  // Marked at the value's end even for an array, where invalid_type marks the beginning.
  return error(fmt::format("invalid length {}, expected {}", length, expected));
}

std::string Node::unexpected() const {
  const Value& v = *value_;
  switch (v.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case Value::value_t::number_unsigned:
      // Read as unsigned, since 18446744073709551615 would come out as -1 through the signed
      // branch below.
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Value::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Value::value_t::number_float:
      // format_f64 keeps a whole float apart from an integer: 1.0 gives `1.0`, not `1`.
      return fmt::format("floating point `{}`", format_f64(v.get<double>()));
    case Value::value_t::string:
      return fmt::format("string {}", core::quoted(v.get_ref<const std::string&>()));
    case Value::value_t::array:
      return "sequence";
    case Value::value_t::object:
      return "map";
    case Value::value_t::binary:
    case Value::value_t::discarded:
      break;
  }
  return "unknown value";
}

}  // namespace json
