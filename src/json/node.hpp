#pragma once
// A view of one value in a parsed document together with the path that leads
// to it. Readers walk the tree through Nodes so that every error names the
// bad value: serde_json's message with its line and column, then the path.
//
//   invalid value: integer `256`, expected u8 at line 7 column 23 (quantization.default_amount)
//   missing field `number` at line 12 column 5 (midi.mappings[0][0])
//
// Paths: record fields as `.name` (no dot before the first), array elements
// as `[3]`, map entries as `["key"]` with the key debug-quoted (so text from a
// file cannot break the log line). The root has an empty path and no
// parenthesis. A value built in code rather than parsed has no positions;
// its errors carry the path alone.
//
// A Node refers to a Document (or Value) and must not outlive it. A child
// (member(), element(), entry(), elements()) also refers to the Node it was
// taken from and to the name it was given, and must not outlive them either:
// the path is only put together when an error or a note asks for it, so that
// reading a large document does not build a string for every value. A copy
// refers to what the original refers to. Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "json/document.hpp"

namespace json {

class Node {
 public:
  // The document's root value.
  explicit Node(const Document& document);
  // A value that was not parsed from text.
  explicit Node(const Value& value);

  const Value& value() const { return *value_; }
  // The path from the root, made when asked for.
  std::string path() const;
  bool is_null() const { return value_->is_null(); }

  // Children. REQUIRES: `child` is a member, element or entry of value().
  Node member(std::string_view name, const Value& child) const;
  Node element(std::size_t index, const Value& child) const;
  Node entry(std::string_view key, const Value& child) const;

  // The elements of an array. REQUIRES: value().is_array().
  std::vector<Node> elements() const;

  // An error about this value: `message` at its position, then the path.
  core::Error error(std::string_view message, Mark mark = Mark::End) const;
  // "invalid type: string \"a\", expected u32"
  core::Error invalid_type(std::string_view expected) const;
  // "invalid value: integer `256`, expected u8"
  core::Error invalid_value(std::string_view expected) const;
  // "invalid length 9, expected an array of length 10"
  core::Error invalid_length(std::size_t length, std::string_view expected) const;

  // How serde_json names the value in those messages: null, boolean `true`,
  // integer `-1`, floating point `1.5`, string "a", sequence, map.
  std::string unexpected() const;

 private:
  // How this Node was reached from its parent.
  enum class Step : std::uint8_t { Root, Member, Element, Entry };

  Node(const Node& parent, const Value& value, Step step, std::string_view name, std::size_t index);
  void append_path(std::string& out) const;

  const Document* document_;  // null for a value not parsed from text
  const Value* value_;
  const Node* parent_ = nullptr;
  Step step_ = Step::Root;
  std::string_view name_;  // Member, Entry
  std::size_t index_ = 0;  // Element
};

}  // namespace json
