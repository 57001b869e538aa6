/*
 * Turns a track's lists of event columns into one styled terminal cell per column. Positions
 * become columns through nearest and column_of, which beat_grid_columns and the playhead bar
 * share, so hits, beat lines and the marker agree on where a cell lies. draw_pad_row first folds
 * the column lists into per-cell facts, then walks the cells from left to right and picks one
 * glyph for each by a fixed priority. Two cells at the left belong to the label, so the last
 * column is width − 3 in the rows and in the playhead bar. Nothing is kept between calls.
 */
#include "ui/event_grid/event_grid.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "labels/labels.hpp"
#include "tui/paragraph.hpp"
#include "tui/text.hpp"

namespace ui::event_grid {
namespace {

constexpr tui::Color kWhite = tui::rgb(255, 255, 255);
constexpr tui::Color kDimLine = tui::rgb(40, 45, 55);

constexpr std::array<tui::Color, kPadCount> kPadColors{
    tui::rgb(255, 0, 0),   tui::rgb(255, 255, 0), tui::rgb(0, 255, 0),   tui::rgb(0, 255, 255),
    tui::rgb(0, 0, 255),   tui::rgb(255, 0, 255), tui::rgb(255, 85, 85), tui::rgb(85, 255, 85),
    tui::rgb(85, 85, 255), tui::rgb(255, 255, 255),
};

// Indexed by a chop number, so that number must be 0 to 9; cell_facts stores no higher one.
constexpr std::array<std::string_view, 10> kDigits{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};

// What one cell of a row holds, gathered once per row from the columns.
struct CellFacts {
  bool hit = false;
  bool pending = false;
  bool grid = false;
  std::int8_t hit_chop = -1;
  std::int8_t pending_chop = -1;
};

// Gathers the lists into an array indexed by column, so the drawing loop needs no searches.
// Columns outside 0 to cells − 1 are dropped, and lists whose flag is off are left out here, which
// spares the drawing loop those flag tests.
std::vector<CellFacts> cell_facts(const EventGridRow& row, const EventGridFlags& flags, std::int64_t cells) {
  std::vector<CellFacts> facts(static_cast<std::size_t>(cells));
  // The pointers stay valid because facts has its full size already and never grows.
  auto at = [&](std::int64_t column) -> CellFacts* {
    return column >= 0 && column < cells ? &facts[static_cast<std::size_t>(column)] : nullptr;
  };
  for (const std::int64_t column : row.hit_columns) {
    if (CellFacts* cell = at(column)) cell->hit = true;
  }
  // The first chop below 10 wins a shared column: (5, 12), (5, 3), (5, 7) leaves 3 in column 5. A
  // higher chop has no one-digit glyph, so alone it leaves −1 and the plain dot is drawn. A chop
  // does not mark a hit by itself; its column must be in hit_columns too.
  for (const auto& [column, chop] : row.hit_chops) {
    if (CellFacts* cell = at(column); cell && cell->hit_chop < 0 && chop < 10) cell->hit_chop = static_cast<std::int8_t>(chop);
  }
  if (flags.pending) {
    for (const std::int64_t column : row.pending_columns) {
      if (CellFacts* cell = at(column)) cell->pending = true;
    }
    for (const auto& [column, chop] : row.pending_chops) {
      if (CellFacts* cell = at(column); cell && cell->pending_chop < 0 && chop < 10) {
        cell->pending_chop = static_cast<std::int8_t>(chop);
      }
    }
  }
  if (flags.grid) {
    for (const std::int64_t column : row.grid_columns) {
      if (CellFacts* cell = at(column)) cell->grid = true;
    }
  }
  return facts;
}

std::string_view hit_glyph(std::int8_t chop, std::string_view plain) {
  return chop >= 0 ? kDigits[static_cast<std::size_t>(chop)] : plain;
}

tui::Span cell_span(std::string_view glyph, tui::Style style) { return tui::Span::styled(std::string(glyph), style); }

}  // namespace

// The clamp keeps the index inside the table for a pad number that is too high.
tui::Color pad_color(std::size_t pad) { return kPadColors[std::min(pad, kPadCount - 1)]; }

std::int64_t nearest(double x) {
  // Written as a negated test because each comparison with NaN is false, so x <= 0.0 would let NaN
  // through to the cast.
  if (!(x > 0.0)) return 0;  // negatives and NaN
  // Converting a double beyond the int64 range is undefined. The limit lies a little below the
  // largest int64, about 9.22e18, and also catches infinity.
  if (x >= 9.0e18) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(std::round(x));
}

// With last_column 77, a fraction of 0.5 gives 38.5 and so column 39; a fraction above 1 stays at
// 77. A negative last_column comes back unchanged, and cell_facts then drops it.
std::int64_t column_of(double fraction, std::int64_t last_column) {
  return std::min(last_column, nearest(fraction * static_cast<double>(last_column)));
}

// A loop of 3 s has 8 divisions and so 7 inner lines; with last_column 77 the first is at 9.625,
// column 10. In a narrow row several lines can share a column, which does no harm as they set the
// same flag.
std::vector<std::int64_t> beat_grid_columns(double seconds, std::int64_t last_column) {
  const int divisions = seconds <= 2.0 ? 16 : seconds <= 4.0 ? 8 : 4;
  std::vector<std::int64_t> columns;
  columns.reserve(divisions - 1);
  for (int k = 1; k < divisions; ++k) {
    columns.push_back(column_of(static_cast<double>(k) / divisions, last_column));
  }
  return columns;
}

std::vector<GridRowPlace> grid_rows(tui::Rect grid) {
  std::vector<GridRowPlace> rows;
  // Without this return count would be 0 and the division for row_height would divide by zero.
  if (grid.height == 0) return rows;
  const std::size_t count = std::min<std::size_t>(grid.height, kPadCount);
  const std::size_t row_height = grid.height / count;
  rows.reserve(count);
  for (std::size_t r = 0; r < count; ++r) {
    // With 4 rows the pads shown are 0, 2, 5 and 7. With 25 rows all ten pads show, two lines
    // apart, and the 5 lines left over stay at the bottom.
    const std::size_t pad = grid.height >= kPadCount ? r : r * kPadCount / count;
    const auto y = static_cast<std::uint16_t>(grid.y + r * row_height);
    rows.push_back(GridRowPlace{pad, tui::Rect{grid.x, y, grid.width, 1}});
  }
  return rows;
}

// The cell count comes from row.width, not from area, so the columns in row must have been
// computed for that same width.
void draw_pad_row(tui::Buffer& buffer, tui::Rect area, const EventGridRow& row, const EventGridFlags& flags,
                  const EventGridSelection& selection) {
  if (area.is_empty()) return;
  const tui::Color pad = pad_color(row.pad);
  const std::int64_t width = static_cast<std::int64_t>(row.width);
  // A width below 2 leaves no cells and the label alone; a negative count would turn into a huge
  // vector size.
  const std::int64_t cells = std::max<std::int64_t>(width - 2, 0);
  const std::vector<CellFacts> facts = cell_facts(row, flags, cells);

  const bool has_events = !row.hit_columns.empty() || (flags.pending && !row.pending_columns.empty());
  tui::Style label_style{.fg = tui::rgb(50, 55, 65)};
  tui::Color dim = tui::rgb(25, 28, 35);
  if (selection.is_selected_track && flags.selection) {
    label_style = {.fg = pad, .add_modifier = tui::Modifier::Bold | tui::Modifier::Reversed};
    dim = kDimLine;
  } else if (has_events) {
    label_style = {.fg = pad, .add_modifier = tui::Modifier::Bold};
  }

  // Recent hits: the playhead passed them less than 15 % of the row ago.
  const bool recent_on = flags.recent && row.show_playhead && cells > 0;
  // 78 cells give a window of 11, distances 0 to 10. Below 7 cells the window is 0 and nothing is
  // lit.
  const std::int64_t window = static_cast<std::int64_t>(std::floor(0.15 * static_cast<double>(cells)));
  auto recent = [&](std::int64_t column) {
    if (!recent_on) return false;
    // The remainder of a negative number is negative in C++, hence the added cells and the second
    // remainder. Hits before the loop point so stay lit after the wrap: with 78 cells, the
    // playhead at 3 and a hit at 75, the distance is 6. recent_on has already ruled out zero
    // cells.
    const std::int64_t distance = ((row.playhead_column - column) % cells + cells) % cells;
    return distance < window;
  };
  auto holds_hit = [&](std::int64_t column) {
    return column >= 0 && column < cells && facts[static_cast<std::size_t>(column)].hit;
  };
  // The brackets need a hit between them, so a selection whose column holds none draws no
  // brackets.
  const bool selected_on_hit = selection.has_selected_event && holds_hit(selection.selected_column);

  tui::Line line;
  line.spans.reserve(static_cast<std::size_t>(cells) + 1);
  line.spans.push_back(tui::Span::styled(labels::slot_label(std::min(row.pad, kPadCount - 1)) + " ", label_style));
  // The first branch that matches decides the cell, so their order is the priority. Muting comes
  // first: a muted hit stays "m" even when selected or under the playhead, while empty cells go on
  // to the later branches.
  for (std::int64_t x = 0; x < cells; ++x) {
    const CellFacts& cell = facts[static_cast<std::size_t>(x)];
    const bool at_playhead = row.show_playhead && x == row.playhead_column;
    if (row.muted && (cell.hit || cell.pending)) {
      line.spans.push_back(cell_span("m", {.fg = tui::rgb(80, 80, 80)}));
    } else if (selection.has_selected_event && x == selection.selected_column && cell.hit) {
      const std::string_view glyph = selection.reposition ? "◆" : hit_glyph(cell.hit_chop, "●");
      line.spans.push_back(cell_span(glyph, {.fg = kWhite, .bg = pad, .add_modifier = tui::Modifier::Bold}));
    } else if (flags.selection && selected_on_hit &&
               (x == selection.selected_column - 1 || x == selection.selected_column + 1)) {
      // A bracket replaces what its neighbour cell would show, even a hit or the playhead, unless
      // that cell is a muted event. A selection in column 0 gets no left bracket.
      const std::string_view glyph = x < selection.selected_column ? "[" : "]";
      line.spans.push_back(cell_span(glyph, {.fg = kWhite, .bg = pad, .add_modifier = tui::Modifier::Bold}));
    } else if (at_playhead && cell.hit) {
      line.spans.push_back(cell_span("█", {.fg = kWhite, .bg = pad}));
    } else if (at_playhead && cell.pending) {
      line.spans.push_back(cell_span("▓", {.fg = pad, .bg = kDimLine}));
    } else if (at_playhead) {
      line.spans.push_back(cell_span("│", {.fg = kWhite, .bg = tui::rgb(60, 60, 80)}));
    } else if (cell.hit && recent(x)) {
      line.spans.push_back(cell_span("█", {.fg = pad, .add_modifier = tui::Modifier::Bold}));
    } else if (cell.pending && recent(x)) {
      line.spans.push_back(cell_span("▒", {.fg = pad}));
    } else if (cell.hit) {
      line.spans.push_back(cell_span(hit_glyph(cell.hit_chop, "●"), {.fg = pad}));
    } else if (cell.pending) {
      line.spans.push_back(cell_span(hit_glyph(cell.pending_chop, "○"), {.fg = pad}));
    } else if (cell.grid) {
      line.spans.push_back(cell_span("┊", {.fg = tui::rgb(35, 40, 50)}));
    } else {
      line.spans.push_back(cell_span("·", {.fg = dim}));
    }
  }
  tui::render_line(line, area, tui::Alignment::Left, buffer);
}

void draw_playhead_bar(tui::Buffer& buffer, tui::Rect area, bool show, bool playing, double fraction) {
  if (area.width < 3 || area.height == 0) return;
  const std::int64_t last = area.width - 3;
  // −1 equals no k, so a hidden playhead leaves an unbroken line. An infinite fraction counts as 0
  // and not as the far end.
  const std::int64_t marker = show ? column_of(std::isfinite(fraction) ? fraction : 0.0, last) : -1;
  tui::Line line;
  line.spans.push_back(tui::Span::raw("  "));
  std::string dashes;
  // Collects a run of dashes into one span. The clear is needed because a moved-from string has no
  // defined content.
  auto flush = [&] {
    if (!dashes.empty()) line.spans.push_back(tui::Span::styled(std::move(dashes), {.fg = kDimLine}));
    dashes.clear();
  };
  for (std::int64_t k = 0; k <= last; ++k) {
    if (k != marker) {
      dashes += "─";
      continue;
    }
    flush();
    line.spans.push_back(playing ? tui::Span::styled("▼", {.fg = tui::rgb(0, 255, 0), .add_modifier = tui::Modifier::Bold})
                                 : tui::Span::styled("▼", {.fg = tui::rgb(255, 255, 0)}));
  }
  flush();
  tui::render_line(line, area, tui::Alignment::Left, buffer);
}

// length counts samples at sample_rate; a rate of 0 shows zero seconds instead of dividing by it.
void draw_time_markers(tui::Buffer& buffer, tui::Rect area, std::uint64_t length, std::uint32_t sample_rate) {
  const std::size_t width = area.width;
  if (width <= 9 || area.height == 0) return;
  const double seconds = sample_rate == 0 ? 0.0 : static_cast<double>(length) / sample_rate;
  std::string ruler(width, ' ');
  // Text that does not fit whole is skipped, so replace never lengthens the ruler. The ruler is
  // plain ASCII, which makes byte offsets equal to cells. Later texts overwrite earlier ones.
  auto put = [&](std::size_t at, const std::string& text) {
    if (at + text.size() <= width) ruler.replace(at, text.size(), text);
  };
  put(0, "  0s");
  put((width - 2) / 2, fmt::format("{:.1f}s", seconds * 0.5));
  const std::string total = fmt::format("{:.1f}s", seconds);
  // The total ends two cells before the edge: at width 80, "8.0s" starts at 74 and the half time
  // at 39. The test keeps the unsigned subtraction from wrapping for a very long total.
  put(width - 2 >= total.size() ? width - 2 - total.size() : 0, total);
  tui::render_line(tui::Line::styled(std::move(ruler), {.fg = tui::rgb(80, 85, 95)}), area, tui::Alignment::Left,
                   buffer);
}

}  // namespace ui::event_grid
