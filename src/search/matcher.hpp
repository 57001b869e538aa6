#pragma once
// The fuzzy matcher of the file search: decides whether a candidate's
// display text satisfies every atom of a parsed query (search::pattern),
// scores the match and reports the matched positions, counted in the units
// of search::text (bytes of a pure-ASCII display, grapheme clusters of any
// other).
//
// Scoring. Each matched unit earns kMatch plus a bonus for where it stands:
// after white space or at the start of the display, after one of the
// delimiters "/,:;|", or (less) at another word start. A unit right after
// the previous matched unit keeps at least the bonus of the first unit of
// its run, so "Kick" after a "/" scores the "/" bonus on all four letters.
// A gap between two matched units of a fuzzy atom costs kGapStart plus
// kGapExtension for every further skipped unit; nothing before the first or
// after the last matched unit costs anything. A fuzzy atom takes its best
// alignment (a dynamic programme over the window that a linear subsequence
// check leaves), the leftmost on ties; substring, prefix, postfix and exact
// atoms score their one run the same way (a substring its best occurrence,
// the leftmost on ties). An atom's score saturates into 0…65535; a
// candidate's score is the saturating sum of its atoms' scores.
//
// One Matcher belongs to one search state and keeps its scratch memory (the
// unit buffer of a non-ASCII display, the programme's rows) from candidate
// to candidate, so matching allocates only while the scratch still grows.
// Not thread-safe: one thread per Matcher.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "search/pattern.hpp"
#include "search/text.hpp"

namespace search::matcher {

// --- Scores
// Every matched unit.
inline constexpr int kMatch = 16;
// A unit after white space, or the display's first unit.
inline constexpr int kBonusAfterWhiteSpace = 10;
// A unit after one of kDelimiters.
inline constexpr int kBonusAfterDelimiter = 9;
// A letter or digit after other punctuation ("_kick", "-kick", "(kick").
inline constexpr int kBonusAfterPunctuation = 8;
// An upper-case letter after a lower-case one ("myKick"), a digit after a
// letter ("kick01").
inline constexpr int kBonusCamelOrDigit = 7;
// The first skipped unit of a gap inside a fuzzy match.
inline constexpr int kGapStart = 3;
// Each further skipped unit of that gap.
inline constexpr int kGapExtension = 1;
// The highest score of one atom.
inline constexpr std::uint32_t kMaxAtomScore = 65535;
inline constexpr std::string_view kDelimiters = "/,:;|";
// Above this many cells (needle units × window units) the alignment is the
// leftmost one instead of the best one, which bounds the scratch memory for
// pathological inputs (a pasted essay against a megabyte line).
inline constexpr std::size_t kMaxAlignmentCells = std::size_t{1} << 22;

// One candidate that matched: which candidate, its score, and where its
// positions lie in the search state's flat position buffer. The state gives
// the candidate's fields and the positions for it (search::SearchState).
struct SearchResult {
  std::uint32_t candidate = 0;
  std::uint32_t score = 0;
  std::uint32_t indices_offset = 0;
  std::uint32_t indices_count = 0;

  friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

// `total` plus `atom`, stopping at the largest unsigned 32-bit value
// instead of wrapping round to a small score.
std::uint32_t add_atom_score(std::uint32_t total, std::uint32_t atom) noexcept;

// A quick test before matching: a 64-bit set of the characters a display
// holds (each unit both case folded and accent folded; letters and digits
// one bit each, other characters sharing bits), against the set that the
// plain atoms of a query need. A candidate lacking a needed bit cannot
// match, so its display is not read at all; a candidate that has them all
// is matched in full. `display_is_ascii` as for Matcher::match.
std::uint64_t presence_mask(std::string_view display, bool display_is_ascii);
std::uint64_t required_mask(std::span<const pattern::Atom> atoms);

class Matcher {
 public:
  // Evaluates `atoms` in order against `display` (`display_is_ascii` must
  // be search::text::is_ascii(display)). A match gives the score and
  // appends the plain atoms' positions, atom after atom, to `positions`; a
  // candidate that an atom rejects gives none and leaves `positions` as it
  // was. No atoms: a match with score 0 and no positions.
  std::optional<std::uint32_t> match(std::string_view display, bool display_is_ascii,
                                     std::span<const pattern::Atom> atoms, std::vector<std::uint32_t>& positions);

  // The unit text of a non-ASCII display, as match sees it.
  struct FoldedUnit {
    char32_t lower = 0;   // case folded
    char32_t folded = 0;  // case and accents folded
    std::uint8_t char_class = 0;
  };
  // Scratch of the alignment programme; public only so that the algorithm's
  // helpers in the .cpp can reach it.
  struct Scratch {
    std::vector<text::Unit> units;
    std::vector<FoldedUnit> folded;
    std::vector<std::int32_t> first;
    std::vector<std::int32_t> last;
    std::vector<std::int32_t> best;        // per cell: best score, or none
    std::vector<std::uint8_t> best_class;  // per cell: the run class of `best`
    std::vector<std::int32_t> by_class;    // per cell and run class
    std::vector<std::uint8_t> extended;    // per cell: bit c set when class c continues a run
    std::vector<std::int32_t> start_from;  // per cell: the previous unit's cell when a run starts here
    std::vector<std::uint32_t> alignment;
  };

 private:
  Scratch scratch_;
};

namespace detail {
// The score of matching the units at `positions` (ascending) of `display`,
// by the rules above, before saturation; for tests of the alignment search.
int alignment_score(std::string_view display, std::span<const std::uint32_t> positions);
}  // namespace detail

}  // namespace search::matcher
