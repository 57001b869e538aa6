/*
 * Draws the dialog as a single paragraph of text lines inside a double border. The draw function
 * checks that there is a scene to show, clears the box, then gathers the lines top to bottom from
 * the row builders below. The editor's row number ties the parts together: it decides which line
 * gets the selection background and which key hints stand at the bottom. Nothing is kept between
 * calls.
 */
#include "ui/scene_settings_modal.hpp"

#include <fmt/format.h>

#include <array>
#include <string>
#include <vector>

#include "core/utf8.hpp"
#include "labels/labels.hpp"
#include "tui/block.hpp"
#include "tui/clear.hpp"
#include "tui/paragraph.hpp"
#include "ui/modal.hpp"

namespace ui::scene_settings_modal {
namespace {

using loops::LoopState;

constexpr std::uint16_t kWidth = 70;
// Sixteen lines inside the border, so the key hints show.
constexpr std::uint16_t kHeight = 18;
constexpr std::size_t kRepeatsRow = 10;
constexpr std::size_t kAfterRow = 11;

constexpr tui::Color kText = tui::rgb(235, 238, 255);
constexpr tui::Color kMuted = tui::rgb(100, 105, 115);
constexpr tui::Color kRule = tui::rgb(80, 85, 95);
constexpr tui::Color kSelectedRow = tui::rgb(40, 50, 70);

// Border colours, indexed directly by scene number. The draw function checks its index against
// kSceneCount and not against this table, so the table needs at least that many entries.
constexpr std::array<tui::Color, 10> kScenePalette{
    tui::rgb(148, 103, 189), tui::rgb(127, 127, 212), tui::rgb(100, 149, 237), tui::rgb(70, 180, 220),
    tui::rgb(72, 209, 204),  tui::rgb(80, 200, 120),  tui::rgb(154, 205, 50),  tui::rgb(255, 215, 0),
    tui::rgb(255, 140, 0),   tui::rgb(255, 99, 71),
};

struct StateLook {
  std::string_view name;
  tui::Color color;
};

// The visitor has an overload for each state and no catch-all, so a state added to LoopState does
// not compile until it gets a look here.
StateLook state_look(const LoopState& state) {
  struct Looks {
    StateLook operator()(const LoopState::Empty&) const { return {"---", tui::rgb(80, 85, 95)}; }
    StateLook operator()(const LoopState::Armed&) const { return {"ARMED", tui::rgb(255, 255, 0)}; }
    StateLook operator()(const LoopState::ArmedOverdub&) const { return {"OVR+", tui::rgb(255, 255, 0)}; }
    StateLook operator()(const LoopState::Recording&) const { return {"REC", tui::rgb(255, 0, 0)}; }
    StateLook operator()(const LoopState::OverdubRecording&) const { return {"OVR", tui::rgb(255, 165, 0)}; }
    StateLook operator()(const LoopState::Stopped&) const { return {"STOP", tui::rgb(0, 255, 255)}; }
    // With or without a start time.
    StateLook operator()(const LoopState::Cued&) const { return {"CUED", tui::rgb(255, 0, 255)}; }
    StateLook operator()(const LoopState::Playing&) const { return {"PLAY", tui::rgb(0, 255, 0)}; }
  };
  return std::visit(Looks{}, state.variant());
}

// `style` with the selected row's background when `selected`.
tui::Style on_row(tui::Style style, bool selected) {
  // Replaces the background and leaves the foreground and modifiers as they were. Spans carry
  // their own styles, so one built without this call would leave a gap in the selection bar.
  if (selected) style.bg = kSelectedRow;
  return style;
}

// The checkbox tells whether the scene's mask holds the slot, the bracketed word what the slot is
// doing now. The two are independent: a slot can be ticked and still empty.
tui::Line loop_row(std::size_t slot, bool in_scene, const LoopState& state, bool selected) {
  const StateLook look = state_look(state);
  const tui::Style box = in_scene ? tui::Style{.fg = tui::rgb(0, 255, 0), .add_modifier = tui::Modifier::Bold}
                                  : tui::Style{.fg = kMuted};
  const std::string label = labels::slot_label(slot);
  tui::Line line;
  line.spans = {
      tui::Span::styled(in_scene ? " [X] " : " [ ] ", on_row(box, selected)),
      tui::Span::styled(label + " ", on_row({.fg = kText, .add_modifier = tui::Modifier::Bold}, selected)),
      tui::Span::styled("Loop " + label + " ", on_row({.fg = kText}, selected)),
      tui::Span::styled(fmt::format("({})", look.name), on_row({.fg = look.color}, selected)),
  };
  return line;
}

tui::Line repeats_row(std::uint8_t repeats, bool selected) {
  tui::Line line;
  line.spans = {
      tui::Span::styled(" Repeats: ", on_row({.fg = kText}, selected)),
      tui::Span::styled(fmt::format("{}x", repeats),
                        on_row({.fg = tui::rgb(255, 255, 0), .add_modifier = tui::Modifier::Bold}, selected)),
      tui::Span::styled(" (←/→ to adjust)", on_row({.fg = kMuted}, selected)),
  };
  return line;
}

// The remainder wraps the index and the last + 1 makes it a number counted from one: with ten
// scenes, index 3 gives 4 % 10 + 1, so Scene 5.
tui::Line after_row(std::size_t scene, scenes::SceneAfterBehavior after, bool selected) {
  // Numbered by index here: the scene after the tenth is scene 1.
  const std::string what = after == scenes::SceneAfterBehavior::Stop
                               ? std::string("Stop (silence)")
                               : fmt::format("Play Next Scene (→ Scene {})", (scene + 1) % scenes::kSceneCount + 1);
  // The label is padded to the ten columns of " Repeats: ", which lines up the values of the two
  // rows.
  tui::Line line;
  line.spans = {
      tui::Span::styled(" After:   ", on_row({.fg = kText}, selected)),
      tui::Span::styled(what, on_row({.fg = tui::rgb(0, 255, 255), .add_modifier = tui::Modifier::Bold}, selected)),
  };
  return line;
}

// A row that is neither Repeats nor After gets the hints of the loop slots.
tui::Line hints(std::size_t row) {
  if (row == kRepeatsRow) {
    constexpr std::array<modal::KeyHint, 3> kRepeats{{{"←/→", "adjust"}, {"↑/↓", "navigate"}, {"ESC", "back"}}};
    return modal::help_line(kRepeats);
  }
  if (row == kAfterRow) {
    constexpr std::array<modal::KeyHint, 4> kAfter{
        {{"SPACE", "toggle"}, {"←/→", "toggle"}, {"↑/↓", "navigate"}, {"ESC", "back"}}};
    return modal::help_line(kAfter);
  }
  constexpr std::array<modal::KeyHint, 4> kLoops{
      {{"SPACE", "toggle"}, {"1-0", "quick toggle"}, {"←/→", "switch scene"}, {"ESC", "back"}}};
  return modal::help_line(kLoops);
}

}  // namespace

void draw_scene_settings_modal(tui::Frame& frame, const app::AppState& state) {
  const std::size_t index = state.ui.selected_scene;
  // Has to come before the lines below, which index the scene and palette arrays and dereference
  // scene_edit without further checks.
  if (index >= scenes::kSceneCount || !state.ui.scene_edit) return;
  const scenes::SceneSlot& scene = state.services.scenes.scenes[index];
  const std::size_t row = state.ui.scene_edit->row;
  const tui::Color color = kScenePalette[index];

  const tui::Rect box = modal::centred_box(frame.area(), kWidth, kHeight, 4, 4);
  tui::Buffer& buffer = frame.buffer();
  // Painting order matters from here: clear the box, lay border and background over it, then write
  // the text into the block's inner area.
  tui::Clear{}.render(box, buffer);
  // Names come from session and project files: no control characters reach
  // the terminal.
  const std::string name = core::strip_control_chars(scene.name.value_or(""));
  const tui::Block block{
      .borders = tui::Borders::All,
      .border_type = tui::BorderType::Double,
      .border_style = {.fg = color, .bg = modal::kBackground},
      .style = {.bg = modal::kBackground},
      .title = tui::Line::styled(fmt::format(" Scene {} {} ", labels::slot_label(index), name),
                                 {.fg = kText, .add_modifier = tui::Modifier::Bold}),
  };
  block.render(box, buffer);

  std::vector<tui::Line> lines;
  const auto& slots = state.services.loops.slots();
  // Runs over the loop slots and reads the mask at the same index, so the mask must be at least as
  // long as the slot list. The slot index doubles as the focus row.
  for (std::size_t slot = 0; slot < slots.size(); ++slot) {
    lines.push_back(loop_row(slot, scene.loop_mask[slot], slots[slot].state, row == slot));
  }
  lines.emplace_back();
  lines.push_back(tui::Line::styled("─────── After Repeats ───────", {.fg = kRule}));
  lines.push_back(repeats_row(scene.repeats, row == kRepeatsRow));
  lines.push_back(after_row(index, scene.after_behavior, row == kAfterRow));
  lines.emplace_back();
  lines.push_back(hints(row));
  tui::Paragraph{.text = tui::Text{std::move(lines)}}.render(block.inner(box), buffer);
}

}  // namespace ui::scene_settings_modal
