/*
 * Owns a parsed value tree and passes it to detail::take_apart before letting it go, on
 * destruction and on assignment alike.
 */
#include "json/value_tree.hpp"

#include <utility>

#include "json/fast_read.hpp"

namespace json {

ValueTree::ValueTree(Value root) : root_(std::make_unique<Value>(std::move(root))) {}

ValueTree& ValueTree::operator=(ValueTree&& other) noexcept {
  if (this != &other) {
    if (root_) detail::take_apart(*root_);
    root_ = std::move(other.root_);
  }
  return *this;
}

ValueTree::~ValueTree() {
  // A moved-from tree has a null root_, so there is nothing to take apart.
  if (root_) detail::take_apart(*root_);
}

std::optional<ValueTree> parse_values(std::string_view text) {
  std::optional<Value> root = detail::read_well_formed_values(text);
  if (!root) return std::nullopt;
  return ValueTree(std::move(*root));
}

}  // namespace json
