/*
 * Paints the picker from the modal state it is handed and keeps nothing between frames. The
 * drawing call gets its box from box_area, wipes and frames it, and splits the inside into two
 * halves above one row of key hints. Devices and channel options become plain strings, one per
 * entry in the same order, so the state's selection indexes also serve as row indexes. draw_column
 * paints both halves alike and works out the scrolling afresh from the selected row.
 */
#include "ui/input_device_modal.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include "core/utf8.hpp"
#include "tui/block.hpp"
#include "tui/clear.hpp"
#include "tui/layout.hpp"
#include "tui/list.hpp"
#include "tui/paragraph.hpp"

namespace ui::input_device_modal {
namespace {

using tui::Constraint;

constexpr tui::Color kAccent = tui::rgb(0, 255, 200);
constexpr tui::Color kBackground = tui::rgb(8, 10, 18);
constexpr tui::Color kText = tui::rgb(235, 238, 255);
constexpr tui::Color kSelectedRow = tui::rgb(0, 60, 55);
constexpr tui::Color kEmpty = tui::rgb(100, 110, 120);
constexpr tui::Color kInactiveTitle = tui::rgb(120, 130, 150);
constexpr tui::Color kInactiveBorder = tui::rgb(60, 80, 95);
constexpr tui::Color kKey = tui::rgb(255, 200, 50);
constexpr tui::Color kHint = tui::rgb(120, 125, 135);

// Subtracts without wrapping the unsigned size: a frame 3 cells wide less 4 gives 0, where a plain
// subtraction cast back to 16 bits would give 65535.
std::uint16_t less_or_zero(std::uint16_t size, std::uint16_t by) { return size > by ? size - by : 0; }

// One column: its frame, then its rows or the empty text. Each frame starts
// at the top; a selected row below the visible ones becomes the last one.
void draw_column(tui::Buffer& buffer, tui::Rect area, std::string title, bool focused,
                 const std::vector<std::string>& rows, std::size_t selected, std::string_view empty_text) {
  const tui::Color title_colour = focused ? kAccent : kInactiveTitle;
  const tui::Color border_colour = focused ? kAccent : kInactiveBorder;
  const tui::Block block{.borders = tui::Borders::All,
                         .border_type = tui::BorderType::Rounded,
                         .border_style = tui::Style{.fg = border_colour, .bg = kBackground},
                         .style = tui::Style{.bg = kBackground},
                         .title = tui::Line::styled(std::move(title),
                                                    tui::Style{.fg = title_colour, .add_modifier = tui::Modifier::Bold})};
  block.render(area, buffer);
  const tui::Rect inner = block.inner(area);
  if (inner.is_empty()) return;
  if (rows.empty()) {
    tui::render_line(tui::Line::styled(std::string(empty_text), tui::Style{.fg = kEmpty}),
                     tui::Rect{inner.x, inner.y, inner.width, 1}, tui::Alignment::Left, buffer);
    return;
  }
  tui::List list{.style = tui::Style{.fg = kText},
                 .highlight_style = tui::Style{.fg = kText, .bg = kSelectedRow, .add_modifier = tui::Modifier::Bold}};
  for (const std::string& row : rows) list.items.push_back(tui::ListItem{tui::Line::styled(row, tui::Style{.fg = kText})});
  tui::ListState state;
  // The empty case has returned above, so size() - 1 cannot wrap. A selection past the end lands
  // on the last row: index 9 with 4 rows becomes 3.
  state.selected = std::min(selected, rows.size() - 1);
  // With 5 visible rows and row 7 selected the offset is 7 + 1 - 5 = 3, so rows 3 to 7 show. A
  // selection within the first 5 rows leaves the offset at its default.
  if (*state.selected >= inner.height) state.offset = *state.selected + 1 - inner.height;
  list.render(inner, buffer, state);
}

}  // namespace

tui::Rect box_area(tui::Rect frame) {
  // An 80 x 24 frame gives min(76, 60) = 60 by min(22, 18) = 18, placed 10 columns and 3 rows in
  // from the frame's own corner. An odd remainder puts the spare cell on the right or at the
  // bottom.
  const std::uint16_t w = std::min<std::uint16_t>(less_or_zero(frame.width, 4), 60);
  const std::uint16_t h = std::min<std::uint16_t>(less_or_zero(frame.height, 2), 18);
  return tui::Rect{static_cast<std::uint16_t>(frame.x + (frame.width - w) / 2),
                   static_cast<std::uint16_t>(frame.y + (frame.height - h) / 2), w, h};
}

void draw_input_device_modal(tui::Buffer& buffer, tui::Rect frame,
                             const app::modals::input_device::InputDeviceModalState& modal) {
  const tui::Rect box = box_area(frame);
  // A frame of at most 4 columns or 2 rows leaves no box, and the buffer is then left untouched.
  if (box.is_empty()) return;
  // Has to run before the frame and the columns are drawn, since it would wipe them if it came
  // later.
  tui::Clear{}.render(box, buffer);
  const tui::Block outer{.borders = tui::Borders::All,
                         .border_type = tui::BorderType::Double,
                         .border_style = tui::Style{.fg = kAccent, .bg = kBackground},
                         .style = tui::Style{.bg = kBackground},
                         .title = tui::Line::styled(" Select Input Device ",
                                                    tui::Style{.fg = kAccent, .add_modifier = tui::Modifier::Bold})};
  outer.render(box, buffer);
  const tui::Rect inner = outer.inner(box);
  const auto rows = tui::split(inner, tui::Direction::Vertical, {Constraint::min(1), Constraint::length(1)});
  const auto columns =
      tui::split(rows[0], tui::Direction::Horizontal, {Constraint::percentage(50), Constraint::percentage(50)});

  std::vector<std::string> devices;
  for (const auto& device : modal.devices) {
    // The default marker is added after the name is stripped of control characters, which could
    // otherwise upset the one-row layout.
    devices.push_back(core::strip_control_chars(device.name) + (device.is_default ? " (*)" : ""));
  }
  std::vector<std::string> options;
  for (const auto& option : modal.channel_options) options.push_back(audio::input::display(option));
  // One flag drives the focus of both columns, so exactly one of them has the accent colour. The
  // selected row is highlighted in both, focused or not.
  draw_column(buffer, columns[0], " DEVICE ", !modal.channel_focus, devices, modal.selected_device,
              "(No devices found)");
  draw_column(buffer, columns[1], " CHANNELS ", modal.channel_focus, options, modal.selected_channel, "(No options)");

  const tui::Style key{.fg = kKey, .add_modifier = tui::Modifier::Bold};
  const tui::Style hint{.fg = kHint};
  const tui::Line hints{{tui::Span::styled("[LEFT/RIGHT]", key), tui::Span::styled(" switch  ", hint),
                         tui::Span::styled("[UP/DOWN]", key), tui::Span::styled(" select  ", hint),
                         tui::Span::styled("[ENTER]", key), tui::Span::styled(" confirm  ", hint),
                         tui::Span::styled("[ESC]", key), tui::Span::styled(" cancel", hint)}};
  tui::render_line(hints, rows[1], tui::Alignment::Left, buffer);
}

}  // namespace ui::input_device_modal
