#include "search/matcher.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "core/utf8.hpp"

namespace search::matcher {
namespace {

using pattern::Atom;
using pattern::AtomKind;

// What a unit is, for the position bonus (kept per unit in the scratch).
constexpr std::uint8_t kWhite = 0;
constexpr std::uint8_t kDelimiter = 1;
constexpr std::uint8_t kPunctuation = 2;
constexpr std::uint8_t kLower = 3;
constexpr std::uint8_t kUpper = 4;
constexpr std::uint8_t kLetter = 5;
constexpr std::uint8_t kNumber = 6;

bool is_word(std::uint8_t c) { return c >= kLower; }

// White space is the one White_Space table of the program's text handling.
const std::array<std::uint8_t, 128> kAsciiClass = [] {
  std::array<std::uint8_t, 128> table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    std::uint8_t cls = kPunctuation;
    if (text::is_white_space(static_cast<char32_t>(c))) {
      cls = kWhite;
    } else if (kDelimiters.find(static_cast<char>(c)) != std::string_view::npos) {
      cls = kDelimiter;
    } else if (c >= 'a' && c <= 'z') {
      cls = kLower;
    } else if (c >= 'A' && c <= 'Z') {
      cls = kUpper;
    } else if (c >= '0' && c <= '9') {
      cls = kNumber;
    }
    table[c] = cls;
  }
  return table;
}();

constexpr std::array<char, 128> kAsciiLower = [] {
  std::array<char, 128> table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    table[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  }
  return table;
}();

std::uint8_t class_of(char32_t c) {
  if (c < 0x80) return kAsciiClass[c];
  if (text::is_white_space(c)) return kWhite;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LT: return kUpper;
    case UTF8PROC_CATEGORY_LL: return kLower;
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO: return kLetter;
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO: return kNumber;
    default: return kPunctuation;
  }
}

int bonus_for(std::uint8_t previous, std::uint8_t current) {
  if (previous == kWhite) return kBonusAfterWhiteSpace;
  if (previous == kDelimiter) return kBonusAfterDelimiter;
  if (!is_word(current)) return 0;
  if (previous == kPunctuation) return kBonusAfterPunctuation;
  if (previous == kLower && current == kUpper) return kBonusCamelOrDigit;
  if (previous != kNumber && current == kNumber) return kBonusCamelOrDigit;
  return 0;
}

// A pure-ASCII display, matched in place.
struct AsciiText {
  std::string_view bytes;

  std::size_t size() const { return bytes.size(); }
  char32_t at(std::size_t i, bool /*fold_accents*/) const {
    return static_cast<unsigned char>(kAsciiLower[static_cast<unsigned char>(bytes[i])]);
  }
  std::uint8_t char_class(std::size_t i) const { return kAsciiClass[static_cast<unsigned char>(bytes[i])]; }

  // The first unit at or after `from` that folds to `c`, or size(). Eight
  // bytes at a time: this scan is most of a re-match's work.
  std::size_t find(char32_t c, std::size_t from, bool /*fold_accents*/) const {
    if (c >= 0x80) return size();
    const bool letter = c >= U'a' && c <= U'z';
    // A letter matches both cases: with bit 0x20 set, 'K' reads as 'k'.
    const std::uint64_t fold = letter ? 0x2020202020202020ULL : 0;
    const std::uint64_t wanted = 0x0101010101010101ULL * static_cast<std::uint64_t>(c);
    std::size_t i = from;
    if constexpr (std::endian::native == std::endian::little) {
      for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + i, sizeof word);
        const std::uint64_t diff = (word | fold) ^ wanted;
        // The lowest byte of `diff` that is zero is the first match.
        const std::uint64_t zero = (diff - 0x0101010101010101ULL) & ~diff & 0x8080808080808080ULL;
        if (zero != 0) return i + static_cast<std::size_t>(std::countr_zero(zero)) / 8;
      }
    }
    for (; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if ((letter ? (b | 0x20U) : b) == c) return i;
    }
    return size();
  }
};

// Any other display, through the matcher's unit buffer.
struct UnitText {
  std::span<const Matcher::FoldedUnit> units;

  std::size_t size() const { return units.size(); }
  char32_t at(std::size_t i, bool fold_accents) const { return fold_accents ? units[i].folded : units[i].lower; }
  std::uint8_t char_class(std::size_t i) const { return units[i].char_class; }

