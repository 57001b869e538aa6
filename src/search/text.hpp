#pragma once
// How the file search reads text: the units it compares and counts, and the
// folding that makes case and accents not matter. The matcher (positions it
// reports) and the search overlay (the characters it emphasises) both cut
// text with split_units, so a position always names the same characters in
// both places.
//
// Units: a pure-ASCII text has one unit per byte; any other text has one
// unit per extended grapheme cluster, the unit's character being the
// cluster's first code point. So "Café" has four units and "e" followed by a
// combining acute accent is one unit whose character is "e".
//
// Pure functions; any thread but the audio callback. The accent table is
// built once, on first use, and only read afterwards.

#include <cstdint>
#include <string_view>
#include <vector>

namespace search::text {

struct Unit {
  std::uint32_t offset = 0;  // first byte of the unit in the text
  std::uint32_t length = 0;  // its bytes
  char32_t first = 0;        // the byte, or the cluster's first code point

  friend bool operator==(const Unit&, const Unit&) = default;
};

// True when every byte is below 0x80 (the empty text included).
bool is_ascii(std::string_view text) noexcept;

// Replaces `out` with the units of `text` (see above). A byte sequence that
// is not UTF-8 counts as one character U+FFFD of its own length; texts made
// by the search are already lossy-converted, so this only meets outside
// input. `out` keeps its capacity, so a reused buffer allocates nothing.
void split_units(std::string_view text, std::vector<Unit>& out);

// The lower-case form of a character (Unicode simple mapping).
char32_t fold_case(char32_t c) noexcept;

// The base letter of an accented Latin letter: a letter in U+00C0–U+024F or
// U+1E00–U+1EFF whose canonical decomposition is one letter followed only by
// combining marks folds to that letter ("é" to "e", "Ǟ" to "A"); every other
// character stays itself ("ø", "ß", Hangul, CJK).
char32_t fold_accent(char32_t c) noexcept;

// The Unicode White_Space property.
bool is_white_space(char32_t c) noexcept;

}  // namespace search::text
