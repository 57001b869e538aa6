/*
 * Draws text line by line down the area. Without wrapping, a line goes straight to render_line and
 * takes one row; with it, graphemes_of flattens the spans into styled clusters, wrap_line groups
 * them into rows and render_row draws each. wrapped_row_count shares wrap_line, so it agrees with
 * render for the same inner width and trim setting.
 */
#include "tui/paragraph.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/saturating.hpp"
#include "core/utf8.hpp"
#include "tui/unicode.hpp"
#include "tui/wrap.hpp"

namespace tui {
namespace {

// Text wider than the area leaves nothing free, so it starts at the left edge whatever the
// alignment. When centring, an odd column goes to the right: 5 free gives an offset of 2.
std::uint16_t aligned_x(Rect area, std::size_t text_width, Alignment alignment) {
  const std::size_t free = core::saturating_sub<std::size_t>(area.width, text_width);
  switch (alignment) {
    case Alignment::Center: return static_cast<std::uint16_t>(area.x + free / 2);
    case Alignment::Right: return static_cast<std::uint16_t>(area.x + free);
    case Alignment::Left: break;
  }
  return area.x;
}

// One drawable cluster of a line with the style it is drawn in.
struct StyledGrapheme {
  std::string symbol;
  std::uint8_t width;
  Style style;
  bool white_space;
};

std::vector<StyledGrapheme> graphemes_of(const Line& line) {
  std::vector<StyledGrapheme> out;
  for (const Span& span : line.spans) {
    const Style style = line.style.patch(span.style);
    // Each span is segmented on its own, so clusters never join across a span boundary.
    GraphemeIterator it(span.content);
    while (auto g = it.next()) {
      // The first code point decides whether a cluster is white space; invalid UTF-8 counts as
      // part of a word.
      const core::Utf8Step first = core::decode_utf8_step(g->symbol);
      out.push_back({std::string(g->symbol), g->width, style, first.valid && is_white_space(first.code_point)});
    }
  }
  return out;
}

using Row = std::vector<StyledGrapheme>;

std::size_t width_of(const Row& row) {
  std::size_t w = 0;
  for (const StyledGrapheme& g : row) w += g.width;
  return w;
}

// Greedy word wrapping. A word that fits on no row is broken at the width;
// white space at a break is dropped when trimming and otherwise starts the
// next row.
std::vector<Row> wrap_line(const Line& line, std::size_t width, bool trim) {
  std::vector<Row> rows;
  // gap holds the white space since the last word until the next word's place is known.
  Row row, word, gap;
  std::size_t row_w = 0, word_w = 0, gap_w = 0;
  bool at_line_start = true;

  auto emit_row = [&] {
    rows.push_back(std::move(row));
    row.clear();
    row_w = 0;
  };
  auto place_word = [&] {
    if (word.empty()) return;
    // At width 5, "aaa bbb" needs 7 columns, so bbb moves to a new row; without trim its space
    // goes along, giving " bbb".
    if (row_w + gap_w + word_w > width && (row_w > 0 || gap_w > 0)) {
      if (row_w > 0) emit_row();
      // A gap wider than a whole row is dropped even without trim.
      if (trim || gap_w > width) {
        gap.clear();
        gap_w = 0;
      }
    }
    for (StyledGrapheme& g : gap) row.push_back(std::move(g));
    row_w += gap_w;
    gap.clear();
    gap_w = 0;
    for (StyledGrapheme& g : word) {
      // Breaks a word longer than a row: at width 4, ten letters give 4, 4 and 2. The row_w > 0
      // test keeps a cluster wider than the row from emitting an empty row first.
      if (row_w + g.width > width && row_w > 0) emit_row();
      row_w += g.width;
      row.push_back(std::move(g));
    }
    word.clear();
    word_w = 0;
    at_line_start = false;
  };

  for (StyledGrapheme& g : graphemes_of(line)) {
    if (g.white_space) {
      place_word();
      if (at_line_start && trim) continue;
      gap_w += g.width;
      gap.push_back(std::move(g));
    } else {
      word_w += g.width;
      word.push_back(std::move(g));
    }
  }
  place_word();
  // Trailing white space is kept only if it fits on the current row.
  if (!trim && gap_w > 0 && row_w + gap_w <= width) {
    for (StyledGrapheme& g : gap) row.push_back(std::move(g));
    row_w += gap_w;
  }
  // An empty line still takes one row.
  if (!row.empty() || rows.empty()) emit_row();
  return rows;
}

void render_row(const Row& row, Rect area, Alignment alignment, const Style& line_style, Buffer& buffer) {
  buffer.set_style(Rect{area.x, area.y, area.width, 1}, line_style);
  std::uint16_t x = aligned_x(area, width_of(row), alignment);
  const std::uint16_t right = std::min(area.right(), buffer.area().right());
  for (const StyledGrapheme& g : row) {
    // Stops at the first cluster that does not fit, so a wide one is not cut in half.
    if (x + g.width > right) break;
    buffer.set_symbol(x, area.y, g.symbol, g.style);
    x = static_cast<std::uint16_t>(x + g.width);
  }
}

}  // namespace

std::size_t wrapped_row_count(const Line& line, std::size_t width, bool trim) {
  return wrap_line(line, width, trim).size();
}

void render_line(const Line& line, Rect area, Alignment alignment, Buffer& buffer) {
  if (area.is_empty()) return;
  buffer.set_style(Rect{area.x, area.y, area.width, 1}, line.style);
  const Alignment a = line.alignment.value_or(alignment);
  const std::uint16_t x = aligned_x(area, line.width(), a);
  buffer.set_line(x, area.y, line, area.right() - x);
}

void Paragraph::render(Rect area, Buffer& buffer) const {
  // Laid out in the whole of `area`; what falls outside the buffer is cut.
  if (area.intersection(buffer.area()).is_empty()) return;
  buffer.set_style(area, style);
  Rect inner = area;
  if (block) {
    block->render(area, buffer);
    inner = block->inner(area);
  }
  if (inner.is_empty()) return;
  // Applied after the block and on the inside only, so it does not touch the borders.
  buffer.set_style(inner, text.style);

  const std::uint16_t bottom = std::min(inner.bottom(), buffer.area().bottom());
  std::uint16_t y = inner.y;
  for (const Line& line : text.lines) {
    if (y >= bottom) return;
    const Alignment line_alignment = line.alignment.value_or(alignment);
    if (!wrap) {
      render_line(line, Rect{inner.x, y, inner.width, 1}, line_alignment, buffer);
      ++y;
      continue;
    }
    for (const Row& row : wrap_line(line, inner.width, wrap->trim)) {
      if (y >= bottom) return;
      render_row(row, Rect{inner.x, y, inner.width, 1}, line_alignment, line.style, buffer);
      ++y;
    }
  }
}

}  // namespace tui
