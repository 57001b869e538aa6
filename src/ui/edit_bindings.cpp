/*
 * Draws two dialogs from the application state: the editor for one key's binding and the profile
 * picker. The editor first shows a prompt, and once a key has been chosen it shows three columns
 * side by side. For both dialogs the rows are built as a complete list with the selected one
 * marked, then cut at the top so that the selection stays in view, and finally rendered inside the
 * rectangle that draw_modal_frame returns. The state is only read; the frame's buffer is all that
 * changes.
 */
#include "ui/edit_bindings.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "perform_fx/presets.hpp"
#include "tui/block.hpp"
#include "tui/layout.hpp"
#include "tui/paragraph.hpp"
#include "ui/modal.hpp"
#include "ui/perform.hpp"

namespace ui::edit_bindings {
namespace {

using app::modals::edit_bindings::EditBindingsState;
using app::modals::edit_bindings::SettingsRow;

constexpr tui::Color kAccent = tui::rgb(0, 255, 200);
constexpr tui::Color kFocusedTitle = tui::rgb(235, 238, 255);
constexpr tui::Color kWhite = tui::rgb(255, 255, 255);
constexpr tui::Color kGrey = tui::rgb(128, 128, 128);
constexpr tui::Color kYellow = tui::rgb(255, 200, 50);
constexpr tui::Color kBackground = tui::rgb(8, 10, 18);
constexpr std::uint16_t kWaitingWidth = 44;
constexpr std::uint16_t kWaitingHeight = 8;
constexpr std::uint16_t kEditorWidth = 72;
constexpr std::uint16_t kEditorHeight = 26;
constexpr std::uint16_t kPickerWidth = 40;
// A std::size_t, unlike the other sizes, so that std::min can compare it with a row count before
// anything is narrowed.
constexpr std::size_t kPickerMaxHeight = 20;
constexpr std::size_t kPickerExtraRows = 5;  // border, empty line, hint line
constexpr std::string_view kCustomCategory = "Custom";

tui::Style style_of(tui::Color fg, bool bold) {
  return tui::Style{.fg = fg, .add_modifier = bold ? tui::Modifier::Bold : tui::Modifier::None};
}

// The style of a row: the selection colour (accent with the focus, white
// without) in bold on the selected row, plain grey elsewhere.
tui::Style row_style(bool selected, bool focused) {
  if (!selected) return style_of(kGrey, false);
  return style_of(focused ? kAccent : kWhite, true);
}

// Both forms are two characters long, so names stay aligned as the selection moves.
tui::Span marker(bool selected, const tui::Style& style) {
  return tui::Span::styled(selected ? "▶ " : "  ", style);
}

void draw_lines(tui::Buffer& buffer, tui::Rect area, std::vector<tui::Line> lines) {
  tui::Paragraph{.text = tui::Text{std::move(lines)}}.render(area, buffer);
}

// The rows of `all` from the first one that keeps `cursor` in view.
std::vector<tui::Line> scrolled(std::vector<tui::Line> all, std::size_t cursor, std::size_t visible_rows) {
  // The clamp matters when the cursor lies past the list or no row is visible: the start then
  // stops at the end of the list, giving an empty result instead of an iterator out of range.
  const std::size_t first = std::min(first_shown_row(cursor, visible_rows), all.size());
  // Only the top is cut. The result may still hold more rows than are visible, so a caller that
  // appends lines must trim it first.
  return std::vector<tui::Line>(std::make_move_iterator(all.begin() + static_cast<std::ptrdiff_t>(first)),
                                std::make_move_iterator(all.end()));
}

// Shown while no key has been chosen yet.
void draw_waiting(tui::Buffer& buffer, tui::Rect area) {
  const tui::Rect inner = modal::draw_modal_frame(buffer, area, "Edit Bindings", kAccent, kWaitingWidth, kWaitingHeight);
  const std::array<modal::KeyHint, 1> hints{{{"ESC", "CLOSE"}}};
  draw_lines(buffer, inner,
             {tui::Line{}, tui::Line::styled("  Press any key to edit that key's binding...", style_of(kWhite, false)),
              tui::Line{}, tui::Line{}, modal::help_line(hints)});
}

// A column: a top rule carrying its name, then its rows below it.
void draw_column(tui::Buffer& buffer, tui::Rect area, std::string_view name, bool focused,
                 std::vector<tui::Line> rows, std::size_t cursor) {
  const tui::Color rule = focused ? kAccent : kGrey;
  const tui::Block block{
      .borders = tui::Borders::Top,
      .border_type = tui::BorderType::Plain,
      .border_style = {.fg = rule, .bg = kBackground},
      .style = {.bg = kBackground},
      .title = tui::Line::styled(fmt::format(" {} ", name), style_of(focused ? kFocusedTitle : kGrey, true)),
      .title_bottom = std::nullopt};
  block.render(area, buffer);
  const tui::Rect inner = block.inner(area);
  // The height is taken after the top rule has used its row; using the full area would let the
  // cursor slip one row below the visible part.
  draw_lines(buffer, inner, scrolled(std::move(rows), cursor, inner.height));
}

// The vertical rule in the last cell of a column, over its whole height.
void draw_right_rule(tui::Buffer& buffer, tui::Rect area) {
  // The empty style gives the column no colours of its own here, since its rows are already drawn.
  const tui::Block rule{.borders = tui::Borders::Right,
                        .border_type = tui::BorderType::Plain,
                        .border_style = {.fg = kGrey, .bg = kBackground},
                        .style = {},
                        .title = std::nullopt,
                        .title_bottom = std::nullopt};
  rule.render(area, buffer);
}

// Requires editing_key to be set, because it is dereferenced for the title; draw_edit_bindings
// tests it before calling.
void draw_editing(tui::Buffer& buffer, tui::Rect area, const EditBindingsState& editor) {
  const std::string title = fmt::format("Edit Binding: [{}]", perform::upper_case_key(*editor.editing_key));
  const tui::Rect inner = modal::draw_modal_frame(buffer, area, title, kAccent, kEditorWidth, kEditorHeight);
  using tui::Constraint;
  // The hint line keeps its one row and the columns take the remaining height.
  const auto rows = tui::split(inner, tui::Direction::Vertical, {Constraint::min(1), Constraint::length(1)});
  const auto columns = tui::split(rows[0], tui::Direction::Horizontal,
                                  {Constraint::percentage(35), Constraint::percentage(25), Constraint::percentage(40)});
  const bool presets_focused = editor.focus_column == app::modals::edit_bindings::kPresetColumn;
  const bool division_focused = editor.focus_column == app::modals::edit_bindings::kDivisionColumn;
  const bool options_focused = editor.focus_column == app::modals::edit_bindings::kSettingsColumn;
  // Each column has its own cursor in the editor state, so the two without focus still show their
  // selection, in white instead of the accent colour.
  draw_column(buffer, columns[0], "Presets", presets_focused, preset_rows(editor, presets_focused),
              editor.preset_index);
  draw_column(buffer, columns[1], "Division", division_focused, division_rows(editor, division_focused),
              editor.division);
  draw_column(buffer, columns[2], "Options", options_focused, option_rows(editor, options_focused),
              editor.settings_row);
  // Drawn last, over each column's last cell.
  draw_right_rule(buffer, columns[0]);
  // The third column gets no rule, as nothing stands to its right.
  draw_right_rule(buffer, columns[1]);

  const std::array<modal::KeyHint, 5> hints{{
      {"←/→", "COLUMN"},
      {"↑/↓", "SELECT"},
      {"S", "SAVE PRESET"},
      {"ENTER", "SAVE"},
      {"ESC", "CANCEL"},
  }};
  draw_lines(buffer, rows[1], {modal::help_line(hints)});
}

}  // namespace

// Scrolls just far enough to put the cursor on the last visible row. With 10 visible rows, cursor
// 9 gives 0 and cursor 12 gives 12 - 9 = 3, so rows 3 to 12 show.
std::size_t first_shown_row(std::size_t cursor, std::size_t visible_rows) {
  // Without this test, visible_rows - 1 would wrap around for zero rows.
  if (visible_rows == 0) return cursor;
  return cursor >= visible_rows ? cursor - (visible_rows - 1) : 0;
}

// Built-in and custom presets form one list with one running index, the same numbering that
// preset_index uses. Built-ins come first, so changing the order here would highlight a different
// preset from the one selected.
std::vector<tui::Line> preset_rows(const EditBindingsState& editor, bool focused) {
  std::vector<tui::Line> rows;
  rows.reserve(editor.preset_count());
  const auto add = [&](std::size_t index, std::string_view name, std::string_view category, bool custom) {
    const bool selected = index == editor.preset_index;
    const tui::Style style = row_style(selected, focused);
    tui::Style category_style = style;
    // On the selected row the category has its own colour: with focus, yellow for custom presets
    // and the accent for built-in ones; without focus, grey beside the white name. Other rows keep
    // the plain row style.
    if (selected) category_style = style_of(focused ? (custom ? kYellow : kAccent) : kGrey, true);
    rows.push_back(tui::Line{{marker(selected, style), tui::Span::styled(std::string(name), style),
                              tui::Span::styled(fmt::format("  ({})", category), category_style)}});
  };
  const auto& presets = perform_fx::presets::BUILT_IN_PRESETS;
  for (std::size_t i = 0; i < presets.size(); ++i) {
    add(i, presets[i].name, perform_fx::presets::label(presets[i].category), false);
  }
  for (std::size_t i = 0; i < editor.custom_presets.size(); ++i) {
    // Custom entries continue after the built-ins: if there were 20 built-ins, the third custom
    // preset would have index 22.
    add(presets.size() + i, editor.custom_presets[i].name, kCustomCategory, true);
  }
  return rows;
}

// The division is stored as an index into kFxDivisionLabels, so the row number is also the value.
std::vector<tui::Line> division_rows(const EditBindingsState& editor, bool focused) {
  std::vector<tui::Line> rows;
  for (std::size_t i = 0; i < perform_fx::kFxDivisionCount; ++i) {
    const bool selected = i == editor.division;
    const tui::Style style = row_style(selected, focused);
    rows.push_back(tui::Line{{marker(selected, style), tui::Span::styled(std::string(perform_fx::kFxDivisionLabels[i]), style)}});
  }
  return rows;
}

std::vector<tui::Line> option_rows(const EditBindingsState& editor, bool focused) {
  struct Option {
    SettingsRow row;
    std::string_view label;
    std::string value;
  };
  // The entries must stay in the order of the SettingsRow values: the highlight compares those
  // values, while draw_column scrolls by settings_row as a position in this list. The target row
  // shows the label of Master whatever the editor holds.
  const std::array<Option, app::modals::edit_bindings::kSettingsRowCount> options{{
      {SettingsRow::Engagement, "Engagement", std::string(perform_fx::label(editor.engagement))},
      {SettingsRow::Quantize, "Quantize", std::string(perform_fx::label(editor.quantize))},
      {SettingsRow::Attack, "Attack", fmt::format("{} ms", editor.attack_ms)},
      {SettingsRow::Release, "Release", fmt::format("{} ms", editor.release_ms)},
      {SettingsRow::Target, "Target", std::string(perform_fx::label(perform_fx::FxTarget::Master))},
  }};
  std::vector<tui::Line> rows;
  for (const Option& option : options) {
    const bool selected = static_cast<std::uint8_t>(option.row) == editor.settings_row;
    const tui::Style style = row_style(selected, focused);
    // The label stays grey and only turns bold when selected; the value carries the selection
    // colour.
    tui::Line line{{marker(selected, style), tui::Span::styled(fmt::format("{}: ", option.label), style_of(kGrey, selected)),
                    tui::Span::styled(option.value, style)}};
    // The arrow hint is limited to the two times in milliseconds, and appears only while the row
    // is selected and its column has the focus.
    const bool adjustable = option.row == SettingsRow::Attack || option.row == SettingsRow::Release;
    if (selected && focused && adjustable) line.spans.push_back(tui::Span::styled(" [↑/↓]", style_of(kYellow, true)));
    rows.push_back(std::move(line));
  }
  return rows;
}

// Grows by one row per profile up to the maximum: 3 profiles give 8, 15 give 20, and 40 still give
// 20. The cap is applied before the cast, so a huge count cannot wrap in 16 bits.
std::uint16_t picker_height(std::size_t profile_count) {
  return static_cast<std::uint16_t>(std::min(profile_count + kPickerExtraRows, kPickerMaxHeight));
}

// Draws nothing while the dialog's state is absent. Otherwise editing_key alone decides between
// the prompt and the columns.
void draw_edit_bindings(tui::Frame& frame, tui::Rect area, const app::AppState& state) {
  if (!state.ui.edit_bindings) return;
  const EditBindingsState& editor = *state.ui.edit_bindings;
  if (editor.editing_key) {
    draw_editing(frame.buffer(), area, editor);
  } else {
    draw_waiting(frame.buffer(), area);
  }
}

// Like the editor, it draws nothing without its state. The list is a single column, so its
// selection has no unfocused look.
void draw_profile_picker(tui::Frame& frame, tui::Rect area, const app::AppState& state) {
  if (!state.ui.profile_picker) return;
  const app::modals::profile_picker::ProfilePickerState& picker = *state.ui.profile_picker;
  const tui::Rect inner = modal::draw_modal_frame(frame.buffer(), area, "Profiles", kAccent, kPickerWidth,
                                                  picker_height(picker.rows.size()));
  std::vector<tui::Line> rows;
  for (std::size_t i = 0; i < picker.rows.size(); ++i) {
    const bool selected = i == picker.selected_row;
    tui::Line line{{selected ? tui::Span::styled("▶ ", style_of(kAccent, true)) : tui::Span::styled("  ", style_of(kGrey, false)),
                    tui::Span::styled(picker.rows[i].second, selected ? style_of(kFocusedTitle, true) : style_of(kWhite, false))}};
    // Each row pairs an id with the name shown. The tick follows the active id and the arrow
    // follows the cursor, so they can be on different rows; with no active id no row is ticked.
    if (picker.active_id && picker.rows[i].first == *picker.active_id) {
      line.spans.push_back(tui::Span::styled(" ✓", style_of(kAccent, true)));
    }
    rows.push_back(std::move(line));
  }
  // The empty line and the hint line stay below the rows that fit.
  const std::size_t room = inner.height > 2 ? inner.height - 2u : 0u;
  // With an inner height of 18, room is 16, and selected row 20 makes the list start at row 5.
  // With no room the profiles are left out, but the two closing lines are still added.
  std::vector<tui::Line> lines = room == 0 ? std::vector<tui::Line>{} : scrolled(std::move(rows), picker.selected_row, room);
  // Cuts the tail that scrolled leaves in place, which would otherwise push the hint line below
  // the dialog. A list shorter than the room is not padded, so the hints follow right after it.
  if (lines.size() > room) lines.resize(room);
  lines.push_back(tui::Line{});
  const std::array<modal::KeyHint, 4> hints{{{"ENTER", "SELECT"}, {"N", "NEW"}, {"D", "DELETE"}, {"ESC", "CLOSE"}}};
  lines.push_back(modal::help_line(hints));
  draw_lines(frame.buffer(), inner, std::move(lines));
}

}  // namespace ui::edit_bindings
