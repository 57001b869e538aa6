/*
 * Works in two steps: the scene manager is first reduced to an array of small comparable records,
 * then each record is turned into a box. The second step needs no app state, as selection, focus
 * and the open settings dialog come in as arguments. The drawing function joins the two and pairs
 * the records with the row's areas by index.
 */
#include "ui/rows/scenes.hpp"

#include <string>
#include <vector>

#include "labels/labels.hpp"

namespace ui::rows {
namespace {

// Whatever is not stopped, cued or playing maps to Empty, so a new run state would show as "---"
// until it gets a test here.
SceneBox::State state_of(const scenes::SceneRunState& state) {
  if (state.is<scenes::SceneRunState::Stopped>()) return SceneBox::State::Stopped;
  if (state.is<scenes::SceneRunState::Cued>()) return SceneBox::State::Cued;
  if (state.is<scenes::SceneRunState::Playing>()) return SceneBox::State::Playing;
  return SceneBox::State::Empty;
}

}  // namespace

const std::array<tui::Color, kSlotCount> kScenePalette{
    tui::rgb(148, 103, 189), tui::rgb(127, 127, 212), tui::rgb(100, 149, 237), tui::rgb(70, 180, 220),
    tui::rgb(72, 209, 204),  tui::rgb(80, 200, 120),  tui::rgb(154, 205, 50),  tui::rgb(255, 215, 0),
    tui::rgb(255, 140, 0),   tui::rgb(255, 99, 71),
};

std::array<SceneBox, kSlotCount> scene_boxes(const app::AppState& state) {
  const scenes::SceneManager& manager = state.services.scenes;
  // Starts with ten empty, inactive boxes, so slots beyond the manager's scenes still have
  // something to draw.
  std::array<SceneBox, kSlotCount> boxes{};
  for (std::size_t i = 0; i < boxes.size() && i < manager.scenes.size(); ++i) {
    const scenes::SceneSlot& scene = manager.scenes[i];
    boxes[i] = SceneBox{state_of(scene.state), scene.loop_count(), manager.active_scene == i};
  }
  return boxes;
}

SlotBox scene_box(const SceneBox& scene, std::size_t index, bool selected, bool row_focused, bool settings_open) {
  const tui::Color palette = kScenePalette[index % kSlotCount];
  // These defaults are the complete look of an empty scene, which is why its case below only
  // breaks.
  std::string text = "---";
  tui::Color text_color = tui::rgb(80, 85, 95);
  bool bold = false;
  tui::Color label = tui::rgb(50, 55, 65);
  bool white_when_selected = true;
  tui::Color background = kBoxBackground;
  switch (scene.state) {
    case SceneBox::State::Empty: break;
    case SceneBox::State::Stopped:
      text = "STOP";
      text_color = label = palette;
      break;
    case SceneBox::State::Cued:
      // Cued says that a change is pending and `active` tells which one: the active scene is
      // waiting to stop, another one to start.
      text = scene.active ? "STOP+" : "PLAY+";
      text_color = label = palette;
      bold = true;
      background = tui::rgb(25, 15, 30);
      break;
    case SceneBox::State::Playing:
      text = "PLAY";
      text_color = label = palette;
      bold = true;
      // Keeps the palette colour on the label of a selected playing scene; its border still turns
      // white.
      white_when_selected = false;
      background = tui::rgb(10, 30, 10);
      break;
  }
  if (selected && white_when_selected) label = kWhite;
  // Has to follow the state and selection steps, because it overrides both. The background tint is
  // left, so cued and playing scenes remain visible in an unfocused row.
  if (!row_focused) {
    label = tui::rgb(60, 65, 75);
    text_color = tui::rgb(80, 85, 95);
    bold = false;
  }

  std::vector<tui::Span> line{
      tui::Span::styled(text, {.fg = text_color, .add_modifier = bold ? tui::Modifier::Bold : tui::Modifier::None})};
  // A stopped scene with three loops reads "STOP 3L". The count has its own grey, which neither
  // state nor focus changes.
  if (scene.loop_count > 0) {
    line.push_back(tui::Span::styled(" " + std::to_string(scene.loop_count) + "L", {.fg = tui::rgb(120, 125, 135)}));
  }
  tui::BorderType border = tui::BorderType::Rounded;
  // The first match wins: selected, empty, active, then rounded. With the settings dialog open, a
  // selected scene falls through, so an active one that is not empty gets the thick border.
  if (selected && !settings_open) {
    border = tui::BorderType::Double;
  } else if (scene.state == SceneBox::State::Empty) {
    border = tui::BorderType::Plain;
  } else if (scene.active) {
    border = tui::BorderType::Thick;
  }
  return SlotBox{
      .label = labels::slot_label(index),
      .label_style = {.fg = label, .add_modifier = row_focused ? tui::Modifier::Bold : tui::Modifier::None},
      .text = std::move(line),
      .border_type = border,
      .border_color = row_focused ? (selected ? kWhite : label) : tui::rgb(40, 45, 55),
      .background = background,
  };
}

void draw_scenes_row(tui::Buffer& buffer, tui::Rect area, const app::AppState& state) {
  const std::vector<tui::Rect> boxes = slot_areas(area);
  const bool focused = focused_row(state.location) == FocusedRow::Scenes;
  const bool settings_open = state.ui.scene_edit.has_value();
  const std::array<SceneBox, kSlotCount> scenes = scene_boxes(state);
  for (std::size_t i = 0; i < boxes.size() && i < scenes.size(); ++i) {
    // scene_box takes the double border from `selected` without testing focus, so focus must
    // already be included here.
    const bool selected = focused && i == state.ui.selected_scene;
    draw_slot_box(buffer, boxes[i], scene_box(scenes[i], i, selected, focused, settings_open));
  }
}

}  // namespace ui::rows