  std::size_t find(char32_t c, std::size_t from, bool fold_accents) const {
    std::size_t i = from;
    while (i < size() && at(i, fold_accents) != c) ++i;
    return i;
  }
};

template <typename Text>
int bonus_at(const Text& text, std::size_t i) {
  return bonus_for(i == 0 ? kWhite : text.char_class(i - 1), text.char_class(i));
}

template <typename Text>
bool run_equals(const Text& text, std::size_t start, const Atom& atom) {
  for (std::size_t k = 0; k < atom.needle.size(); ++k) {
    if (text.at(start + k, atom.fold_accents) != atom.needle[k]) return false;
  }
  return true;
}

template <typename Text>
int run_score(const Text& text, std::size_t start, std::size_t length) {
  const int first = bonus_at(text, start);
  int score = kMatch + first;
  for (std::size_t k = 1; k < length; ++k) score += kMatch + std::max(bonus_at(text, start + k), first);
  return score;
}

std::uint32_t saturate_atom(int score) {
  return static_cast<std::uint32_t>(std::clamp(score, 0, static_cast<int>(kMaxAtomScore)));
}

void append_run(std::vector<std::uint32_t>& positions, std::size_t start, std::size_t length) {
  for (std::size_t k = 0; k < length; ++k) positions.push_back(static_cast<std::uint32_t>(start + k));
}

// Where a prefix, postfix or exact atom must sit: the display without the
// white space at the ends that the atom skips. Empty when it cannot fit.
struct Span {
  std::size_t begin = 0;
  std::size_t end = 0;
};

template <typename Text>
Span trimmed_span(const Text& text, const Atom& atom, bool trim_start, bool trim_end) {
  Span span{0, text.size()};
  if (trim_start && !text::is_white_space(atom.needle.front())) {
    while (span.begin < span.end && text.char_class(span.begin) == kWhite) ++span.begin;
  }
  if (trim_end && !text::is_white_space(atom.needle.back())) {
    while (span.end > span.begin && text.char_class(span.end - 1) == kWhite) --span.end;
  }
  return span;
}

// The one place an anchored atom can match, or none.
template <typename Text>
std::optional<std::size_t> anchored_start(const Text& text, const Atom& atom) {
  const std::size_t m = atom.needle.size();
  const bool at_start = atom.kind == AtomKind::Prefix || atom.kind == AtomKind::Exact;
  const bool at_end = atom.kind == AtomKind::Postfix || atom.kind == AtomKind::Exact;
  const Span span = trimmed_span(text, atom, at_start, at_end);
  const std::size_t length = span.end - span.begin;
  if (length < m || (atom.kind == AtomKind::Exact && length != m)) return std::nullopt;
  const std::size_t start = at_start ? span.begin : span.end - m;
  if (!run_equals(text, start, atom)) return std::nullopt;
  return start;
}

// A substring atom: the best-scoring occurrence, leftmost on ties. With
// `positions` null only whether one exists.
template <typename Text>
std::optional<int> match_substring(const Text& text, const Atom& atom, std::vector<std::uint32_t>* positions) {
  const std::size_t m = atom.needle.size();
  if (m > text.size()) return std::nullopt;
  std::optional<int> best;
  std::size_t best_start = 0;
  for (std::size_t start = text.find(atom.needle[0], 0, atom.fold_accents); start + m <= text.size();
       start = text.find(atom.needle[0], start + 1, atom.fold_accents)) {
    if (!run_equals(text, start, atom)) continue;
    if (positions == nullptr) return 0;
    const int score = run_score(text, start, m);
    if (!best || score > *best) {
      best = score;
      best_start = start;
    }
  }
  if (best && positions != nullptr) append_run(*positions, best_start, m);
  return best;
}

template <typename Text>
int score_alignment(const Text& text, std::span<const std::uint32_t> positions) {
  int score = 0;
  int run_first = 0;
  for (std::size_t i = 0; i < positions.size(); ++i) {
    const std::size_t j = positions[i];
    const int bonus = bonus_at(text, j);
    const bool continues = i > 0 && positions[i - 1] + 1 == j;
    if (!continues) {
      run_first = bonus;
      if (i > 0) score -= kGapStart + kGapExtension * static_cast<int>(j - positions[i - 1] - 2);
    }
    score += kMatch + (continues ? std::max(bonus, run_first) : bonus);
  }
  return score;
}

