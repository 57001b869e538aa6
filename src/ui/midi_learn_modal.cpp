/*
 * Draws the body of the MIDI tab from the application state and writes only to the buffer.
 * draw_midi_tab draws the border and view header, then hands the rows below to the monitor, the
 * action menu or the listening view. For a phase that box_text has words for, the listening view
 * is dimmed and the learn box goes on top, so the drawing order matters. Rows are cut with row_of
 * and written with put, so a row that doesn't fit becomes an empty rect and is skipped. Scroll
 * positions are worked out anew on each draw from the selected index, and none is stored.
 */
#include "ui/midi_learn_modal.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/utf8.hpp"
#include "labels/labels.hpp"
#include "tui/block.hpp"
#include "tui/clear.hpp"
#include "tui/text.hpp"
#include "ui/midi_monitor.hpp"
#include "ui/modal.hpp"

namespace ui::midi_learn_modal {
namespace {

using ::midi::LearnCursor;
using ::midi::MappableAction;
namespace learn = ::midi::learn;

constexpr tui::Color kBackground = tui::rgb(8, 10, 18);
constexpr tui::Color kGrey = tui::rgb(128, 128, 128);
constexpr tui::Color kAccent = tui::rgb(0, 255, 200);
constexpr tui::Color kYellow = tui::rgb(255, 200, 50);
constexpr tui::Color kBright = tui::rgb(235, 238, 255);
constexpr tui::Color kLabel = tui::rgb(180, 185, 195);
constexpr tui::Color kSecondary = tui::rgb(120, 125, 135);
constexpr tui::Color kDimControl = tui::rgb(80, 85, 95);
constexpr tui::Color kPadName = tui::rgb(100, 110, 120);
constexpr tui::Color kRule = tui::rgb(50, 55, 65);
constexpr tui::Color kHighlight = tui::rgb(0, 60, 55);
// Counted in characters, not bytes. pad_name_text adds "..." after the cut, so a shortened name
// runs to 21 characters.
constexpr std::size_t kPadNameChars = 18;

// Each glyph is several bytes of UTF-8, hence string views instead of chars.
constexpr std::array<std::string_view, 10> kSpinner{"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"};

tui::Span span(std::string text, tui::Color fg, bool bold = false) {
  return tui::Span::styled(std::move(text), {.fg = fg, .add_modifier = bold ? tui::Modifier::Bold : tui::Modifier::None});
}

// Cuts rows out of `area`, starting `offset` rows down and stopping at its bottom edge. An offset
// at or past the height gives an empty rect, which put and highlight skip. Callers pass a height
// that is too large to mean "all the rest": for an area 10 rows high, offset 3 and height 10 give
// 7 rows.
tui::Rect row_of(tui::Rect area, std::uint16_t offset, std::uint16_t height = 1) {
  if (offset >= area.height) return tui::Rect{area.x, area.bottom(), area.width, 0};
  return tui::Rect{area.x, static_cast<std::uint16_t>(area.y + offset), area.width,
                   std::min<std::uint16_t>(height, static_cast<std::uint16_t>(area.height - offset))};
}

// The check comes first because an empty row from row_of sits at area.bottom(), a row that belongs
// to whatever lies below the area.
void put(tui::Buffer& buffer, tui::Rect row, const tui::Line& line) {
  if (row.is_empty()) return;
  buffer.set_line(row.x, row.y, line, row.width);
}

// Restyles the whole row, including the cells past the text. It has to follow put on the same row,
// or the text's own colours would be laid over the highlight.
void highlight(tui::Buffer& buffer, tui::Rect row) {
  if (row.is_empty()) return;
  buffer.set_style(row, {.fg = kBright, .bg = kHighlight, .add_modifier = tui::Modifier::Bold});
}

// The spinner prompt centred in `area`, starting at its left edge.
void centred_prompt(tui::Buffer& buffer, tui::Rect area, std::uint64_t tick) {
  if (area.is_empty()) return;
  // An area 10 rows high at y 2 gives middle 7 and first 6. When the middle is already the top
  // row, first stays there and does not move above the area.
  const std::uint16_t middle = static_cast<std::uint16_t>(area.y + area.height / 2);
  const std::uint16_t first = middle > area.y ? static_cast<std::uint16_t>(middle - 1) : area.y;
  render_spinner_message(buffer, tui::Rect{area.x, first, area.width, 1}, tui::Rect{area.x, middle, area.width, 1},
                         tick);
}

// " ─" repeated, cut at the column's edge.
std::string dotted_rule(std::uint16_t width) {
  std::string rule;
  // Each piece is two columns wide, so width - 1 pieces cover the row from width 2 on: width 30
  // gives 29 pieces, or 58 columns. The cut itself comes from the width that put passes to
  // set_line.
  for (std::uint16_t i = 1; i < width; ++i) rule += " ─";
  return rule;
}

void draw_mapping_list(tui::Buffer& buffer, tui::Rect column, const ::midi::MidiLearnState& flow) {
  put(buffer, row_of(column, 0), tui::Line{{span(" Mappings", kBright, true)}});
  if (column.width > 1) put(buffer, row_of(column, 1), tui::Line{{span(dotted_rule(column.width), kRule)}});
  const tui::Rect list = row_of(column, 2, column.height);
  // flow.selected is used as an index into this sorted order, so whatever moves the selection has
  // to count in the same order.
  const auto entries = flow.working.sorted_entries();
  const std::size_t n = entries.size();
  // With 20 entries, 7 rows and entry 10 selected, first is 10 - 3 = 7 and rows 7 to 13 show.
  // Entry 1 gives 0, and entry 19 gives 16, held to 20 - 7 = 13 so that the last page stays full.
  // The signed arithmetic keeps selected - h / 2 from wrapping when the selection is near the top.
  const std::size_t h = list.height;
  // Keeps the cursor in the middle of the list where it can.
  const std::size_t first =
      n <= h ? 0 : static_cast<std::size_t>(std::min<std::ptrdiff_t>(
                       std::max<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(flow.selected) - static_cast<std::ptrdiff_t>(h / 2), 0),
                       static_cast<std::ptrdiff_t>(n - h)));
  for (std::size_t row = 0; row < h && first + row < n; ++row) {
    const auto& [control, action] = entries[first + row];
    const bool selected = first + row == flow.selected;
    const tui::Rect line_area = row_of(list, static_cast<std::uint16_t>(row));
    put(buffer, line_area,
        tui::Line{{span(" " + ::midi::action_label(action), selected ? kBright : kLabel),
                   span("  " + ::midi::control_text(control), selected ? kSecondary : kDimControl)}});
    if (selected) highlight(buffer, line_area);
  }
}

// --- The action menu.

struct MenuItem {
  std::string text;
  std::optional<std::string> pad_name;  // the pads list only: ": name" or ": (empty)"
  // Empty for items that stand for no action of their own, such as the entries of the top menu;
  // draw_action_menu then looks up no control.
  std::optional<MappableAction> binds;  // the action whose bound control is shown
};

// Control characters are stripped before counting, so they use up none of the 18 places. An absent
// name gives "(empty)".
std::string pad_name_text(const std::optional<std::string>& name) {
  if (!name) return "(empty)";
  const std::string clean = core::strip_control_chars(*name);
  std::size_t chars = 0;
  std::size_t byte = 0;
  while (byte < clean.size() && chars < kPadNameChars) {
    // One step takes a lead byte and then its continuation bytes (10xxxxxx), so a cut can't split
    // a character: "é" is two bytes but counts once.
    ++byte;
    while (byte < clean.size() && (static_cast<unsigned char>(clean[byte]) & 0xC0) == 0x80) ++byte;
    ++chars;
  }
  // Bytes left over mean the limit stopped the loop. A name of exactly 18 characters comes back
  // whole; one of 19 keeps 18 and gets "...".
  if (byte >= clean.size()) return clean;
  return clean.substr(0, byte) + "...";
}

// Lists the entries for the cursor's level. draw_action_menu reads cursor.index as a position in
// this vector, so the order here must agree with the code that moves the cursor and acts on it.
std::vector<MenuItem> menu_items(const LearnCursor& cursor, const app::AppState& state) {
  std::vector<MenuItem> items;
  switch (cursor.level) {
    case LearnCursor::kTopMenu:
      for (const char* text : {"Transport", "Pads", "Loops", "Scenes"}) items.push_back({text, {}, {}});
      break;
    case LearnCursor::kTransportMenu: items.push_back({"Start/Stop", {}, MappableAction(::midi::TransportAction{})}); break;
    case LearnCursor::kSlotMenu:
      for (std::uint8_t i = 0; i < 10; ++i) {
        const std::string number = labels::slot_label(i);
        if (cursor.list == LearnCursor::kPadsList) {
          items.push_back({"Pad " + number, pad_name_text(state.services.drum_pads.pad(i).name), {}});
        } else if (cursor.list == LearnCursor::kLoopsList) {
          items.push_back({"Loop " + number, {}, MappableAction(::midi::LoopSlotAction{i})});
        } else {
          // A list that is neither pads nor loops counts as scenes, and breadcrumb makes the same
          // choice; a new list needs a branch in both.
          items.push_back({"Scene " + number, {}, MappableAction(::midi::SceneSlotAction{i})});
        }
      }
      break;
    case LearnCursor::kPadMenu:
      // At this level cursor.list holds the index of the chosen pad and no longer names a list.
      // "Trigger" takes position 0, so chop i sits at position i + 1.
      items.push_back({"Trigger", {}, MappableAction(::midi::PadAction{cursor.list})});
      for (std::uint8_t i = 0; i < 10; ++i) {
        items.push_back({"Chop " + labels::slot_label(i), {}, MappableAction(::midi::PadChopAction{cursor.list, i})});
      }
      break;
    default: break;
  }
  return items;
}

std::string breadcrumb(const LearnCursor& cursor) {
  switch (cursor.level) {
    case LearnCursor::kTopMenu: return "Assign to:";
    case LearnCursor::kTransportMenu: return "Transport ›";
    case LearnCursor::kSlotMenu:
      return cursor.list == LearnCursor::kPadsList ? "Pads ›" : cursor.list == LearnCursor::kLoopsList ? "Loops ›" : "Scenes ›";
    // The pad level ends up here, where cursor.list is a pad index that slot_label can turn into
    // text.
    default: return fmt::format("Pads › Pad {} ›", labels::slot_label(cursor.list));
  }
}

void draw_action_menu(tui::Buffer& buffer, tui::Rect body, const learn::Choosing& choosing, const app::AppState& state) {
  put(buffer, row_of(body, 0),
      tui::Line{{span(" Detected: ", kSecondary), span(::midi::control_text(choosing.control), kAccent, true)}});
  std::string rule = " ─";
  // Starts at 2 because the initial " ─" already fills two columns.
  for (std::uint16_t i = 2; i < body.width; ++i) rule += "─";
  put(buffer, row_of(body, 1), tui::Line{{span(std::move(rule), kRule)}});
  put(buffer, row_of(body, 2), tui::Line{{span(" " + breadcrumb(choosing.cursor), kSecondary, true)}});

  const tui::Rect menu = row_of(body, 3, body.height);
  const std::vector<MenuItem> items = menu_items(choosing.cursor, state);
  const std::size_t cursor = choosing.cursor.index;
  // Scrolls just far enough to keep the cursor on the last row: with 5 rows and the cursor at 7,
  // first is 3 and items 3 to 7 show. While the cursor fits in the first page, the list stays at
  // its top.
  const std::size_t first = menu.height == 0 || cursor < menu.height ? 0 : cursor - menu.height + 1;
  // The bound controls in brackets come from the mappings in the settings, not from the working
  // set that draw_mapping_list shows.
  const auto& saved = state.ui.settings.midi.mappings;
  for (std::size_t row = 0; row < menu.height && first + row < items.size(); ++row) {
    const MenuItem& item = items[first + row];
    const bool selected = first + row == cursor;
    tui::Line line{{span("  " + item.text, selected ? kBright : kLabel)}};
    if (item.pad_name) line.spans.push_back(span(": " + *item.pad_name, kPadName));
    if (item.binds) {
      if (const auto control = saved.control_for_action(*item.binds)) {
        line.spans.push_back(span("  [" + ::midi::control_text(*control) + "]", kDimControl));
      }
    }
    const tui::Rect line_area = row_of(menu, static_cast<std::uint16_t>(row));
    put(buffer, line_area, line);
    if (selected) highlight(buffer, line_area);
  }
}

// --- The learn boxes.

struct BoxText {
  tui::Line first, second, third;
  // Views a string literal from box_text, so nothing has to own the characters.
  std::string_view verb;  // "reassign" or "replace"
};

void draw_learn_box(tui::Buffer& buffer, tui::Rect body, const BoxText& text) {
  // Leaves a margin of two columns and one row on each side when space is short: a body 40 wide
  // gives a box of 36. The comparisons come before the subtractions so that a tiny body gives 0
  // and not a wrapped value, and the empty box is then not drawn.
  const std::uint16_t width = std::min<std::uint16_t>(45, body.width >= 4 ? body.width - 4 : 0);
  const std::uint16_t height = std::min<std::uint16_t>(8, body.height >= 2 ? body.height - 2 : 0);
  const tui::Rect box{static_cast<std::uint16_t>(body.x + (body.width - width) / 2),
                      static_cast<std::uint16_t>(body.y + (body.height - height) / 2), width, height};
  if (box.is_empty()) return;
  // Wipes the backdrop first, since the box's own text covers only part of its inside.
  tui::Clear{}.render(box, buffer);
  const tui::Block block{.borders = tui::Borders::All,
                         .border_type = tui::BorderType::Double,
                         .border_style = {.fg = kAccent, .bg = kBackground},
                         .style = {.bg = kBackground},
                         .title = tui::Line{{span(" MIDI LEARN ", kAccent, true)}}};
  block.render(box, buffer);
  const tui::Rect inner = block.inner(box);
  put(buffer, row_of(inner, 1), text.first);
  put(buffer, row_of(inner, 2), text.second);
  put(buffer, row_of(inner, 3), text.third);
  // The full box of 8 rows has 6 inside: a blank row, three lines of text, a blank row and the
  // keys. A shorter box leaves out the keys, which would otherwise crowd or overwrite the text.
  if (inner.height >= 6) {
    put(buffer, row_of(inner, static_cast<std::uint16_t>(inner.height - 1)),
        tui::Line{{span(" [ENTER]", kYellow, true), span(fmt::format(" {}  ", text.verb), kSecondary),
                   span("[ESC]", kYellow, true), span(" back", kSecondary)}});
  }
}

// Gives the words for the two phases that need a box. Assigned leads with the control and ends
// with its action; Conflict leads with the action and ends with the other control that holds it.
// An empty result tells draw_midi_tab to leave the listening view undimmed.
std::optional<BoxText> box_text(const ::midi::MidiLearnPhase& phase) {
  if (const auto* assigned = std::get_if<learn::Assigned>(&phase)) {
    return BoxText{tui::Line{{span(" " + ::midi::control_text(assigned->control), kAccent, true)}},
                   tui::Line{{span(" is assigned to", kSecondary)}},
                   tui::Line{{span(" " + ::midi::action_label(assigned->action), kBright, true)}}, "reassign"};
  }
  if (const auto* conflict = std::get_if<learn::Conflict>(&phase)) {
    return BoxText{tui::Line{{span(" " + ::midi::action_label(conflict->action), kBright, true)}},
                   tui::Line{{span(" is already mapped to", kSecondary)}},
                   tui::Line{{span(" " + ::midi::control_text(conflict->other), kAccent, true)}}, "replace"};
  }
  return std::nullopt;
}

tui::Line header(bool mappings_shown) {
  const tui::Style active{.fg = kAccent, .add_modifier = tui::Modifier::Bold};
  const tui::Style other{.fg = kGrey};
  return tui::Line{{tui::Span::styled(" Mappings ", mappings_shown ? active : other), span("│", kGrey),
                    tui::Span::styled(" Monitor ", mappings_shown ? other : active), tui::Span::raw("  "),
                    span("[←/→]", kYellow, true)},
                   {.bg = kBackground}};
}

}  // namespace

