#pragma once
// The fast way through a well-formed document, for json::parse: one pass over
// the text that builds the value tree and notes where each value stood,
// without the character-by-character bookkeeping that wording an error needs.
//
// It gives up, returning none, at anything out of the ordinary: any syntax
// error, a byte that is not part of well-formed UTF-8 (a byte-order mark
// included), a number beyond a double, a lone surrogate escape, nesting
// deeper than json::parse allows. json::parse then parses the text again the
// careful way, which finds the error and words it. So for every text it does
// take, the tree and the spans are exactly those the careful way would make.
//
// Pure; any thread.

#include <optional>
#include <string_view>

#include "json/document.hpp"

namespace json::detail {

[[nodiscard]] std::optional<Tree> read_well_formed(std::string_view text);

// The same pass noting no positions, for readers whose errors are worded from
// a parse of their own (json/value_tree.hpp).
[[nodiscard]] std::optional<Value> read_well_formed_values(std::string_view text);

// Empties every array and object from the leaves up. nlohmann's own
// destructor moves the children of each container to a stack of its own
// first, an allocation per object; a container that is already empty needs
// none. Nesting is bounded by the parse's depth limit.
void take_apart(Value& value);

}  // namespace json::detail