// The run classes: a run's first bonus, which its later units keep at least.
constexpr std::array<int, 5> kClassBonus{0, kBonusCamelOrDigit, kBonusAfterPunctuation, kBonusAfterDelimiter,
                                         kBonusAfterWhiteSpace};
constexpr std::size_t kClasses = kClassBonus.size();
constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::min() / 2;

std::uint8_t class_index(int bonus) {
  for (std::size_t c = 0; c < kClasses; ++c) {
    if (kClassBonus[c] == bonus) return static_cast<std::uint8_t>(c);
  }
  return 0;
}

// A fuzzy atom. First the linear check: the earliest (`first`) and the
// latest (`last`) position of every needle unit in some match. Then the
// best alignment by a programme over those windows. Per cell (needle unit
// i at text unit j) and run class c it keeps the best score of an alignment
// that ends there inside a run whose first bonus is c: the continuation of
// the run from (i-1, j-1) in the same class, or a new run after the best
// cell of row i-1 at least two units back, less the gap's cost.
template <typename Text>
std::optional<int> match_fuzzy(const Text& text, const Atom& atom, Matcher::Scratch& s,
                               std::vector<std::uint32_t>& positions) {
  const std::span<const char32_t> needle = atom.needle;
  const bool fold = atom.fold_accents;
  const std::size_t m = needle.size();
  const std::size_t n = text.size();
  if (m > n) return std::nullopt;

  s.first.resize(m);
  s.last.resize(m);
  std::size_t j = 0;
  for (std::size_t i = 0; i < m; ++i) {
    j = text.find(needle[i], j, fold);
    if (j == n) return std::nullopt;
    s.first[i] = static_cast<std::int32_t>(j++);
  }
  std::int32_t back = static_cast<std::int32_t>(n) - 1;
  for (std::size_t i = m; i-- > 0;) {
    while (text.at(static_cast<std::size_t>(back), fold) != needle[i]) --back;
    s.last[i] = back--;
  }

  const auto base = static_cast<std::size_t>(s.first[0]);
  const std::size_t width = static_cast<std::size_t>(s.last[m - 1]) - base + 1;
  if (m * width > kMaxAlignmentCells) {
    s.alignment.assign(s.first.begin(), s.first.end());
    positions.insert(positions.end(), s.alignment.begin(), s.alignment.end());
    return score_alignment(text, s.alignment);
  }

  const std::size_t cells = m * width;
  // Only the cells inside each row's window are ever read, and every row
  // but the first writes all of its own; the first row's are cleared here.
  s.best.resize(cells);
  s.best_class.resize(cells);
  s.by_class.resize(cells * kClasses);
  s.extended.resize(cells);
  s.start_from.resize(cells);
  const auto cell = [&](std::size_t i, std::size_t col) { return i * width + (col - base); };

  std::fill(s.best.begin() + static_cast<std::ptrdiff_t>(cell(0, static_cast<std::size_t>(s.first[0]))),
            s.best.begin() + static_cast<std::ptrdiff_t>(cell(0, static_cast<std::size_t>(s.last[0])) + 1), kNone);
  for (std::size_t col = static_cast<std::size_t>(s.first[0]); col <= static_cast<std::size_t>(s.last[0]); ++col) {
    if (text.at(col, fold) != needle[0]) continue;
    const int bonus = bonus_at(text, col);
    const std::size_t x = cell(0, col);
    const std::uint8_t c = class_index(bonus);
    std::fill_n(s.by_class.begin() + static_cast<std::ptrdiff_t>(x * kClasses), kClasses, kNone);
    s.by_class[x * kClasses + c] = kMatch + bonus;
    s.best[x] = kMatch + bonus;
    s.best_class[x] = c;
    s.extended[x] = 0;
    s.start_from[x] = -1;
  }

  for (std::size_t i = 1; i < m; ++i) {
    const auto prev_first = static_cast<std::size_t>(s.first[i - 1]);
    const auto prev_last = static_cast<std::size_t>(s.last[i - 1]);
    const auto row_first = static_cast<std::size_t>(s.first[i]);
    const auto row_last = static_cast<std::size_t>(s.last[i]);
    const auto in_prev_row = [&](std::size_t col) { return col >= prev_first && col <= prev_last; };
    std::int32_t gap_best = kNone;  // best new-run predecessor, less its gap
    std::int32_t gap_from = -1;
    for (std::size_t col = prev_first + 1; col <= row_last; ++col) {
      if (gap_best != kNone) gap_best -= kGapExtension;
      if (col >= prev_first + 2 && in_prev_row(col - 2)) {
        const std::int32_t before = s.best[cell(i - 1, col - 2)];
        // Strictly better only: the earlier predecessor wins a tie.
        if (before != kNone && before - kGapStart > gap_best) {
          gap_best = before - kGapStart;
          gap_from = static_cast<std::int32_t>(col - 2);
        }
      }
      if (col < row_first) continue;
      const std::size_t x = cell(i, col);
      s.best[x] = kNone;
      if (text.at(col, fold) != needle[i]) continue;

      const int bonus = bonus_at(text, col);
      std::int32_t* scores = &s.by_class[x * kClasses];
      std::uint8_t extended = 0;
      const bool can_continue = in_prev_row(col - 1) && s.best[cell(i - 1, col - 1)] != kNone;
      for (std::size_t c = 0; c < kClasses; ++c) {
        scores[c] = kNone;
        if (!can_continue) continue;
        const std::int32_t before = s.by_class[cell(i - 1, col - 1) * kClasses + c];
        if (before == kNone) continue;
        scores[c] = before + kMatch + std::max(bonus, kClassBonus[c]);
        extended |= static_cast<std::uint8_t>(1U << c);
      }
      const std::uint8_t start_class = class_index(bonus);
      s.start_from[x] = -1;
      if (gap_best != kNone && gap_best + kMatch + bonus >= scores[start_class]) {
        scores[start_class] = gap_best + kMatch + bonus;
        extended &= static_cast<std::uint8_t>(~(1U << start_class));
        s.start_from[x] = gap_from;
      }
      s.extended[x] = extended;
      for (std::size_t c = 0; c < kClasses; ++c) {
        if (scores[c] > s.best[x]) {
          s.best[x] = scores[c];
          s.best_class[x] = static_cast<std::uint8_t>(c);
        }
      }
    }
  }

  std::optional<std::size_t> end;
  for (std::size_t col = static_cast<std::size_t>(s.first[m - 1]); col <= static_cast<std::size_t>(s.last[m - 1]);
       ++col) {
    const std::int32_t score = s.best[cell(m - 1, col)];
    if (score != kNone && (!end || score > s.best[cell(m - 1, *end)])) end = col;
  }
  // The linear check found a match, so some cell of the last row holds one.
  const std::size_t last_col = *end;
  const std::int32_t total = s.best[cell(m - 1, last_col)];

  s.alignment.resize(m);
  std::size_t col = last_col;
  std::uint8_t c = s.best_class[cell(m - 1, col)];
  for (std::size_t i = m; i-- > 0;) {
    s.alignment[i] = static_cast<std::uint32_t>(col);
    if (i == 0) break;
    const std::size_t x = cell(i, col);
    if ((s.extended[x] & (1U << c)) != 0) {
      --col;
    } else {
      col = static_cast<std::size_t>(s.start_from[x]);
      c = s.best_class[cell(i - 1, col)];
    }
  }
  positions.insert(positions.end(), s.alignment.begin(), s.alignment.end());
  return total;
}

