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

}  // namespace json::detail
