#pragma once
// The event grid shared by the loop view and the scene view: one text row per
// pad track with its recorded hits against time, the playhead bar above the
// time ruler, the ruler itself, and the geometry both views lay the grid out
// with (rows per pad, beat-grid columns, the cell column of a position).
// Pure drawing into the cell buffer; main thread.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "tui/buffer.hpp"
#include "tui/color.hpp"
#include "tui/rect.hpp"

namespace ui::event_grid {

inline constexpr std::size_t kPadCount = 10;

// What the grid needs to draw one pad track. Columns count cells after the
// label, 0 to width − 3.
struct EventGridRow {
  bool show_playhead = false;
  std::int64_t playhead_column = 0;
  std::vector<std::int64_t> hit_columns{};
  std::vector<std::int64_t> pending_columns{};  // uncommitted hits (an overdub in progress)
  std::vector<std::pair<std::int64_t, std::uint8_t>> hit_chops{};
  std::vector<std::pair<std::int64_t, std::uint8_t>> pending_chops{};
  std::vector<std::int64_t> grid_columns{};
  std::size_t pad = 0;
  std::size_t width = 0;
  bool muted = false;
};

struct EventGridFlags {
  bool recent = false;     // hits the playhead just passed are lit
  bool selection = false;  // the editor's selection and its brackets
  bool grid = false;       // beat-grid lines
  bool pending = false;    // uncommitted hits
};

// The editor's selection on one row; all off for other rows.
struct EventGridSelection {
  bool is_selected_track = false;
  bool has_selected_event = false;
  std::int64_t selected_column = 0;
  bool reposition = false;
};

// The grid's own colour of a pad's label and hits; a pad above 9 counts as 9.
tui::Color pad_color(std::size_t pad);

// x to the nearest whole number, halves away from zero, never below 0;
// NaN gives 0.
std::int64_t nearest(double x);

// The cell column of `fraction` of the way along a row whose last column is
// `last_column`: min(last_column, nearest(fraction × last_column)).
std::int64_t column_of(double fraction, std::int64_t last_column);

// The beat-grid lines for a loop of `seconds`: 16 divisions up to 2 s, 8 up
// to 4 s, else 4; the columns of the inner lines.
std::vector<std::int64_t> beat_grid_columns(double seconds, std::int64_t last_column);

// One grid row of the layout: the pad it shows and its text row.
struct GridRowPlace {
  std::size_t pad = 0;
  tui::Rect area;
};

// Up to ten rows in `grid`: every pad when it is at least 10 rows high, else
// pad floor(r × 10 / rows) in row r; each row one line at its slot.
std::vector<GridRowPlace> grid_rows(tui::Rect grid);

// One track as one line: "{label} " then one cell per column.
void draw_pad_row(tui::Buffer& buffer, tui::Rect area, const EventGridRow& row, const EventGridFlags& flags,
                  const EventGridSelection& selection);

// Two spaces, then a line of "─" with "▼" at the playhead while `show`.
void draw_playhead_bar(tui::Buffer& buffer, tui::Rect area, bool show, bool playing, double fraction);

// "  0s", half the length and the length in seconds, in one line.
void draw_time_markers(tui::Buffer& buffer, tui::Rect area, std::uint64_t length, std::uint32_t sample_rate);

}  // namespace ui::event_grid