// A plain atom: its score before saturation, appending its positions; none
// when it does not match.
template <typename Text>
std::optional<int> match_plain(const Text& text, const Atom& atom, Matcher::Scratch& scratch,
                               std::vector<std::uint32_t>& positions) {
  switch (atom.kind) {
    case AtomKind::Fuzzy: return match_fuzzy(text, atom, scratch, positions);
    case AtomKind::Substring: return match_substring(text, atom, &positions);
    case AtomKind::Prefix:
    case AtomKind::Postfix:
    case AtomKind::Exact: {
      const std::optional<std::size_t> start = anchored_start(text, atom);
      if (!start) return std::nullopt;
      append_run(positions, *start, atom.needle.size());
      return run_score(text, *start, atom.needle.size());
    }
  }
  return std::nullopt;
}

// A negated atom's test: does the display hold what the atom names.
template <typename Text>
bool holds(const Text& text, const Atom& atom) {
  if (atom.kind == AtomKind::Substring || atom.kind == AtomKind::Fuzzy) {
    return match_substring(text, atom, nullptr).has_value();
  }
  return anchored_start(text, atom).has_value();
}

template <typename Text>
std::optional<std::uint32_t> match_atoms(const Text& text, std::span<const Atom> atoms, Matcher::Scratch& scratch,
                                         std::vector<std::uint32_t>& positions) {
  const std::size_t mark = positions.size();
  std::uint32_t total = 0;
  for (const Atom& atom : atoms) {
    if (atom.negated) {
      if (!holds(text, atom)) continue;
      positions.resize(mark);
      return std::nullopt;
    }
    const std::optional<int> score = match_plain(text, atom, scratch, positions);
    if (!score) {
      positions.resize(mark);
      return std::nullopt;
    }
    total = add_atom_score(total, saturate_atom(*score));
  }
  return total;
}

