/*
 * Checks how a query's atoms match a display text: whether they match, which units they hit and
 * how candidates rank. run() parses the query, tells the matcher whether the display is ASCII and
 * collects score and positions; score_of() keeps only the score. No bonus value is written down
 * here: scores are compared with each other, with detail::alignment_score or with the named cap,
 * so the weights can be tuned as long as the orders hold. Fuzzy matching is also checked against a
 * brute-force search.
 */
#include "search/matcher.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "search/pattern.hpp"

namespace {

using search::matcher::Matcher;

// No score means no match, which is different from a score of 0. Positions count display units,
// not bytes.
struct Outcome {
  std::optional<std::uint32_t> score;
  std::vector<std::uint32_t> positions;
};

// Uses a new matcher and an empty position list each time, so nothing carries over between cases.
Outcome run(std::string_view query, std::string_view display) {
  Matcher matcher;
  const std::vector<search::pattern::Atom> atoms = search::pattern::parse(query);
  Outcome outcome;
  outcome.score = matcher.match(display, search::text::is_ascii(display), atoms, outcome.positions);
  return outcome;
}

std::uint32_t score_of(std::string_view query, std::string_view display) {
  const Outcome outcome = run(query, display);
  // EXPECT and not ASSERT, because gtest's ASSERT macros can't be used in a function that returns
  // a value. A miss fails the test and goes on with 0.
  EXPECT_TRUE(outcome.score) << query << " should match " << display;
  return outcome.score.value_or(0);
}

using Positions = std::vector<std::uint32_t>;

TEST(SearchMatcher, AtomsAgainstDisplays) {
  struct Case {
    std::string_view name;
    std::string_view query;
    std::string_view display;
    bool matches;
    Positions positions;
  };
  // Positions are unit indexes: "kck" takes K, c and k of Kick at 0, 2 and 3. A letter with its
  // accent is one unit, so in "Ünter Café.wav" the C is at 6, though it is the eighth byte.
  // Negated atoms add no positions even when they pass, so a match with an empty list is normal.
  // Several atoms append one after the other in query order, repeats included.
  const Case kCases[] = {
      {"fuzzy with gaps", "kck", "Kick.wav", true, {0, 2, 3}},
      {"fuzzy out of order", "kcik", "Kick.wav", false, {}},
      {"case never matters", "KICK", "kick.wav", true, {0, 1, 2, 3}},
      {"word start beats an earlier mid-word run", "kick", "xkick kick", true, {6, 7, 8, 9}},
      {"substring needs one run", "'kck", "Kick.wav", false, {}},
      {"substring takes the best run", "'kick", "xkick/kick", true, {6, 7, 8, 9}},
      {"substring leftmost on ties", "'ab", "ab ab", true, {0, 1}},
      {"prefix", "^drums", "Drums/Kick.wav", true, {0, 1, 2, 3, 4}},
      {"prefix elsewhere fails", "^drums", "Kit/Drums/Kick.wav", false, {}},
      {"prefix skips leading white space", "^kick", "  kick.wav", true, {2, 3, 4, 5}},
      {"prefix of white space does not skip", "^\\ kick", "  kick.wav", false, {}},
      {"prefix of white space", "^\\ kick", " kick.wav", true, {0, 1, 2, 3, 4}},
      {"postfix", "wav$", "Drums/Kick.wav", true, {11, 12, 13}},
      {"postfix skips trailing white space", "wav$", "a.wav  ", true, {2, 3, 4}},
      {"exact", "^kicks$", "Kicks", true, {0, 1, 2, 3, 4}},
      {"exact is the whole display", "^kicks$", "Drums/Kicks", false, {}},
      {"exact skips both ends", "'kicks$", " Kicks ", true, {1, 2, 3, 4, 5}},
      {"negated substring rejects", "!loop", "Loops/kick loop.wav", false, {}},
      {"negated substring passes", "!loop", "Drums/Kick.wav", true, {}},
      {"negated prefix", "!^drums", "Drums/Kick.wav", false, {}},
      {"negated prefix passes elsewhere", "!^drums", "Kit/Drums/Kick.wav", true, {}},
      {"negated postfix", "!wav$", "Drums/Kick.wav", false, {}},
      {"every atom must hold", "kick !loop", "Loops/kick loop.wav", false, {}},
      {"positions atom after atom, repeats kept", "kick kick", "kick", true, {0, 1, 2, 3, 0, 1, 2, 3}},
      {"a literal dollar", "x\\$", "a x$", true, {2, 3}},
      {"escaped bang", "\\!x", "x!y", false, {}},
      {"escaped bang matches", "\\!x", "!x", true, {0, 1}},
      {"accents folded for a plain needle", "cafe", "Café.wav", true, {0, 1, 2, 3}},
      {"accents kept for an accented needle", "café", "Cafe.wav", false, {}},
      {"accented needle, case folded", "café", "CAFÉ.wav", true, {0, 1, 2, 3}},
      {"positions count clusters", "cafe", "Ünter Café.wav", true, {6, 7, 8, 9}},
      {"a combining accent is part of its unit", "kick", "Cafe\u0301 kick", true, {5, 6, 7, 8}},
      {"replacement character matches itself", "\uFFFD", "a\uFFFD.wav", true, {1}},
      {"CJK", "鼓", "Drums/鼓 01.wav", true, {6}},
      {"no atoms match all", "!", "anything", true, {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = run(c.query, c.display);
    // Checked apart from the positions, since a passing negated atom and a failed match both leave
    // the list empty.
    EXPECT_EQ(outcome.score.has_value(), c.matches);
    EXPECT_EQ(outcome.positions, c.positions);
  }
}

TEST(SearchMatcher, RankingOrders) {
  struct Pair {
    std::string_view name;
    std::string_view query;
    std::string_view better;
    std::string_view worse;
  };
  // Both texts of a pair contain the query; they differ in what stands before the hit or in the
  // gaps inside it. Only the order of the two scores is required, not a distance between them.
  const Pair kPairs[] = {
      {"after white space beats after a delimiter", "kick", "a kick", "a/kick"},
      {"after a delimiter beats mid-word", "kick", "a/kick", "akick"},
      {"after punctuation beats mid-word", "kick", "a_kick", "akick"},
      {"a camel hump beats mid-word", "kick", "myKick", "mykick"},
      {"contiguous beats scattered", "kick", "xkickx", "xkxixcxkx"},
      {"contiguous beats word starts with gaps", "kick", "a kick", "a k i c k"},
      {"a shorter gap beats a longer one", "ab", "a_xb", "a_xxxb"},
      {"a run keeps its first bonus", "kick", "Drums/Kick.wav", "Drums/xKick.wav"},
  };
  for (const Pair& p : kPairs) {
    SCOPED_TRACE(p.name);
    EXPECT_GT(score_of(p.query, p.better), score_of(p.query, p.worse));
  }
}

TEST(SearchMatcher, FindsTheBestAlignmentThatLeftmostMisses) {
  // The leftmost subsequence (k, i, c, k one apart) scores less than the
  // whole word after the last space.
  const Outcome outcome = run("kick", "k i c kick");
  // The letters of the last word are at 6 to 9. Taking the first fit for each letter would give 0,
  // 2, 4 and 6.
  EXPECT_EQ(outcome.positions, (Positions{6, 7, 8, 9}));
  // The score must be that of the positions reported, so both have to come from the same
  // alignment.
  EXPECT_EQ(outcome.score, static_cast<std::uint32_t>(search::matcher::detail::alignment_score("k i c kick", outcome.positions)));
  EXPECT_GT(outcome.score.value_or(0),
            static_cast<std::uint32_t>(search::matcher::detail::alignment_score("k i c kick", Positions{0, 2, 4, 6})));
}

// Every subsequence alignment of `needle` in `text`, by brute force.
void best_by_enumeration(std::string_view text, std::string_view needle, std::size_t from, Positions& current,
                         int& best) {
  // Every needle letter is placed, so this alignment is complete and is scored. If none is ever
  // completed, best keeps the value the caller gave it.
  if (current.size() == needle.size()) {
    best = std::max(best, search::matcher::detail::alignment_score(text, current));
    return;
  }
  for (std::size_t j = from; j < text.size(); ++j) {
    // Only the text is lowered, so the needle must already be lower case. The cast to unsigned
    // char is needed because tolower is undefined for negative values.
    const char a = static_cast<char>(std::tolower(static_cast<unsigned char>(text[j])));
    if (a != needle[current.size()]) continue;
    current.push_back(static_cast<std::uint32_t>(j));
    // Going on from j + 1 keeps positions rising and each text letter used once. The entry pushed
    // before the call is popped after it, so the next j starts from the same prefix: "ab" in "aab"
    // gives {0, 2} and then {1, 2}.
    best_by_enumeration(text, needle, j + 1, current, best);
    current.pop_back();
  }
}

TEST(SearchMatcher, FuzzyScoreIsTheBestOfAllAlignments) {
  // A fixed seed gives the same texts on each run and platform, so a failing round can be
  // repeated. The remainder is used below because the results of the standard distributions differ
  // between libraries.
  std::mt19937 random(20240611);
  constexpr std::string_view kAlphabet = "abAB _/-1";
  // Has no space and no pattern sign, so each needle parses to one fuzzy atom. The text alphabet
  // above adds upper case, separators and a sign, to bring up word starts and camel humps.
  constexpr std::string_view kNeedleAlphabet = "ab1";
  Matcher matcher;  // one matcher throughout, as a search state keeps it
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    // Texts of 1 to 14 letters and needles of 1 to 4 keep the brute force small: at most 1001 ways
    // to choose 4 places out of 14.
    const std::size_t length = 1 + random() % 14;
    for (std::size_t i = 0; i < length; ++i) text.push_back(kAlphabet[random() % kAlphabet.size()]);
    std::string needle;
    const std::size_t needle_length = 1 + random() % 4;
    for (std::size_t i = 0; i < needle_length; ++i) needle.push_back(kNeedleAlphabet[random() % kNeedleAlphabet.size()]);

    SCOPED_TRACE("needle \"" + needle + "\" in \"" + text + "\"");
    // The lowest int stands for "no alignment found", which a real score, even a negative one,
    // does not reach.
    int best = std::numeric_limits<int>::min();
    Positions current;
    best_by_enumeration(text, needle, 0, current, best);

    Positions positions;
    const std::optional<std::uint32_t> score =
        matcher.match(text, true, search::pattern::parse(needle), positions);
    if (best == std::numeric_limits<int>::min()) {
      EXPECT_FALSE(score);
      continue;
    }
    ASSERT_TRUE(score);
    // The best alignment may score below zero through its gaps, while the matcher's score is
    // unsigned, so such a match is reported as 0 and still counts as a match.
    EXPECT_EQ(static_cast<int>(*score), std::max(best, 0));
    // The positions reported are an alignment with that score.
    ASSERT_EQ(positions.size(), needle.size());
    // Different alignments can tie, so the positions are not compared with those of the brute
    // force; they only have to earn the same score.
    EXPECT_EQ(std::max(search::matcher::detail::alignment_score(text, positions), 0), static_cast<int>(*score));
  }
}

TEST(SearchMatcher, AnAtomScoreSaturates) {
  const std::string long_text(3000, 'a');
  // A run of 3000 matching letters earns more than one atom may give, so the score stops at the
  // cap.
  EXPECT_EQ(score_of(long_text, long_text), search::matcher::kMaxAtomScore);
}

TEST(SearchMatcher, TheCandidateSumSaturatesInsteadOfWrapping) {
  constexpr std::uint32_t kTop = std::numeric_limits<std::uint32_t>::max();
  EXPECT_EQ(search::matcher::add_atom_score(1, 2), 3U);
  // The largest sum that still fits, which must come out exact. The next one would wrap to 65524
  // and drop a very good candidate to the bottom of the ranking.
  EXPECT_EQ(search::matcher::add_atom_score(kTop - 65535, 65535), kTop);
  EXPECT_EQ(search::matcher::add_atom_score(kTop - 10, 65535), kTop);
  EXPECT_EQ(search::matcher::add_atom_score(kTop, 1), kTop);
}

TEST(SearchMatcher, ARejectedCandidateLeavesThePositionsAlone) {
  Matcher matcher;
  // Stands for positions kept from an earlier call. A rejected candidate must cut the list back to
  // its length on entry and not clear it.
  Positions positions{7, 8};
  // The first atom matches and appends before the second rejects.
  EXPECT_FALSE(matcher.match("kick loop", true, search::pattern::parse("kick !loop"), positions));
  EXPECT_FALSE(matcher.match("kick loop", true, search::pattern::parse("kick snare"), positions));
  EXPECT_EQ(positions, (Positions{7, 8}));
}

TEST(SearchMatcher, AHugeWindowFallsBackToTheLeftmostAlignment) {
  // Needle units × window units above the programme's bound.
  const std::string needle(3000, 'a');
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "a_";
  text += std::string(2000, 'a');
  const Outcome outcome = run(needle, text);
  ASSERT_TRUE(outcome.score);
  ASSERT_EQ(outcome.positions.size(), needle.size());
  // The leftmost alignment takes the spaced letters at 0, 2, 4 and so on, all 2000 of them, and
  // then 1000 from the solid run. It need not be the best one, but the candidate still matches
  // with a full set of positions.
  EXPECT_EQ(outcome.positions.front(), 0U);
  EXPECT_EQ(outcome.positions[1], 2U);
}

}  // namespace
