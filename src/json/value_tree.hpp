#pragma once
// The values of a well-formed text without the record of where each one
// stood, for a reader that reads large files often and words its errors
// rarely (the project files). Parsing this way notes no spans and no line
// starts; a Node made of the tree reads exactly as one made of a Document,
// except that its errors carry the path alone. So a reader that fails on it
// parses the text again with json::parse, whose tree words the error with
// its line and column:
//
//   if (const auto tree = json::parse_values(text)) {
//     if (auto read = read_thing(json::Node(tree->value()))) return read;
//   }
//   auto document = json::parse(text);  // the error, with its position
//
// parse_values gives none for a text that is not plainly well formed (a
// syntax error, bad UTF-8, a number beyond a double, ...); json::parse then
// decides, so it is never refused a text json::parse takes.
//
// Pure; a ValueTree is an immutable value that any one thread may read.

#include <memory>
#include <optional>
#include <string_view>

#include "json/document.hpp"

namespace json {

class ValueTree {
 public:
  explicit ValueTree(Value root);
  ValueTree(ValueTree&&) noexcept = default;
  ValueTree& operator=(ValueTree&&) noexcept;
  ValueTree(const ValueTree&) = delete;
  ValueTree& operator=(const ValueTree&) = delete;
  ~ValueTree();

  const Value& value() const { return *root_; }

 private:
  std::unique_ptr<Value> root_;  // on the heap so that moving keeps the addresses
};

[[nodiscard]] std::optional<ValueTree> parse_values(std::string_view text);

}  // namespace json
