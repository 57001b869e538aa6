/*
 * Checks the text layer under the search: cutting text into units, folding accents and case, and
 * the ASCII test. A unit carries its first character together with a byte offset and length, so
 * the tests look at the characters and at the byte ranges separately. The folding functions work
 * on one character at a time and are tested without any splitting.
 */
#include "search/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using search::text::Unit;

// Keeps only the first character of each unit, so a combining mark or the rest of an emoji
// sequence does not appear in the result.
std::vector<char32_t> unit_chars(std::string_view text) {
  std::vector<Unit> units;
  search::text::split_units(text, units);
  std::vector<char32_t> chars;
  for (const Unit& unit : units) chars.push_back(unit.first);
  return chars;
}

TEST(SearchText, UnitsAreBytesForAsciiAndClustersOtherwise) {
  struct Case {
    std::string_view name;
    std::string_view text;
    std::vector<char32_t> chars;
  };
  // The invalid byte sits in a split literal, since "b" is a hex digit and would otherwise join
  // the escape.
  const Case kCases[] = {
      {"ascii bytes", "Kick 01", {U'K', U'i', U'c', U'k', U' ', U'0', U'1'}},
      {"ascii control bytes count too", "a\tb", {U'a', U'\t', U'b'}},
      {"precomposed accent", "Café", {U'C', U'a', U'f', U'é'}},
      {"combining accent joins its letter", "Cafe\u0301!", {U'C', U'a', U'f', U'e', U'!'}},
      {"emoji family is one cluster", "a\U0001F468\u200D\U0001F469\u200D\U0001F467b", {U'a', U'\U0001F468', U'b'}},
      {"CJK one per character", "鼓音", {U'鼓', U'音'}},
      {"invalid byte is one replacement unit", "a\xff" "b", {U'a', U'\uFFFD', U'b'}},
      {"a mark after a control character stands alone", "é\t\u0301", {U'é', U'\t', U'\u0301'}},
      {"CR LF is one cluster", "é\r\nx", {U'é', U'\r', U'x'}},
      {"regional indicators pair up", "é\U0001F1FA\U0001F1F8\U0001F1E9\U0001F1EA",
       {U'é', U'\U0001F1FA', U'\U0001F1E9'}},
      {"empty", "", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(unit_chars(c.text), c.chars);
  }
}

TEST(SearchText, UnitsCoverTheTextWithoutGaps) {
  const std::string text = "Ünter Cafe\u0301 鼓.wav";
  std::vector<Unit> units;
  search::text::split_units(text, units);
  // Offsets and lengths count bytes: each unit must start where the one before ended, and the sum
  // must reach text.size(). The "e" with its combining accent is a single unit of three bytes.
  std::size_t next = 0;
  for (const Unit& unit : units) {
    EXPECT_EQ(unit.offset, next);
    next += unit.length;
  }
  EXPECT_EQ(next, text.size());
}

TEST(SearchText, AccentFoldingOnlyTakesLatinLettersWithCanonicalMarks) {
  struct Case {
    char32_t c;
    char32_t folded;
  };
  // Case survives the folding, and stacked marks all go, as in Ǟ to A. Letters such as ø and æ
  // have no canonical decomposition, 가 decomposes into letters that are not Latin, and the
  // ligature ﬁ has only a compatibility decomposition, so these stay.
  const Case kCases[] = {
      {U'é', U'e'}, {U'É', U'E'}, {U'ñ', U'n'}, {U'Ǟ', U'A'},  {U'ự', U'u'}, {U'ç', U'c'},
      {U'ø', U'ø'}, {U'ß', U'ß'}, {U'æ', U'æ'}, {U'가', U'가'}, {U'鼓', U'鼓'}, {U'e', U'e'},
      {U'×', U'×'}, {U'ﬁ', U'ﬁ'},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<std::uint32_t>(c.c));
    EXPECT_EQ(search::text::fold_accent(c.c), c.folded);
  }
}

// Case folding leaves accents alone (É gives é, not e), and characters without case come back
// unchanged.
TEST(SearchText, CaseFoldingLowersEveryScript) {
  EXPECT_EQ(search::text::fold_case(U'K'), U'k');
  EXPECT_EQ(search::text::fold_case(U'É'), U'é');
  EXPECT_EQ(search::text::fold_case(U'Ω'), U'ω');
  EXPECT_EQ(search::text::fold_case(U'鼓'), U'鼓');
  EXPECT_EQ(search::text::fold_case(U'1'), U'1');
}

TEST(SearchText, AsciiTest) {
  EXPECT_TRUE(search::text::is_ascii(""));
  EXPECT_TRUE(search::text::is_ascii("Drums/Kicks/Kick 01.wav and more than eight bytes"));
  // The only character outside ASCII is near the end, so a test that looked at just the first
  // eight bytes would miss it.
  EXPECT_FALSE(search::text::is_ascii("Drums/Kicks/Kick 01.wav and more than eight bytés"));
  EXPECT_FALSE(search::text::is_ascii("\x80"));
}

}  // namespace
