#include "search/pattern.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using search::pattern::Atom;
using search::pattern::AtomKind;

// The short form of an atom: kind letter, "!" when negated, "~" when it
// compares accents as typed, then the needle.
std::string describe(const Atom& atom) {
  std::string out;
  switch (atom.kind) {
    case AtomKind::Fuzzy: out = "F"; break;
    case AtomKind::Substring: out = "S"; break;
    case AtomKind::Prefix: out = "P"; break;
    case AtomKind::Postfix: out = "E"; break;
    case AtomKind::Exact: out = "X"; break;
  }
  if (atom.negated) out += "!";
  if (!atom.fold_accents) out += "~";
  out += ":";
  for (const char32_t c : atom.needle) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      out += "<" + std::to_string(static_cast<std::uint32_t>(c)) + ">";
    }
  }
  return out;
}

std::vector<std::string> describe_all(std::string_view query) {
  std::vector<std::string> out;
  for (const Atom& atom : search::pattern::parse(query)) out.push_back(describe(atom));
  return out;
}

TEST(SearchPattern, QueriesBecomeAtoms) {
  struct Case {
    std::string_view query;
    std::vector<std::string> atoms;
  };
  const Case kCases[] = {
      {"kick", {"F:kick"}},
      {"KICK", {"F:kick"}},
      {"kick snare", {"F:kick", "F:snare"}},
      {"  kick   snare ", {"F:kick", "F:snare"}},
      {"'kick", {"S:kick"}},
      {"^kick", {"P:kick"}},
      {"kick$", {"E:kick"}},
      {"^kick$", {"X:kick"}},
      {"'kick$", {"X:kick"}},
      {"!kick", {"S!:kick"}},
      {"!^drums", {"P!:drums"}},
      {"!wav$", {"E!:wav"}},
      {"!x$", {"E!:x"}},
      {"!'x", {"S!:x"}},
      // Escapes make the operator characters ordinary.
      {"\\!x", {"F:!x"}},
      {"\\!^x", {"F:!^x"}},
      {"\\^x", {"F:^x"}},
      {"\\'x", {"F:'x"}},
      {"x\\$", {"F:x$"}},
      {"X\\$", {"F:x$"}},
      {"\\$", {"F:$"}},
      {"^x\\$", {"P:x$"}},
      {"a\\ b", {"F:a b"}},
      {"^a\\ b$", {"X:a b"}},
      {"a\\b", {"F:a\\b"}},
      // Only the space cuts; a tab stays in its atom.
      {"a\tb", {"F:a\tb"}},
      // Pieces that leave nothing are dropped.
      {"!", {}},
      {"^", {}},
      {"'", {}},
      {"$", {}},
      {"^$", {}},
      {"!^", {}},
      {"   ", {}},
      {"", {}},
      {"! kick", {"F:kick"}},
      // Accents: a needle with a foldable letter compares accents as typed.
      {"cafe", {"F:cafe"}},
      {"café", {"F~:caf<233>"}},
      {"CAFÉ", {"F~:caf<233>"}},
      {"ø", {"F:<248>"}},
      {"鼓", {"F:<40723>"}},
      // A combining accent joins its letter: the unit is the letter.
      {"cafe\u0301", {"F:cafe"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(describe_all(c.query), c.atoms);
  }
}

}  // namespace
