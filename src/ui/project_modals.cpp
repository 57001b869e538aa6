/*
 * Draws the save and the open dialog from their modal states, which it only reads. Each dialog
 * gets its frame from the shared modal code, splits the inside into rows and fills them with lines
 * built by the helpers here. Names and save times pass through strip_control_chars before they are
 * shown, and lengths and cursor positions count code points, which byte_offset_of turns into byte
 * offsets for cutting.
 */
#include "ui/project_modals.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <string>

#include "core/utf8.hpp"
#include "tui/layout.hpp"
#include "tui/list.hpp"
#include "tui/paragraph.hpp"
#include "ui/modal.hpp"

namespace ui::project_modals {
namespace {

constexpr tui::Color kAccent = tui::rgb(0, 255, 200);
constexpr tui::Color kText = tui::rgb(235, 238, 255);
constexpr tui::Color kDetail = tui::rgb(100, 110, 120);
constexpr tui::Color kDanger = tui::rgb(255, 0, 0);
constexpr tui::Style kKey{.fg = tui::rgb(255, 200, 50), .add_modifier = tui::Modifier::Bold};
constexpr tui::Style kMuted{.fg = tui::rgb(120, 125, 135)};
constexpr tui::Style kHighlight{.fg = kText, .bg = tui::rgb(0, 60, 55), .add_modifier = tui::Modifier::Bold};
constexpr std::string_view kProjectsFolder = " ~/Documents/Velko Zuzuzir/Projects/";
constexpr std::uint16_t kSaveWidth = 50;
constexpr std::uint16_t kSaveHeight = 8;
constexpr std::uint16_t kLoadWidth = 55;
constexpr std::uint16_t kLoadMaxHeight = 20;

// The first `count` code points.
std::string first_characters(std::string_view text, std::size_t count) {
  return std::string(text.substr(0, app::byte_offset_of(text, count)));
}

// Only ever adds spaces: a text already at or over the width is returned whole and pushes the next
// column to the right.
std::string padded(std::string text, std::size_t width) {
  const std::size_t length = app::code_point_count(text);
  if (length < width) text.append(width - length, ' ');
  return text;
}

// Splits the name into the text before the cursor, the character under it and the rest. For "añb"
// with the cursor at 1, the offsets are 1 and 3, so "ñ" is highlighted and "b" follows. With no
// character under the cursor a highlighted space takes its place. The cursor is limited to the
// stripped name's length, because stripping can make the name shorter than the one it was set for.
tui::Line name_field(const app::ProjectSaveModalState& modal) {
  const std::string name = core::strip_control_chars(modal.name);
  const std::size_t cursor = std::min(modal.cursor, app::code_point_count(name));
  const std::size_t at = app::byte_offset_of(name, cursor);
  const std::size_t after = app::byte_offset_of(name, cursor + 1);
  const std::string under = after > at ? name.substr(at, after - at) : std::string(" ");
  tui::Line line;
  line.spans.push_back(tui::Span::raw(" "));
  line.spans.push_back(tui::Span::styled(name.substr(0, at), {.fg = kText}));
  line.spans.push_back(tui::Span::styled(under, {.fg = modal::kBackground, .bg = tui::rgb(0, 255, 255)}));
  line.spans.push_back(tui::Span::styled(name.substr(after), {.fg = kText}));
  return line;
}

// A name of nothing but white space counts as empty and shows the folder with "..." instead of a
// file name.
tui::Line preview(const app::ProjectSaveModalState& modal) {
  const std::string trimmed = core::strip_control_chars(state::trim_unicode_whitespace(modal.name));
  const std::string text = trimmed.empty() ? fmt::format("{}...", kProjectsFolder)
                                           : fmt::format("{}{}.velko", kProjectsFolder, trimmed);
  return tui::Line::styled(text, {.fg = tui::rgb(80, 85, 95)});
}

// The selection is checked against the list, so an empty list or an index past its end gives the
// word "project" instead of an invalid access.
tui::Line delete_question(const app::ProjectLoadModalState& modal) {
  const std::string name = modal.selected < modal.projects.size()
                               ? core::strip_control_chars(modal.projects[modal.selected].name)
                               : std::string("project");
  const tui::Style red{.fg = kDanger};
  return tui::Line{{tui::Span::styled(" Delete \"", red),
                    tui::Span::styled(name, {.fg = kDanger, .add_modifier = tui::Modifier::Bold}),
                    tui::Span::styled("\"? ", red), tui::Span::styled("[Y]", kKey), tui::Span::styled(" yes  ", kMuted),
                    tui::Span::styled("[N]", kKey), tui::Span::styled(" cancel", kMuted)}};
}

}  // namespace

tui::Line project_row(const state::ProjectListEntry& entry) {
  std::string name = core::strip_control_chars(entry.name);
  // A name of 30 characters becomes 22 plus "...", 25 in all. With the leading space that makes
  // 26, so the 27-wide column always keeps a gap before the pad count.
  if (app::code_point_count(name) > 25) name = first_characters(name, 22) + "...";
  return tui::Line{{tui::Span::styled(padded(" " + name, 27), {.fg = kText}),
                    tui::Span::styled(padded(fmt::format("{} pads", entry.pad_count), 8), {.fg = kDetail}),
                    tui::Span::styled(first_characters(core::strip_control_chars(entry.saved_at), 10), {.fg = kDetail})}};
}

void draw_project_save_modal(tui::Frame& frame, const app::ProjectSaveModalState& modal) {
  const tui::Rect inner = modal::draw_modal_frame(frame.buffer(), frame.area(),
                                                  modal.save_as ? "Save Project As" : "Save Project", kAccent,
                                                  kSaveWidth, kSaveHeight);
  using tui::Constraint;
  const auto rows = tui::split(inner, tui::Direction::Vertical,
                               {Constraint::length(1), Constraint::length(1), Constraint::length(1),
                                Constraint::length(1), Constraint::min(0), Constraint::length(1)});
  const std::array<modal::KeyHint, 2> hints{{{"ENTER", "save"}, {"ESC", "cancel"}}};
  const std::array<tui::Line, 4> lines{tui::Line::styled(" Project name:", {.fg = tui::rgb(160, 165, 175)}),
                                       name_field(modal), preview(modal), modal::help_line(hints)};
  // Row 2 stays blank, and row 4 takes up the spare height, which keeps the key help on the bottom
  // row.
  const std::array<std::size_t, 4> at{0, 1, 3, 5};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    tui::render_line(lines[i], rows[at[i]], tui::Alignment::Left, frame.buffer());
  }
}

