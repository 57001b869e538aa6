/*
 * Draws the browser overlay by dispatching on the phase held in the browse state. The tag, search,
 * loading and error phases each open a centred box through draw_box and place their lines by row
 * number, while the results phase splits a larger area into a list beside details and waveform
 * panels. Row placement goes through row_of, which gives an empty rectangle for a row outside the
 * box, and draw_line skips such a rectangle, so a small screen loses lines instead of drawing over
 * its surroundings. Names, messages and the typed query pass through strip_control_chars before
 * they reach a cell.
 */
#include "ui/splice_browse.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/saturating.hpp"
#include "core/utf8.hpp"
#include "tui/block.hpp"
#include "tui/clear.hpp"
#include "tui/layout.hpp"
#include "tui/list.hpp"
#include "tui/paragraph.hpp"
#include "ui/modal.hpp"
#include "ui/spinner.hpp"
#include "ui/widgets/waveform.hpp"

namespace ui::splice_browse {
namespace {

namespace browse = ::splice_browse::state;
using browse::SpliceBrowseState;
using ::splice_browse::SpliceSample;

constexpr tui::Color kBackground = tui::rgb(8, 10, 18);
constexpr tui::Color kAccent = tui::rgb(0, 255, 200);
constexpr tui::Color kText = tui::rgb(235, 238, 255);
constexpr tui::Color kErrorBorder = tui::rgb(255, 100, 100);
constexpr tui::Style kKey{.fg = tui::rgb(255, 200, 50), .add_modifier = tui::Modifier::Bold};
constexpr tui::Style kLabel{.fg = tui::rgb(120, 125, 135)};
constexpr tui::Style kTextStyle{.fg = kText};
constexpr tui::Style kHighlight{.fg = kText, .bg = tui::rgb(0, 60, 55), .add_modifier = tui::Modifier::Bold};
constexpr tui::Style kAccentBold{.fg = kAccent, .add_modifier = tui::Modifier::Bold};
constexpr tui::Style kOnBackground{.bg = kBackground};

struct Hint {
  std::string_view key;
  std::string_view label;
};

// Keys and labels bring their own spacing, since nothing is inserted between spans. The text is
// copied into the line, so the hints need not outlive the call.
tui::Line hint_line(std::initializer_list<Hint> hints, tui::Style line_style = {}) {
  tui::Line line;
  line.style = line_style;
  for (const Hint& hint : hints) {
    line.spans.push_back(tui::Span::styled(std::string(hint.key), kKey));
    line.spans.push_back(tui::Span::styled(std::string(hint.label), kLabel));
  }
  return line;
}

// Draws on the first row of the rectangle only, whatever its height, and does nothing for the
// empty rectangle that row_of returns.
void draw_line(tui::Frame& frame, const tui::Line& line, tui::Rect row) {
  if (row.height == 0 || row.width == 0) return;
  tui::render_line(line, tui::Rect{row.x, row.y, row.width, 1}, tui::Alignment::Left, frame.buffer());
}

// The index counts from the top of the inside area. In an area 6 rows high, index 5 is the last
// row and index 6 yields a rectangle of size zero.
tui::Rect row_of(tui::Rect inner, std::uint16_t index) {
  if (index >= inner.height) return tui::Rect{inner.x, inner.y, 0, 0};
  return tui::Rect{inner.x, static_cast<std::uint16_t>(inner.y + index), inner.width, 1};
}

// A box W x H centred in the frame, kept inside it; returns its inside.
tui::Rect draw_box(tui::Frame& frame, std::string_view title, tui::Color color, std::uint16_t wanted_width,
                   std::uint16_t wanted_height) {
  // The width leaves four columns of the screen free, but the height may use all of it. On an 80
  // by 24 screen a wanted 50 by 8 box lands at column 15, row 8 of the area; on a 30-column screen
  // it shrinks to 26 columns and starts at column 2.
  const tui::Rect area = frame.area();
  const std::uint16_t width = std::min(core::saturating_sub(area.width, std::uint16_t{4}), wanted_width);
  const std::uint16_t height = std::min(area.height, wanted_height);
  const tui::Rect box{static_cast<std::uint16_t>(area.x + (area.width - width) / 2),
                      static_cast<std::uint16_t>(area.y + core::saturating_sub(area.height, wanted_height) / 2), width,
                      height};
  // The cells under the box are cleared before the frame is drawn, so text of the screen below
  // does not show through.
  frame.render_widget(tui::Clear{}, box);
  tui::Block block{.borders = tui::Borders::All,
                   .border_type = tui::BorderType::Double,
                   .border_style = {.fg = color, .bg = kBackground},
                   .style = kOnBackground,
                   .title = tui::Line::styled(std::string(title), {.fg = color, .add_modifier = tui::Modifier::Bold})};
  frame.render_widget(block, box);
  return block.inner(box);
}

// Shows "All" as row 0 followed by the tags in kAllTags order, so selected_index is one more than
// the tag's position in that array. Code that turns the index back into a tag depends on this
// order.
void draw_tag_selection(tui::Frame& frame, const SpliceBrowseState& state) {
  // A 24-row screen gets the full 17 rows: 15 inside the borders, of which 14 list categories and
  // the last holds the key hints. A 16-row screen gets 12.
  const std::uint16_t height = std::min<std::uint16_t>(core::saturating_sub(frame.area().height, std::uint16_t{4}), 17);
  const tui::Rect inner = draw_box(frame, " Splice Browse - Select Category ", kAccent, 45, height);
  // Without this return, the height minus one below would wrap to 65535 when the inside has no
  // rows.
  if (inner.height == 0) return;
  const tui::Rect list_area{inner.x, inner.y, inner.width, static_cast<std::uint16_t>(inner.height - 1)};
  tui::List list{.highlight_style = kHighlight};
  list.items.push_back({tui::Line::styled("  All ", kTextStyle)});
  for (::splice_browse::SpliceTag tag : ::splice_browse::kAllTags) {
    list.items.push_back({tui::Line::styled(fmt::format("  {} ", ::splice_browse::tag_label(tag)), kTextStyle)});
  }
  tui::ListState list_state;
  if (state.selected_index < list.items.size()) {
    list_state.selected = state.selected_index;
    // The list stays at the top until the selection leaves it, then scrolls just enough to show it
    // as the last row. With 14 rows, index 13 keeps offset 0 and index 14 gives offset 1.
    if (list_area.height > 0 && state.selected_index >= list_area.height) {
      list_state.offset = state.selected_index + 1 - list_area.height;
    }
  }
  frame.render_stateful_widget(list, list_area, list_state);
  draw_line(frame, hint_line({{"[↑/↓]", " navigate  "}, {"[ENTER]", " select  "}, {"[ESC]", " cancel"}}),
            row_of(inner, inner.height - 1));
}

void draw_search_query(tui::Frame& frame, const SpliceBrowseState& state) {
  const std::string title = fmt::format(" Splice Browse - {} ", ::splice_browse::tag_label(state.tag));
  // Eight rows leave six inside the borders, so the fixed row numbers 0, 2, 4 and 5 fit when the
  // screen is tall enough. Changing the box height means revisiting them.
  const tui::Rect inner = draw_box(frame, title, kAccent, 50, 8);
  draw_line(frame, tui::Line::styled(" Search (optional):", {.fg = tui::rgb(140, 150, 160)}), row_of(inner, 0));
  // The underscore stands in for a text cursor after the query; an empty query still shows it.
  tui::Line input = tui::Line::styled(fmt::format(" {}_ ", core::strip_control_chars(state.query)), kTextStyle);
  input.style = {.bg = tui::rgb(40, 45, 50)};
  draw_line(frame, input, row_of(inner, 2));
  draw_line(frame, tui::Line::styled(" Leave empty for random samples", {.fg = tui::rgb(100, 110, 120)}),
            row_of(inner, 4));
  draw_line(frame, hint_line({{"[ENTER]", " search  "}, {"[ESC]", " back"}}), row_of(inner, 5));
}

void draw_loading(tui::Frame& frame) {
  // Five rows leave three inside: the message, a blank one and the key hint.
  const tui::Rect inner = draw_box(frame, " Splice Browse ", kAccent, 40, 5);
  draw_line(frame, tui::Line::styled(" Loading samples from Splice...", {.fg = tui::rgb(140, 150, 160)}),
            row_of(inner, 0));
  draw_line(frame, hint_line({{"[ESC]", " cancel"}}), row_of(inner, 2));
}

void draw_error(tui::Frame& frame, const std::string& message) {
  const tui::Rect inner = draw_box(frame, " Splice Browse - Error ", kErrorBorder, 50, 8);
  // The message gets a single row and is not wrapped.
  draw_line(frame,
            tui::Line::styled(fmt::format(" {}", core::strip_control_chars(message)), {.fg = tui::rgb(255, 150, 150)}),
            row_of(inner, 0));
  draw_line(frame, hint_line({{"[ESC]", " dismiss"}}), row_of(inner, 5));
}

tui::Block panel_block(tui::BorderType type, tui::Color border, std::optional<tui::Line> title) {
  return tui::Block{.borders = tui::Borders::All,
                    .border_type = type,
                    .border_style = {.fg = border, .bg = kBackground},
                    .style = {.fg = kText, .bg = kBackground},
                    .title = std::move(title)};
}

void draw_list_panel(tui::Frame& frame, const SpliceBrowseState& state, tui::Rect area,
                     std::chrono::system_clock::time_point now) {
  const tui::Block block =
      panel_block(tui::BorderType::Rounded, kAccent, tui::Line::styled(core::strip_control_chars(state.title()), kAccentBold));
  frame.render_widget(block, area);
  const tui::Rect inner = block.inner(area);
  if (inner.height == 0) return;
  // The last inside row is kept for the key hints, which are drawn even when there are no results.
  const tui::Rect list_area{inner.x, inner.y, inner.width, static_cast<std::uint16_t>(inner.height - 1)};
  if (state.results.empty()) {
    draw_line(frame, tui::Line::styled("(no items)", {.fg = tui::rgb(120, 130, 150), .bg = kBackground}),
              row_of(list_area, 0));
  } else {
    // Only the rows that fit are built, so the cost of a frame follows the panel height and not
    // the number of results. With a list height of 0, first and end are equal and the loop does
    // not run.
    const std::size_t first = first_visible_row(state.results.size(), list_area.height, state.selected_index);
    const std::size_t end = std::min(state.results.size(), first + list_area.height);
    const std::string_view spinner = spinner_frame_at(now);
    for (std::size_t i = first; i < end; ++i) {
      const SpliceSample& sample = state.results[i];
      const bool selected = i == state.selected_index;
      // The loading sample is matched by uuid and not by position, so the spinner stays with its
      // sample when the selection moves to another row.
      const bool loading = state.loading_preview && *state.loading_preview == sample.uuid;
      std::string prefix = "  ";
      tui::Style style = kTextStyle;
      // Loading is tested first, so a selected row shows the spinner in place of its usual mark.
      // An unselected loading row keeps the plain text style.
      if (loading) {
        prefix = fmt::format("{} ", spinner);
        if (selected) style = kAccentBold;
      } else if (selected) {
        // The preview_cached flag is one value for the whole state, not one per sample, so it is
        // shown on the selected row only.
        prefix = state.preview_cached ? "⟳ " : "▸ ";
        style = kAccentBold;
      }
      tui::Line line{{tui::Span::styled(prefix, style),
                      tui::Span::styled(core::strip_control_chars(displayed_name(sample.name)), style)}};
      if (selected) line.style = kHighlight;
      const tui::Rect row = row_of(list_area, static_cast<std::uint16_t>(i - first));
      draw_line(frame, line, row);
      // Set after the text is drawn and over the full row, so the highlight also covers the cells
      // past the end of a short name.
      if (selected) frame.buffer().set_style(row, kHighlight);
    }
  }
  draw_line(frame,
            hint_line({{" [↑/↓]", " nav  "}, {"[0-9]", " assign  "}, {"[SPACE]", " preview  "}, {"[R]", " refresh"}},
                      kOnBackground),
            row_of(inner, inner.height - 1));
}

tui::Line field_line(std::string_view label, std::string value) {
  return tui::Line{{tui::Span::styled(std::string(label), {.fg = kAccent, .bg = kBackground, .add_modifier = tui::Modifier::Bold}),
                    tui::Span::styled(core::strip_control_chars(value), {.fg = kText, .bg = kBackground})}};
}

// Builds the lines first and numbers them afterwards, because BPM, key and the preview status are
// optional and the rows below move up when one is absent. With everything present there are seven
// lines, exactly what the nine-row panel in draw_results holds inside its borders.
void draw_details_panel(tui::Frame& frame, const SpliceBrowseState& state, tui::Rect area) {
  const tui::Block block = panel_block(tui::BorderType::Double, tui::rgb(90, 60, 90), tui::Line::raw(" Details "));
  frame.render_widget(block, area);
  const tui::Rect inner = block.inner(area);
  const SpliceSample* sample = state.selected_sample();
  if (!sample) {
    draw_line(frame, tui::Line::styled("No item selected", {.fg = tui::rgb(120, 130, 150)}), row_of(inner, 0));
    return;
  }
  std::vector<tui::Line> lines;
  lines.push_back(field_line("Name: ", std::string(displayed_name(sample->name))));
  if (sample->bpm) lines.push_back(field_line("BPM: ", fmt::to_string(*sample->bpm)));
  if (sample->key) lines.push_back(field_line("Key: ", *sample->key));
  lines.push_back(field_line("Pack: ", sample->pack_name));
  // A running load of this sample takes precedence over the cached mark, as in the list panel.
  if (state.loading_preview && *state.loading_preview == sample->uuid) {
    lines.push_back(tui::Line::styled("⟳ Loading preview...", {.fg = tui::rgb(255, 200, 50), .bg = kBackground}));
  } else if (state.preview_cached) {
    lines.push_back(tui::Line::styled("⟳ Cached", {.fg = tui::rgb(100, 200, 150), .bg = kBackground}));
  }
  lines.push_back(tui::Line{});
  lines.push_back(hint_line({{"[ENTER]", " load  "}, {"[O]", " open  "}, {"[ESC]", " back"}}));
  for (std::size_t i = 0; i < lines.size(); ++i) draw_line(frame, lines[i], row_of(inner, static_cast<std::uint16_t>(i)));
}

void draw_waveform_panel(tui::Frame& frame, const SpliceBrowseState& state, tui::Rect area) {
  const tui::Block block = panel_block(tui::BorderType::Double, tui::rgb(60, 80, 95), tui::Line::raw(" Waveform "));
  // The waveform widget is handed the block along with the peaks, so this path returns before the
  // block is rendered separately below.
  if (!state.preview_waveform.empty()) {
    const widgets::Waveform waveform{.block = block,
                                     .peaks = state.preview_waveform,
                                     .progress = std::nullopt,
                                     .played_style = {.fg = kAccent},
                                     .unplayed_style = {.fg = tui::rgb(60, 80, 75)}};
    waveform.render(area, frame.buffer());
    return;
  }
  frame.render_widget(block, area);
  tui::Line line = tui::Line::styled(state.loading_preview ? "Loading..." : "Select a sample to preview",
                                     {.fg = tui::rgb(80, 90, 100), .bg = kBackground});
  line.alignment = tui::Alignment::Center;
  const tui::Rect inner = block.inner(area);
  // Calls render_line directly because draw_line always aligns left; the height check replaces the
  // one draw_line would have made.
  if (inner.height > 0) tui::render_line(line, row_of(inner, 0), tui::Alignment::Center, frame.buffer());
}

void draw_results(tui::Frame& frame, const SpliceBrowseState& state, std::chrono::system_clock::time_point now) {
  const tui::Rect area = modal::centered_rect_percent(frame.area());
  frame.render_widget(tui::Clear{}, area);
  // The background is set after the clear and before the panels, which then draw over it.
  frame.buffer().set_style(area, kOnBackground);
  const std::vector<tui::Rect> columns = tui::split(area, tui::Direction::Horizontal,
                                                    {tui::Constraint::percentage(45), tui::Constraint::percentage(55)});
  // The details panel keeps a fixed nine rows and the waveform takes what is left, possibly
  // nothing on a short screen.
  const std::vector<tui::Rect> right = tui::split(columns[1], tui::Direction::Vertical,
                                                  {tui::Constraint::length(9), tui::Constraint::min(0)});
  draw_list_panel(frame, state, columns[0], now);
  draw_details_panel(frame, state, right[0]);
  draw_waveform_panel(frame, state, right[1]);
}

}  // namespace

std::string_view spinner_frame_at(std::chrono::system_clock::time_point now) {
  const auto since_epoch = now.time_since_epoch();
  // A negative time would give a negative remainder: -250 ms leads to -2, which the cast to size_t
  // turns into an index far outside the array.
  if (since_epoch.count() < 0) return kSpinnerFrames[0];
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
  // Each frame lasts 100 ms and the cycle one second; 1234 ms selects frame 2. The literal 10 has
  // to match the length of kSpinnerFrames.
  return kSpinnerFrames[static_cast<std::size_t>((ms / 100) % 10)];
}

// Keeps the selection near the middle, held at both ends of the list. For 100 results and 20 rows,
// selection 5 gives 0, 50 gives 40, and 95 asks for 85 but is limited to 80 so that the last page
// stays full.
std::size_t first_visible_row(std::size_t count, std::size_t height, std::size_t selected) {
  // Besides covering lists that fit whole, this keeps count - height below from wrapping.
  if (count <= height) return 0;
  const std::size_t half = height / 2;
  const std::size_t wanted = selected > half ? selected - half : 0;
  return std::min(count - height, wanted);
}

// For example "drums/kicks/kick.wav" becomes "kick.wav"; a name without a slash is returned whole
// and one ending in a slash becomes empty. The result is a view into the argument, so it is valid
// only as long as that text.
std::string_view displayed_name(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

void draw_splice_browse_overlay(tui::Frame& frame, const app::AppState& state) {
  if (!state.ui.splice_browse) return;
  const SpliceBrowseState& browse_state = *state.ui.splice_browse;
  // The case numbers are positions in the phase variant, so reordering its alternatives would pick
  // the wrong layout without a compile error. The default branch expects Error: std::get throws
  // for any other alternative. Only the results phase reads the clock, for its spinner.
  switch (browse_state.phase.index()) {
    case 0: draw_tag_selection(frame, browse_state); return;
    case 1: draw_search_query(frame, browse_state); return;
    case 2: draw_results(frame, browse_state, state.clock().system_now()); return;
    case 3: draw_loading(frame); return;
    default: draw_error(frame, std::get<browse::phase::Error>(browse_state.phase).message); return;
  }
}

}  // namespace ui::splice_browse
