/*
 * Draws the source picker as one dialog per frame, from the list state alone. The box height
 * follows the number of entries, the inside is split into a list area and a bottom hint row, and
 * each entry becomes one styled line. Nothing is kept between frames: the selection and the scroll
 * offset are worked out again from the cursor on each call.
 */
#include "ui/source_selection_modal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/utf8.hpp"
#include "labels/labels.hpp"
#include "tui/block.hpp"
#include "tui/clear.hpp"
#include "tui/layout.hpp"
#include "tui/list.hpp"
#include "tui/paragraph.hpp"
#include "ui/modal.hpp"

namespace ui::source_selection_modal {
namespace {

constexpr std::uint16_t kMaxWidth = 50;
constexpr std::uint16_t kFrameRows = 4;  // two borders, the hint row, one spare
constexpr tui::Color kAccent = tui::rgb(0, 255, 200);
constexpr tui::Color kText = tui::rgb(235, 238, 255);
constexpr tui::Color kUnavailable = tui::rgb(80, 90, 100);
constexpr tui::Style kKey{.fg = tui::rgb(255, 200, 50), .add_modifier = tui::Modifier::Bold};
constexpr tui::Style kHintText{.fg = tui::rgb(120, 125, 135)};
constexpr tui::Style kHighlight{.fg = kText, .bg = tui::rgb(0, 60, 55), .add_modifier = tui::Modifier::Bold};

std::string hint_of(app::SampleSource source) {
  std::string hint = "[";
  core::append_utf8(hint, app::source_hotkey(source));
  hint += ']';
  return hint;
}

// An unavailable source uses the muted style for every span, its key included, and gets the reason
// appended; an available one keeps separate colours for key and label.
tui::Line entry_line(const app::SourceEntry& entry) {
  const bool available = entry.availability == app::SourceAvailability::Available;
  const tui::Style muted{.fg = kUnavailable};
  const tui::Style space = available ? tui::Style{} : muted;
  tui::Line line;
  line.spans.push_back(tui::Span::styled(" ", space));
  line.spans.push_back(tui::Span::styled(hint_of(entry.source), available ? kKey : muted));
  line.spans.push_back(tui::Span::styled(" ", space));
  line.spans.push_back(
      tui::Span::styled(std::string(app::source_label(entry.source)), available ? tui::Style{.fg = kText} : muted));
  if (!available) {
    line.spans.push_back(tui::Span::styled(" ", muted));
    line.spans.push_back(tui::Span::styled(std::string(app::availability_text(entry.availability)), muted));
  }
  return line;
}

tui::Line hint_line() {
  return tui::Line{{tui::Span::styled("[↑/↓]", kKey), tui::Span::styled(" navigate  ", kHintText),
                    tui::Span::styled("[ENTER]", kKey), tui::Span::styled(" select  ", kHintText),
                    tui::Span::styled("[ESC]", kKey), tui::Span::styled(" cancel", kHintText)}};
}

// From the top each frame, scrolled only once the cursor passes the rows.
std::size_t first_row(std::size_t cursor, std::size_t rows) { return rows == 0 || cursor < rows ? 0 : cursor - rows + 1; }

}  // namespace

void draw_source_selection_modal(tui::Frame& frame, const app::SourceSelectionState& list) {
  // The sum is capped while still a size_t, so the cast to 16 bits below cannot wrap a huge list
  // round to a small box.
  const std::size_t wanted = std::min<std::size_t>(list.entries.size() + kFrameRows, UINT16_MAX);
  const tui::Rect box = modal::centred_box(frame.area(), kMaxWidth, static_cast<std::uint16_t>(wanted), 4, 2);
  frame.render_widget(tui::Clear{}, box);
  const tui::Block block =
      modal::dialog_block(fmt::format("Select Source for Channel {}", labels::slot_label(list.channel)), kAccent);
  frame.render_widget(block, box);
  // The hint row has a fixed length and the list takes the rest. Six entries ask for 10 rows: 8
  // inside the borders, 7 for the list and 1 for the hints.
  const std::vector<tui::Rect> parts = tui::split(block.inner(box), tui::Direction::Vertical,
                                                  {tui::Constraint::min(1), tui::Constraint::length(1)});

  tui::List rows{.highlight_style = kHighlight};
  for (const app::SourceEntry& entry : list.entries) rows.items.push_back({entry_line(entry)});
  tui::ListState state;
  // A cursor outside the entries, as with an empty list, leaves no row selected.
  if (list.cursor < list.entries.size()) state.selected = list.cursor;
  // With 5 visible rows, cursor 4 gives offset 0 and cursor 7 gives 3, so rows 3 to 7 show and the
  // cursor sits on the last one.
  state.offset = first_row(list.cursor, parts[0].height);
  frame.render_stateful_widget(rows, parts[0], state);
  frame.render_widget(tui::Paragraph{.text = tui::Text{{hint_line()}}}, parts[1]);
}

}  // namespace ui::source_selection_modal