void draw_project_load_modal(tui::Frame& frame, const app::ProjectLoadModalState& modal) {
  // The box grows with the list: 3 projects give 8 rows, 40 stop at 20. The limit is applied
  // before the cast, so a huge count cannot wrap to a small height.
  const auto height = static_cast<std::uint16_t>(std::min<std::size_t>(modal.projects.size() + 5, kLoadMaxHeight));
  const tui::Rect inner =
      modal::draw_modal_frame(frame.buffer(), frame.area(), "Open Project", kAccent, kLoadWidth, height);
  using tui::Constraint;
  const auto areas = tui::split(inner, tui::Direction::Vertical, {Constraint::min(1), Constraint::length(1)});
  tui::List list{.highlight_style = kHighlight};
  for (const state::ProjectListEntry& entry : modal.projects) list.items.push_back(tui::ListItem{.line = project_row(entry)});
  // No state between frames: the list scrolls from its top just far enough
  // to show the selected row.
  tui::ListState view{.offset = 0, .selected = modal.selected};
  list.render(areas[0], frame.buffer(), view);

  const std::array<modal::KeyHint, 4> hints{{{"↑/↓", "select"}, {"ENTER", "open"}, {"D", "delete"}, {"ESC", "cancel"}}};
  // The question replaces the key help in the same row, so the list above does not move while a
  // deletion awaits its answer.
  const tui::Line bottom = modal.confirm_delete ? delete_question(modal) : modal::help_line(hints);
  tui::render_line(bottom, areas[1], tui::Alignment::Left, frame.buffer());
}

}  // namespace ui::project_modals