void render_spinner_message(tui::Buffer& buffer, tui::Rect first_line, tui::Rect second_line, std::uint64_t tick) {
  // Ten glyphs at four ticks each make a turn of 40 ticks: tick 43 gives 10, which wraps to glyph
  // 0.
  const std::string_view glyph = kSpinner[(tick / 4) % kSpinner.size()];
  put(buffer, first_line,
      tui::Line{{span(fmt::format(" {} ", glyph), kAccent, true), span("Move a knob, fader, or press a pad...", kBright)}});
  put(buffer, second_line, tui::Line{{span("   on your MIDI controller", kSecondary)}});
}

void draw_listening_tab(tui::Buffer& buffer, tui::Rect area, const app::AppState& state) {
  const auto& flow = state.ui.midi_learn;
  if (!flow || area.is_empty()) return;
  // With no mappings to list, the prompt gets the whole area.
  if (flow->working.empty()) {
    centred_prompt(buffer, area, state.ui.tick_count);
    return;
  }
  // Half the width, up to 30 columns: an area 50 wide gives 25, one 80 wide gives 30.
  const std::uint16_t column_width = std::min<std::uint16_t>(area.width / 2, 30);
  const tui::Rect column{area.x, area.y, column_width, area.height};
  draw_mapping_list(buffer, column, *flow);
  if (column_width < area.width) {
    for (std::uint16_t row = 0; row < area.height; ++row) {
      buffer.set_string(static_cast<std::uint16_t>(area.x + column_width), static_cast<std::uint16_t>(area.y + row), "│",
                        {.fg = kRule});
    }
  }
  // The list's columns plus one for the separator, capped at the area's width so that the
  // subtraction below can't wrap. In an area one column wide nothing remains, and centred_prompt
  // returns at once.
  const std::uint16_t used = std::min<std::uint16_t>(area.width, static_cast<std::uint16_t>(column_width + 1));
  centred_prompt(buffer,
                 tui::Rect{static_cast<std::uint16_t>(area.x + used), area.y,
                           static_cast<std::uint16_t>(area.width - used), area.height},
                 state.ui.tick_count);
}

