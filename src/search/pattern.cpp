/*
 * Turns a query string into the atoms that the matcher tests. The query is cut at unescaped
 * spaces, then each piece loses its operators in a fixed order: "!", a start operator, a closing
 * "$". What remains is unescaped, split into units and case folded into the needle. No state is
 * kept between calls.
 */
#include "search/pattern.hpp"

#include <algorithm>
#include <string>

#include "search/text.hpp"

namespace search::pattern {
namespace {

// The pieces between the spaces that cut: a space directly after a
// backslash belongs to its piece. Empty pieces are left out.
std::vector<std::string_view> cut_pieces(std::string_view query) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i < query.size(); ++i) {
    if (query[i] != ' ' || (i > 0 && query[i - 1] == '\\')) continue;
    if (i > start) pieces.push_back(query.substr(start, i - start));
    start = i + 1;
  }
  if (start < query.size()) pieces.push_back(query.substr(start));
  return pieces;
}

// The needle text with each backslash that escapes a space removed.
std::string unescape_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == ' ') continue;
    out.push_back(text[i]);
  }
  return out;
}

// Keeps the first code point of each unit, as load_units does for a display, so both sides compare
// alike. Accents stay, since parse_piece still has to look for them.
std::vector<char32_t> folded_units(std::string_view text) {
  std::vector<text::Unit> units;
  text::split_units(text, units);
  std::vector<char32_t> needle;
  needle.reserve(units.size());
  for (const text::Unit& unit : units) needle.push_back(text::fold_case(unit.first));
  return needle;
}

Atom parse_piece(std::string_view piece) {
  Atom atom;
  bool escaped_bang = false;
  if (piece.starts_with('!')) {
    atom.negated = true;
    piece.remove_prefix(1);
  } else if (piece.starts_with("\\!")) {
    piece.remove_prefix(1);
    escaped_bang = true;
  }

  // An escaped "!" is an ordinary first character, so no start operator
  // can follow it.
  if (!escaped_bang) {
    if (piece.starts_with('^')) {
      atom.kind = AtomKind::Prefix;
      piece.remove_prefix(1);
    } else if (piece.starts_with('\'')) {
      atom.kind = AtomKind::Substring;
      piece.remove_prefix(1);
    } else if (piece.starts_with("\\^") || piece.starts_with("\\'")) {
      piece.remove_prefix(1);
    }
  }

  bool literal_dollar = false;
  // Tested before the plain "$", which would also match this ending and make "kick\$" a postfix
  // atom.
  if (piece.size() >= 2 && piece.ends_with("\\$")) {
    piece.remove_suffix(2);
    literal_dollar = true;
  } else if (piece.ends_with('$')) {
    piece.remove_suffix(1);
    atom.kind = atom.kind == AtomKind::Fuzzy ? AtomKind::Postfix : AtomKind::Exact;
  }
  // Has to follow the "$" step: if "!x$" became a substring earlier, that step would make it Exact
  // instead of Postfix.
  if (atom.negated && atom.kind == AtomKind::Fuzzy) atom.kind = AtomKind::Substring;

  atom.needle = folded_units(unescape_spaces(piece));
  if (literal_dollar) atom.needle.push_back(U'$');
  atom.fold_accents =
      std::ranges::all_of(atom.needle, [](char32_t c) { return text::fold_accent(c) == c; });
  return atom;
}

}  // namespace

std::vector<Atom> parse(std::string_view query) {
  std::vector<Atom> atoms;
  for (const std::string_view piece : cut_pieces(query)) {
    Atom atom = parse_piece(piece);
    // The matcher reads the needle's first unit without a check, so an empty one must not get
    // through.
    if (!atom.needle.empty()) atoms.push_back(std::move(atom));
  }
  return atoms;
}

}  // namespace search::pattern
