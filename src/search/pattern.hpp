#pragma once
// The query language of the file search: a query is cut into atoms at
// spaces, and every atom must hold for a candidate to match.
//
//   kick      fuzzy: the characters in order, with any gaps
//   'kick     substring: one unbroken run
//   ^kick     prefix: the display begins with it
//   kick$     postfix: the display ends with it
//   ^kick$    exact (also 'kick$)
//   !kick     negated: the display must not contain it (!^x and !x$ negate a
//             prefix or postfix atom likewise)
//
// A backslash makes the operator characters ordinary: "\!" and "\^" or "\'"
// at the start of a piece, "\$" at its end, and "\ " keeps a space inside
// the atom instead of cutting there. Case never matters. Accents on Latin
// letters do not matter either, unless the atom itself holds an accented
// letter ("cafe" finds "Café", "café" does not find "Cafe").
//
// The search parses a query once per change (search::SearchState) and hands
// the atoms to the matcher. Pure; any thread.

#include <cstdint>
#include <string_view>
#include <vector>

namespace search::pattern {

enum class AtomKind : std::uint8_t { Fuzzy, Substring, Prefix, Postfix, Exact };

struct Atom {
  AtomKind kind = AtomKind::Fuzzy;
  bool negated = false;
  // Fold accents of the text before comparing: the needle has no letter
  // that accent folding would change.
  bool fold_accents = true;
  // The needle's units (search::text), lower-cased; never empty.
  std::vector<char32_t> needle;

  friend bool operator==(const Atom&, const Atom&) = default;
};

// The atoms of `query`, in query order. Pieces that leave no needle ("!",
// "^", "'", "$", "^$", runs of spaces) give no atom, so a query of spaces or
// lone operators gives none, and then everything matches.
std::vector<Atom> parse(std::string_view query);

}  // namespace search::pattern