void load_units(std::string_view display, Matcher::Scratch& s) {
  text::split_units(display, s.units);
  s.folded.resize(s.units.size());
  for (std::size_t i = 0; i < s.units.size(); ++i) {
    const char32_t c = s.units[i].first;
    const char32_t lower = text::fold_case(c);
    s.folded[i] = Matcher::FoldedUnit{lower, text::fold_accent(lower), class_of(c)};
  }
}

// The presence bit of a folded character: a-z and 0-9 one each, other
// ASCII characters sixteen shared bits, all others twelve.
int presence_bit(char32_t c) {
  if (c >= U'a' && c <= U'z') return static_cast<int>(c - U'a');
  if (c >= U'0' && c <= U'9') return 26 + static_cast<int>(c - U'0');
  if (c < 0x80) return 36 + static_cast<int>(c % 16);
  return 52 + static_cast<int>(c % 12);
}

std::uint64_t bit_of(char32_t c) { return std::uint64_t{1} << presence_bit(c); }

// bit_of the case-folded byte, for each ASCII byte.
const std::array<std::uint64_t, 128> kAsciiPresence = [] {
  std::array<std::uint64_t, 128> table{};
  for (std::size_t c = 0; c < table.size(); ++c) table[c] = bit_of(static_cast<unsigned char>(kAsciiLower[c]));
  return table;
}();

}  // namespace

std::uint64_t presence_mask(std::string_view display, bool display_is_ascii) {
  std::uint64_t mask = 0;
  if (display_is_ascii) {
    for (const char c : display) mask |= kAsciiPresence[static_cast<unsigned char>(c)];
    return mask;
  }
  // Every code point, not only each cluster's first: a superset of what
  // the units hold, which keeps the test sound without cutting clusters.
  for (std::size_t i = 0; i < display.size();) {
    const auto byte = static_cast<unsigned char>(display[i]);
    if (byte < 0x80) {
      mask |= kAsciiPresence[byte];
      ++i;
      continue;
    }
    const core::Utf8Step step = core::decode_utf8_step(display.substr(i));
    const char32_t lower = text::fold_case(step.valid ? step.code_point : core::kReplacementCharacter);
    mask |= bit_of(lower) | bit_of(text::fold_accent(lower));
    i += step.length;
  }
  return mask;
}

std::uint64_t required_mask(std::span<const pattern::Atom> atoms) {
  std::uint64_t mask = 0;
  for (const Atom& atom : atoms) {
    if (atom.negated) continue;
    for (const char32_t c : atom.needle) mask |= bit_of(c);
  }
  return mask;
}

std::uint32_t add_atom_score(std::uint32_t total, std::uint32_t atom) noexcept {
  // A query of tens of thousands of long atoms could pass 2^32; wrapping
  // would rank such a match below a poor one, so the sum stops at the top.
  const std::uint32_t room = std::numeric_limits<std::uint32_t>::max() - total;
  return atom > room ? std::numeric_limits<std::uint32_t>::max() : total + atom;
}

std::optional<std::uint32_t> Matcher::match(std::string_view display, bool display_is_ascii,
                                            std::span<const pattern::Atom> atoms,
                                            std::vector<std::uint32_t>& positions) {
  if (atoms.empty()) return 0;
  if (display_is_ascii) return match_atoms(AsciiText{display}, atoms, scratch_, positions);
  load_units(display, scratch_);
  return match_atoms(UnitText{scratch_.folded}, atoms, scratch_, positions);
}

namespace detail {

int alignment_score(std::string_view display, std::span<const std::uint32_t> positions) {
  if (text::is_ascii(display)) return score_alignment(AsciiText{display}, positions);
  Matcher::Scratch scratch;
  load_units(display, scratch);
  return score_alignment(UnitText{scratch.folded}, positions);
}

}  // namespace detail

}  // namespace search::matcher
