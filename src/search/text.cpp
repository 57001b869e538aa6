/*
 * Cuts text into the units the search compares, and folds case and accents. Pure ASCII text takes
 * a short path; other text is decoded step by step and joined into clusters by utf8proc's break
 * rules. Accent folding is a lookup in two tables filled through utf8proc, and it leaves case
 * alone, so a caller that wants both ignored applies both folds.
 */
#include "search/text.hpp"

#include <utf8proc.h>

#include <array>
#include <cstring>

#include "core/utf8.hpp"
#include "tui/unicode.hpp"

namespace search::text {
namespace {

struct LatinRange {
  char32_t first;
  char32_t last;
};
// Latin-1 Supplement, Latin Extended-A and -B; Latin Extended Additional.
constexpr LatinRange kLowRange{0x00C0, 0x024F};
constexpr LatinRange kHighRange{0x1E00, 0x1EFF};
// Both ends of a range belong to it, hence the + 1: 400 characters in the low table and 256 in the
// high one.
constexpr std::size_t kLowSize = kLowRange.last - kLowRange.first + 1;
constexpr std::size_t kHighSize = kHighRange.last - kHighRange.first + 1;

bool is_letter(utf8proc_int32_t c) {
  switch (utf8proc_category(c)) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO: return true;
    default: return false;
  }
}

bool is_combining_mark(utf8proc_int32_t c) {
  const utf8proc_category_t category = utf8proc_category(c);
  return category == UTF8PROC_CATEGORY_MN || category == UTF8PROC_CATEGORY_MC || category == UTF8PROC_CATEGORY_ME;
}

// The base of `c` when its full canonical decomposition is one letter and
// combining marks only; else `c`.
char32_t decomposed_base(char32_t c) {
  // Not everything in the ranges is a letter: "×" (U+00D7) lies in the low one and stays as it is.
  if (!is_letter(static_cast<utf8proc_int32_t>(c))) return c;
  std::array<utf8proc_int32_t, 8> parts{};
  int boundclass = UTF8PROC_BOUNDCLASS_START;
  // Without the compatibility option only canonical decompositions apply, so the single character
  // U+01C4 stays whole. U+01DE gives A, U+0308 and U+0304, a count of 3.
  const utf8proc_ssize_t count = utf8proc_decompose_char(static_cast<utf8proc_int32_t>(c), parts.data(),
                                                         parts.size(), UTF8PROC_DECOMPOSE, &boundclass);
  // Below 2 covers both errors, which are negative, and characters with nothing to split. A count
  // above the array's size means the decomposition did not fit.
  if (count < 2 || static_cast<std::size_t>(count) > parts.size() || !is_letter(parts[0])) return c;
  for (utf8proc_ssize_t i = 1; i < count; ++i) {
    if (!is_combining_mark(parts[static_cast<std::size_t>(i)])) return c;
  }
  return static_cast<char32_t>(parts[0]);
}

struct AccentTable {
  std::array<char32_t, kLowSize> low{};
  std::array<char32_t, kHighSize> high{};

  AccentTable() {
    for (std::size_t i = 0; i < kLowSize; ++i) low[i] = decomposed_base(kLowRange.first + static_cast<char32_t>(i));
    for (std::size_t i = 0; i < kHighSize; ++i) high[i] = decomposed_base(kHighRange.first + static_cast<char32_t>(i));
  }
};

const AccentTable& accent_table() {
  static const AccentTable table;
  return table;
}

}  // namespace

bool is_ascii(std::string_view text) noexcept {
  // Eight bytes at a time: the displays are long enough for it to matter.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    // Copying with memcpy allows any alignment, and byte order does not matter because the mask is
    // the same for every byte.
    std::memcpy(&word, text.data() + i, sizeof word);
    if ((word & kHighBits) != 0) return false;
  }
  for (; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  }
  return true;
}

void split_units(std::string_view text, std::vector<Unit>& out) {
  out.clear();
  if (is_ascii(text)) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      // CR LF makes two units here, but one in text that also holds characters beyond ASCII.
      out.push_back(Unit{static_cast<std::uint32_t>(i), 1, static_cast<char32_t>(text[i])});
    }
    return;
  }
  utf8proc_int32_t break_state = 0;
  char32_t previous = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const auto byte = static_cast<unsigned char>(text[offset]);
    char32_t c = byte;
    std::size_t length = 1;
    if (byte >= 0x80) {
      const core::Utf8Step step = core::decode_utf8_step(text.substr(offset));
      // The replacement keeps the length of the source bytes, so later offsets still point into
      // the original text.
      c = step.valid ? step.code_point : core::kReplacementCharacter;
      length = step.length;
    }
    bool starts_cluster = true;
    if (!out.empty() && previous < 0x80 && c < 0x80) {
      // Two ASCII characters always part, but for CR LF; no rule that
      // needs the break state's memory runs across them, so it starts
      // afresh from the next character.
      starts_cluster = !(previous == U'\r' && c == U'\n');
      break_state = 0;
    } else if (!out.empty()) {
      // The state carries over from pair to pair, which rules such as the pairing of regional
      // indicators need, so neighbours must be passed in order.
      starts_cluster = utf8proc_grapheme_break_stateful(static_cast<utf8proc_int32_t>(previous),
                                                        static_cast<utf8proc_int32_t>(c), &break_state);
    }
    if (starts_cluster) {
      out.push_back(Unit{static_cast<std::uint32_t>(offset), static_cast<std::uint32_t>(length), c});
    } else {
      // The unit keeps its first character and only grows: "e" (1 byte) and U+0301 (2 bytes) give
      // one unit of length 3.
      out.back().length += static_cast<std::uint32_t>(length);
    }
    previous = c;
    offset += length;
  }
}

char32_t fold_case(char32_t c) noexcept {
  if (c < 0x80) return (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c;
  return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
}

char32_t fold_accent(char32_t c) noexcept {
  // The table is indexed from the start of its range: "é" is U+00E9, 0xE9 - 0xC0 is 41, and
  // low[41] holds "e".
  if (c >= kLowRange.first && c <= kLowRange.last) return accent_table().low[c - kLowRange.first];
  if (c >= kHighRange.first && c <= kHighRange.last) return accent_table().high[c - kHighRange.first];
  return c;
}

bool is_white_space(char32_t c) noexcept { return tui::is_white_space(c); }

}  // namespace search::text
