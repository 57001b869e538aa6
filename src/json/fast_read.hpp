#pragma once
// The two ways json::parse turns text into a value tree.
//
// read_well_formed: the fast way, for the common case of a well-formed
// document. One pass over the text builds the tree and notes where each value
// stood, without the character-by-character bookkeeping that wording an error
// needs. It gives up, returning none, at anything out of the ordinary: any
// syntax error, a byte that is not part of well-formed UTF-8 (a byte-order
// mark included), a number beyond a double, a lone surrogate escape, nesting
// deeper than kMaxDepth.
//
// parse_carefully: nlohmann's parser with every character counted, which finds
// the first error and words it as serde_json would. json::parse leaves it the
// texts that the fast way gives up on.
//
// For every text the fast way takes, its tree and spans are exactly those of
// the careful way. Pure; any thread.

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "json/document.hpp"

namespace json::detail {

// serde_json's limit: the 128th nested array or object is refused.
inline constexpr std::size_t kMaxDepth = 127;

// A parsed text before it becomes a Document.
struct Tree {
  std::unique_ptr<Value> root;
  std::vector<Span> spans;               // one per value, in the order the values start
  std::vector<std::size_t> line_starts;  // offsets just after each line feed
};

[[nodiscard]] std::optional<Tree> read_well_formed(std::string_view text);

// Defined with json::parse (json/document.cpp).
[[nodiscard]] core::Result<Tree> parse_carefully(std::string_view text);

}  // namespace json::detail
