#include "json/node.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <utility>

#include "core/quoted.hpp"
#include "json/number_format.hpp"

namespace json {

Node::Node(const Document& document) : Node(&document, &document.value(), std::string()) {}

Node::Node(const Value& value) : Node(nullptr, &value, std::string()) {}

Node::Node(const Document* document, const Value* value, std::string path)
    : document_(document), value_(value), path_(std::move(path)) {}

// Paths are made for every value a reader visits, so they are put together
// by hand rather than through a format string.
Node Node::member(std::string_view name, const Value& child) const {
  if (path_.empty()) return Node(document_, &child, std::string(name));
  std::string path;
  path.reserve(path_.size() + 1 + name.size());
  path.append(path_).append(1, '.').append(name);
  return Node(document_, &child, std::move(path));
}

Node Node::element(std::size_t index, const Value& child) const {
  std::array<char, 24> digits{};
  const char* const end = std::to_chars(digits.data(), digits.data() + digits.size(), index).ptr;
  const auto length = static_cast<std::size_t>(end - digits.data());
  std::string path;
  path.reserve(path_.size() + length + 2);
  path.append(path_).append(1, '[').append(digits.data(), length).append(1, ']');
  return Node(document_, &child, std::move(path));
}

Node Node::entry(std::string_view key, const Value& child) const {
  return Node(document_, &child, fmt::format("{}[{}]", path_, core::quoted(key)));
}

std::vector<Node> Node::elements() const {
  std::vector<Node> nodes;
  nodes.reserve(value_->size());
  std::size_t index = 0;
  for (const Value& child : *value_) nodes.push_back(element(index++, child));
  return nodes;
}

core::Error Node::error(std::string_view message, Mark mark) const {
  std::string text(message);
  if (document_ != nullptr) {
    if (const auto at = document_->position_of(*value_, mark)) {
      text += fmt::format(" at line {} column {}", at->line, at->column);
    }
  }
  if (!path_.empty()) text += fmt::format(" ({})", path_);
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
      return fmt::format("integer `{}`", v.get<std::uint64_t>());
    case Value::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<std::int64_t>());
    case Value::value_t::number_float:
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
