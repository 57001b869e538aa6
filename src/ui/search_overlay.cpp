/*
 * Draws a centred box with the query field above the result list. The list is given just the
 * window of results that fits: first_visible picks where the window starts, draw_results builds
 * its rows, and result_line cuts a name into styled spans. The selection is an index into the full
 * results and is shifted into the window before the list is drawn.
 */
#include "ui/search_overlay.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/saturating.hpp"
#include "search/text.hpp"
#include "tui/block.hpp"
#include "tui/clear.hpp"
#include "tui/layout.hpp"
#include "tui/list.hpp"
#include "tui/paragraph.hpp"
#include "ui/modal.hpp"
#include "ui/sample_type_tag.hpp"

namespace ui::search_overlay {
namespace {

constexpr std::uint16_t kMaxWidth = 70;
constexpr std::uint16_t kMaxHeight = 25;
constexpr tui::Color kAccent = tui::rgb(0, 255, 200);
constexpr tui::Color kQueryBorder = tui::rgb(255, 0, 200);
constexpr tui::Color kResultsBorder = tui::rgb(60, 80, 95);
constexpr tui::Color kText = tui::rgb(235, 238, 255);
constexpr tui::Color kMatched = tui::rgb(255, 0, 200);
constexpr tui::Color kMuted = tui::rgb(120, 130, 150);
constexpr tui::Color kSelectedBackground = tui::rgb(0, 60, 55);
// Folders carry this tag; files the tag of their sample kind.
constexpr SampleTypeTag kFolderTag{"DIR", kAccent};

// Keeps two columns free on either side and one row above and below, up to the maximum size. An
// area of 100 by 30 gives a box of 70 by 25, offset by 15 and 2. The saturating subtraction yields
// 0 for a tiny area where a plain one would wrap.
tui::Rect box_in(tui::Rect area) {
  const auto width = std::min<std::uint16_t>(core::saturating_sub(area.width, std::uint16_t{4}), kMaxWidth);
  const auto height = std::min<std::uint16_t>(core::saturating_sub(area.height, std::uint16_t{2}), kMaxHeight);
  return tui::Rect{static_cast<std::uint16_t>(area.x + (area.width - width) / 2),
                   static_cast<std::uint16_t>(area.y + (area.height - height) / 2), width, height};
}

void draw_query(tui::Frame& frame, tui::Rect area, const std::string& query) {
  // The bar after the query serves as the cursor, at the end of the text.
  const tui::Paragraph field{
      .text = tui::Text{{tui::Line::styled(query + "│", {.fg = kText, .bg = modal::kBackground})}},
      .block = tui::Block{.borders = tui::Borders::All,
                          .border_type = tui::BorderType::Plain,
                          .border_style = {.fg = kQueryBorder},
                          .title = tui::Line::raw(" Query ")},
  };
  frame.render_widget(field, area);
}

// The display cut into runs of matched and unmatched units (a position
// listed twice counts once), a folder's "/" after it.
tui::Line result_line(const search::ResultView& result, const SampleTypeTag& tag, std::vector<search::text::Unit>& units) {
  tui::Line line;
  line.spans.push_back(tui::Span::styled(fmt::format("[{}] ", tag.text), {.fg = tag.color, .add_modifier = tui::Modifier::Bold}));

  const std::string_view display = result.display();
  // Units carry byte offsets into the display, while the result's indices count units. Cutting at
  // unit offsets keeps the bytes of a unit together in one span.
  search::text::split_units(display, units);
  std::vector<bool> matched(units.size(), false);
  // Positions past the last unit are ignored.
  for (const std::uint32_t position : result.indices) {
    if (position < matched.size()) matched[position] = true;
  }
  const tui::Style matched_style{.fg = kMatched, .add_modifier = tui::Modifier::Bold | tui::Modifier::Underlined};
  const tui::Style plain_style{.fg = kText};
  std::size_t run_start = 0;
  // Goes one step past the last unit so that the final run is written too. For "kick" with units 0
  // and 1 matched, i = 2 writes "ki" and i = 4 writes "ck". An empty display skips the loop, so
  // units[run_start] is not read.
  for (std::size_t i = 1; i <= units.size(); ++i) {
    if (i < units.size() && matched[i] == matched[run_start]) continue;
    const std::size_t begin = units[run_start].offset;
    const std::size_t end = i < units.size() ? units[i].offset : display.size();
    line.spans.push_back(tui::Span::styled(std::string(display.substr(begin, end - begin)),
                                           matched[run_start] ? matched_style : plain_style));
    run_start = i;
  }
  if (result.kind() == fs::EntryKind::Dir) line.spans.push_back(tui::Span::styled("/", plain_style));
  return line;
}

void draw_results(tui::Frame& frame, tui::Rect area, const search::SearchState& search,
                  const sample_type::SampleTypeManager& types) {
  const std::size_t count = search.results().size();
  const tui::Block block{.borders = tui::Borders::All,
                         .border_type = tui::BorderType::Plain,
                         .border_style = {.fg = kResultsBorder},
                         .title = tui::Line::raw(fmt::format(" Results ({}) ", count))};
  tui::List list{.block = block,
                 .highlight_style = {.fg = kText, .bg = kSelectedBackground, .add_modifier = tui::Modifier::Bold}};
  tui::ListState list_state;
  // The hint is an ordinary list item, drawn without a list state so that it is not highlighted as
  // a selection.
  if (count == 0) {
    list.items.push_back({tui::Line::styled(search.query.empty() ? "(type to search...)" : "(no matches)", {.fg = kMuted})});
    frame.render_widget(list, area);
    return;
  }

  // The border takes two rows. A box lower than that gives 0 rows, and the loop below builds
  // nothing.
  const std::size_t rows = core::saturating_sub(std::size_t{area.height}, std::size_t{2});
  const std::size_t first = first_visible(count, rows, search.selected());
  const std::size_t end = std::min(count, first + rows);
  // Shared by the rows, so its storage can be reused instead of being set up anew for each.
  std::vector<search::text::Unit> units;
  for (std::size_t i = first; i < end; ++i) {
    const search::ResultView result = search.result(i);
    // Folders get their fixed tag without a lookup of a sample kind.
    const SampleTypeTag tag = result.kind() == fs::EntryKind::Dir ? kFolderTag : sample_type_tag(types.get(result.path()));
    list.items.push_back({result_line(result, tag, units)});
  }
  // The list holds the window alone, so its selection counts from `first`: result 25 in a window
  // starting at 20 is row 5. A selection outside the window highlights nothing.
  if (search.selected() >= first && search.selected() < end) list_state.selected = search.selected() - first;
  frame.render_stateful_widget(list, area, list_state);
}

}  // namespace

std::size_t first_visible(std::size_t results, std::size_t rows, std::size_t selected) {
  if (results <= rows) return 0;
  // Puts the selection half a window down, held within both ends. For 100 results and 20 rows,
  // selection 5 starts at 0, 50 at 40, and 95 at 80 instead of 85, which keeps the last window
  // full. The check above ensures that results - rows cannot wrap.
  return std::min(results - rows, core::saturating_sub(selected, rows / 2));
}

void draw_search_overlay(tui::Frame& frame, const search::SearchState& search,
                         const sample_type::SampleTypeManager& types) {
  const tui::Rect box = box_in(frame.area());
  // Clearing comes first, then the frame with its background, then the two parts inside it;
  // another order would wipe or cover what was drawn.
  frame.render_widget(tui::Clear{}, box);
  const tui::Block frame_block{
      .borders = tui::Borders::All,
      .border_type = tui::BorderType::Double,
      .border_style = {.fg = kAccent, .bg = modal::kBackground},
      .style = {.bg = modal::kBackground},
      .title = tui::Line::styled(" Search (Ctrl+F) ", {.fg = kAccent, .add_modifier = tui::Modifier::Bold}),
  };
  frame.render_widget(frame_block, box);
  const tui::Rect inner = frame_block.inner(box);
  const std::vector<tui::Rect> parts =
      tui::split(inner, tui::Direction::Vertical, {tui::Constraint::length(3), tui::Constraint::min(1)});
  draw_query(frame, parts[0], search.query);
  draw_results(frame, parts[1], search, types);
}

}  // namespace ui::search_overlay
