/*
 * Stores the cells row by row in one vector and clips writes to area_. Text is split into clusters
 * of known width, and both text and single symbols end in put_cluster(), which keeps the halves of
 * wide clusters paired. set_style() changes only styles and so leaves that pairing alone.
 */
#include "tui/buffer.hpp"

#include <algorithm>

#include "tui/unicode.hpp"

namespace tui {

Buffer Buffer::empty(Rect area) { return filled(area, Cell()); }

Buffer Buffer::filled(Rect area, const Cell& cell) {
  Buffer buffer;
  buffer.area_ = area;
  buffer.content_.assign(area.area(), cell);
  return buffer;
}

// The pointer refers into content_, so it must not be kept across resize(), which may move the
// cells.
Cell* Buffer::cell(std::uint16_t x, std::uint16_t y) {
  return area_.contains(x, y) ? &content_[index_of(x, y)] : nullptr;
}

const Cell* Buffer::cell(std::uint16_t x, std::uint16_t y) const {
  return area_.contains(x, y) ? &content_[index_of(x, y)] : nullptr;
}

Position Buffer::set_string(std::uint16_t x, std::uint16_t y, std::string_view text, const Style& style) {
  return set_stringn(x, y, text, area_.width, style);
}

Position Buffer::set_stringn(std::uint16_t x, std::uint16_t y, std::string_view text, std::size_t max_width,
                             const Style& style) {
  if (!area_.contains(x, y)) return {x, y};
  const std::size_t room = std::min<std::size_t>(max_width, area_.right() - x);
  // The end and the running position are kept in size_t, so adding a width near column 65535
  // cannot wrap and pass the check below.
  const std::size_t end = x + room;
  std::size_t pos = x;
  GraphemeIterator graphemes(text);
  while (auto g = graphemes.next()) {
    // Stops at the first cluster that does not fit instead of trying later, narrower ones: with 3
    // cells of room, "a" and two wide clusters end after the first wide one.
    if (pos + g->width > end) break;
    put_cluster(static_cast<std::uint16_t>(pos), y, g->symbol, g->width, style);
    pos += g->width;
  }
  return {static_cast<std::uint16_t>(pos), y};
}

Position Buffer::set_span(std::uint16_t x, std::uint16_t y, const Span& span, std::size_t max_width) {
  return set_stringn(x, y, span.content, max_width, span.style);
}

Position Buffer::set_line(std::uint16_t x, std::uint16_t y, const Line& line, std::size_t max_width) {
  Position at{x, y};
  std::size_t remaining = max_width;
  for (const Span& span : line.spans) {
    if (remaining == 0) break;
    const Position next = set_stringn(at.x, y, span.content, remaining, line.style.patch(span.style));
    // The cells used are the distance the position moved, so the next span starts right behind
    // this one with what is left of max_width.
    remaining -= std::min<std::size_t>(remaining, next.x - at.x);
    at = next;
  }
  return at;
}

void Buffer::set_symbol(std::uint16_t x, std::uint16_t y, std::string_view symbol, const Style& style) {
  if (!area_.contains(x, y)) return;
  GraphemeIterator graphemes(symbol);
  const auto g = graphemes.next();
  // Only the first cluster of `symbol` is used, and one that would cross the right edge is left
  // out whole, as put_cluster() requires.
  if (!g || x + g->width > area_.right()) return;
  put_cluster(x, y, g->symbol, g->width, style);
}

void Buffer::put_cluster(std::uint16_t x, std::uint16_t y, std::string_view symbol, std::uint8_t width,
                         const Style& style) {
  const std::size_t row_start = index_of(area_.x, y);
  const std::size_t first = index_of(x, y);
  const std::size_t last = first + width - 1;  // inclusive
  const std::size_t row_end = row_start + area_.width;  // exclusive

  // Overwriting the right half of a wide cluster: its left half goes blank.
  if (content_[first].is_continuation() && first > row_start && content_[first - 1].width() == 2) {
    content_[first - 1].set_blank();
  }
  // Overwriting the left half of one whose right half lies past our cells.
  if (last + 1 < row_end && content_[last + 1].is_continuation()) content_[last + 1].set_blank();

  Cell& lead = content_[first];
  lead.set_symbol(symbol, width);
  lead.set_style(style);
  for (std::size_t i = first + 1; i <= last; ++i) {
    content_[i].set_continuation();
    content_[i].set_style(style);
  }
}

void Buffer::set_style(Rect area, const Style& style) {
  const Rect r = area.intersection(area_);
  for (std::uint16_t y = r.top(); y < r.bottom(); ++y) {
    const std::size_t start = index_of(r.x, y);
    for (std::size_t i = start; i < start + r.width; ++i) content_[i].set_style(style);
  }
}

void Buffer::reset() {
  for (Cell& c : content_) c.reset();
}

void Buffer::resize(Rect area) {
  area_ = area;
  content_.resize(area.area());
  // After a change of width the kept cells would belong to other positions, so all of them are
  // blanked, not just the new ones.
  reset();
}

}  // namespace tui
