#pragma once
// Text measurement for the cell buffer: splits text into grapheme clusters
// (one cluster fills one cell, or two when it is wide) and gives each its
// display width, both from utf8proc. Control characters (C0, DEL and C1) never
// reach a cell: the iterator drops them, and invalid UTF-8 becomes U+FFFD, so
// outside text cannot smuggle escape sequences onto the screen.
//
// Pure; any thread. The iterator keeps the cluster it hands out in a small
// buffer of its own, valid until the next call of next().

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tui {

struct Grapheme {
  std::string_view symbol;  // the cluster's UTF-8 bytes, controls removed
  std::uint8_t width;       // 1 or 2 cells
};

// Walks the drawable grapheme clusters of `text`. Clusters of width 0 (a lone
// combining mark, a zero-width space) are skipped, as no cell can hold them.
class GraphemeIterator {
 public:
  explicit GraphemeIterator(std::string_view text) : rest_(text) {}

  std::optional<Grapheme> next();

 private:
  std::string_view rest_;
  std::string cluster_;
};

// The number of cells `text` takes when drawn: the sum of its clusters' widths.
std::size_t display_width(std::string_view text);

// `text` when it takes at most `width` cells; otherwise its leading clusters
// that fit in `width` - 1 cells followed by "…", so that a cut text says it
// was cut. A width of 0 gives the empty text. Controls are dropped.
std::string fit_to_width(std::string_view text, std::size_t width);

// The display width of one code point as utf8proc reports it (0, 1 or 2);
// control characters count 0.
std::uint8_t code_point_width(char32_t code_point);

// True for characters with the Unicode White_Space property.
bool is_white_space(char32_t code_point);

}  // namespace tui