void draw_midi_tab(tui::Frame& frame, tui::Rect area, const app::AppState& state) {
  tui::Buffer& buffer = frame.buffer();
  // Positions below are computed from this rect and written directly, so it is first cut to what
  // the buffer holds.
  area = area.intersection(buffer.area());
  if (area.is_empty()) return;
  const tui::Block block{.borders = tui::Borders::All,
                         .border_type = tui::BorderType::Plain,
                         .border_style = {.fg = kGrey},
                         .style = {.bg = kBackground}};
  block.render(area, buffer);
  const tui::Rect inner = block.inner(area);
  if (inner.is_empty()) return;
  put(buffer, row_of(inner, 0), header(state.ui.midi_show_mappings));
  const tui::Rect body = inner.height > 1 ? row_of(inner, 1, inner.height) : tui::Rect{inner.x, inner.bottom(), inner.width, 0};
  if (!state.ui.midi_show_mappings) {
    midi_monitor::draw_monitor(buffer, body, state);
    return;
  }
  const auto& flow = state.ui.midi_learn;
  // Without a learn flow the border and header still stand, and the body stays blank.
  if (!flow) return;
  // The action menu replaces the list and prompt, so this branch returns before they are drawn.
  if (const auto* choosing = std::get_if<learn::Choosing>(&flow->phase)) {
    draw_action_menu(buffer, body, *choosing, state);
    return;
  }
  draw_listening_tab(buffer, body, state);
  if (const auto text = box_text(flow->phase)) {
    // Everything drawn so far dims under the box; the footer comes later.
    modal::dim_buffer(frame);
    // Comes after the dimming so that the box keeps its full colours.
    draw_learn_box(buffer, body, *text);
  }
}

}  // namespace ui::midi_learn_modal
