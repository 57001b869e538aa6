/*
 * Turns loop slots into boxes and draws them side by side. A visitor picks the base look from the
 * slot's state, then overrides are applied in a fixed order: mute, selection, missing row focus.
 * Later overrides replace earlier ones, so changing their order changes what the user sees. The
 * drawing loop reads the slots and the selection from the app state and passes each box on to the
 * shared drawing code.
 */
#include "ui/rows/loops.hpp"

#include <string>
#include <variant>
#include <vector>

#include "labels/labels.hpp"

namespace ui::rows {
namespace {

// How one state reads: text, text colour and weight, label colour (before
// the selection's white) and background.
struct StateLook {
  std::string text;
  tui::Color text_color;
  bool bold = false;
  tui::Color label;
  // False for armed, recording and playing states, whose label colour tells the state and must
  // survive selection.
  bool white_when_selected = false;
  tui::Color background = kBoxBackground;
  std::string muted_text;  // the text while effectively muted; empty: unchanged
};

// A null pointer and an empty list both count as having no events.
bool holds_events(const loops::SharedEvents& events) { return events && !events->empty(); }

// Each state has its own overload and there is no catch-all, so a new alternative has to be given
// a look before this compiles. The results are filled by position and depend on the member order
// of StateLook.
StateLook look_of(const loops::LoopState& state, tui::Color palette) {
  const tui::Color yellow = tui::rgb(255, 255, 0);
  struct Visitor {
    tui::Color palette;
    tui::Color yellow;
    StateLook operator()(const loops::LoopState::Empty&) const {
      return {"---", tui::rgb(80, 85, 95), false, tui::rgb(50, 55, 65), true, kBoxBackground, ""};
    }
    StateLook operator()(const loops::LoopState::Armed&) const {
      return {"ARMED", yellow, false, yellow, false, kBoxBackground, ""};
    }
    StateLook operator()(const loops::LoopState::ArmedOverdub&) const {
      return {"OVR+", yellow, false, yellow, false, tui::rgb(30, 30, 10), ""};
    }
    StateLook operator()(const loops::LoopState::Recording& s) const {
      const tui::Color red = tui::rgb(255, 0, 0);
      // The dots stay until the first event is in the take.
      return {s.take.empty() ? "REC..." : "REC", red, true, red, false, tui::rgb(40, 10, 10), "MUTE"};
    }
    StateLook operator()(const loops::LoopState::OverdubRecording& s) const {
      const tui::Color orange = tui::rgb(255, 165, 0);
      return {s.take.empty() ? "OVR.." : "OVR", orange, true, orange, false, tui::rgb(40, 20, 10), "MUTE"};
    }
    StateLook operator()(const loops::LoopState::Stopped& s) const {
      // A stopped slot without events reads "EMPTY", yet it keeps the palette colour and the
      // rounded border, unlike the Empty state with its "---".
      return {holds_events(s.events) ? "STOP" : "EMPTY", palette, false, palette, true, kBoxBackground, "MUTE"};
    }
    StateLook operator()(const loops::LoopState::Cued& s) const {
      return {s.start_at ? "PLAY+" : "CUED", palette, true, palette, true, tui::rgb(25, 15, 30), "MUTE◆"};
    }
    StateLook operator()(const loops::LoopState::Playing&) const {
      return {"PLAY", palette, true, palette, false, tui::rgb(10, 30, 10), "MUTE▶"};
    }
  };
  return std::visit(Visitor{palette, yellow}, state.variant());
}

}  // namespace

const std::array<tui::Color, kSlotCount> kLoopPalette{
    tui::rgb(255, 127, 80),  tui::rgb(255, 105, 120), tui::rgb(255, 100, 150), tui::rgb(220, 100, 180),
    tui::rgb(186, 85, 211),  tui::rgb(147, 112, 219), tui::rgb(120, 130, 230), tui::rgb(100, 149, 237),
    tui::rgb(70, 180, 210),  tui::rgb(64, 224, 208),
};

SlotBox loop_box(const loops::LoopSlot& slot, std::size_t index, bool selected, bool row_focused, bool track_mode) {
  StateLook look = look_of(slot.state, kLoopPalette[index % kSlotCount]);
  // Mute changes the text but leaves label and background alone: a muted playing slot reads a grey
  // "MUTE▶" on the green tint. Armed states have no muted text, so "ARMED" stays and merely turns
  // grey.
  if (slot.is_effectively_muted()) {
    look.text_color = tui::rgb(100, 100, 100);
    look.bold = false;
    if (!look.muted_text.empty()) look.text = look.muted_text;
  }
  tui::Color label = selected && look.white_when_selected ? kWhite : look.label;
  // Comes last so that it overrides state, mute and selection colours. Words and background tint
  // remain, so a playing slot can still be told apart in an unfocused row.
  if (!row_focused) {
    label = tui::rgb(60, 65, 75);
    look.text_color = tui::rgb(80, 85, 95);
    look.bold = false;
  }
  const bool empty = slot.state.is<loops::LoopState::Empty>();
  return SlotBox{
      .label = labels::slot_label(index),
      .label_style = {.fg = label, .add_modifier = row_focused ? tui::Modifier::Bold : tui::Modifier::None},
      .text = {tui::Span::styled(look.text, {.fg = look.text_color,
                                             .add_modifier = look.bold ? tui::Modifier::Bold : tui::Modifier::None})},
      .border_type = selected && !track_mode ? tui::BorderType::Double
                                             : (empty ? tui::BorderType::Plain : tui::BorderType::Rounded),
      .border_color = row_focused ? (selected ? kWhite : label) : tui::rgb(40, 45, 55),
      .background = look.background,
  };
}

void draw_loops_row(tui::Buffer& buffer, tui::Rect area, const app::AppState& state) {
  const std::vector<tui::Rect> boxes = slot_areas(area);
  const bool focused = focused_row(state.location) == FocusedRow::Loops;
  const bool track_mode = state.ui.sequence_editor.open;
  const auto& slots = state.services.loops.slots();
  for (std::size_t i = 0; i < boxes.size() && i < slots.size(); ++i) {
    // Focus is part of the selection here because loop_box chooses the double border from
    // `selected` without testing the row's focus.
    const bool selected = focused && i == state.ui.selected_loop;
    draw_slot_box(buffer, boxes[i], loop_box(slots[i], i, selected, focused, track_mode));
  }
}

}  // namespace ui::rows
