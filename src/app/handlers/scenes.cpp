/*
 * Routes a key by view to the root handler or to one of two editor handlers, chosen by whether
 * scene_edit holds a value. The handlers act on the slot that selected_scene names, whose range
 * handle_scenes checks once before any of them runs. Enter on the root creates scene_edit and then
 * navigates to the editor; Esc there drops it and goes back. Edits set unsaved_changes, and a loop
 * added from an editor row can also complete an onboarding step, which is saved at once.
 */
#include "app/handlers/scenes.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <optional>

#include "app/handlers/modals/copy_swap.hpp"
#include "app/handlers/row_layers.hpp"
#include "app/scenes/keys.hpp"
#include "labels/labels.hpp"
#include "logging/log.hpp"
#include "scenes/manager.hpp"

namespace app::handlers::scenes {
namespace {

using ::scenes::SceneRunState;
using ::scenes::SceneSlot;
using term::KeyCodeKind;

constexpr logging::Logger kLog{"velko_sampler::app::scenes"};

constexpr std::size_t kScenes = ::scenes::kSceneCount;
// Rows 0 to 9 are the loops, with the row number used directly as the loop index; row 10 is the
// repeat count and row 11 what follows the scene.
constexpr std::size_t kEditorRows = 12;
constexpr std::size_t kRepeatsRow = 10;
constexpr std::size_t kAfterRow = 11;
constexpr std::uint8_t kMaxRepeats = 16;

KeyDisposition consumed() { return KeyDisposition::consumed(); }

// Indexes without a check and relies on the range test in handle_scenes.
SceneSlot& selected_scene(AppState& state) { return state.services.scenes.scenes[state.ui.selected_scene]; }

// Keeps the selection and the route in step. The route is replaced, not navigated to, so that
// stepping through scenes leaves no trail for Esc to walk back through.
void show_scene(AppState& state, std::size_t scene, SlotView view) {
  state.ui.selected_scene = scene;
  state.location.replace(Route::Scenes{static_cast<std::uint8_t>(scene), view});
}

// kScenes is added before the subtraction because the index is unsigned: 0 becomes kScenes - 1 and
// does not wrap to a huge number.
std::size_t previous(std::size_t index) { return (index + kScenes - 1) % kScenes; }
std::size_t next(std::size_t index) { return (index + 1) % kScenes; }

// Flips loop `loop` in the selected scene, keeping its run state in step
// with its mask. True when the loop was added.
bool toggle_loop(AppState& state, std::size_t loop) {
  SceneSlot& scene = selected_scene(state);
  scene.loop_mask[loop] = !scene.loop_mask[loop];
  const bool added = scene.loop_mask[loop];
  // Removing the last loop makes the scene Empty whatever it was doing, and adding the first to an
  // Empty scene makes it Stopped. In other cases the run state stays, so editing a scene that
  // still has loops does not change it.
  if (!scene.has_loops()) {
    scene.state = SceneRunState::Empty{};
  } else if (scene.state.is<SceneRunState::Empty>()) {
    scene.state = SceneRunState::Stopped{};
  }
  state.ui.status = fmt::format("loop {}: {} from scene", labels::slot_label(loop), added ? "added" : "removed");
  state.ui.unsaved_changes = true;
  return added;
}

// The tutorial's steps "give scene 1 (or 2) a loop", marked once. A refused
// save keeps the flag in memory and the edit.
void mark_scene_has_loops(AppState& state, const fs::FileSystem& files) {
  settings::SettingsConfig& settings = state.ui.settings;
  const std::size_t scene = state.ui.selected_scene;
  bool* flag = scene == 0 ? &settings.onboarding.scene1_has_loops
               : scene == 1 ? &settings.onboarding.scene2_has_loops
                            : nullptr;
  // A flag already set returns here, so that later toggles do not write the settings file again.
  if (flag == nullptr || *flag) return;
  *flag = true;
  if (core::Result<void> saved = settings.save(files); !saved) {
    kLog.warn("Failed to save onboarding progress: {}", saved.error().full_message());
  }
}

// ---- Root route ----------------------------------------------------------------

KeyDisposition handle_root(const term::KeyEvent& key, AppState& state) {
  const std::size_t selected = state.ui.selected_scene;
  switch (key.code.kind()) {
    case KeyCodeKind::Backspace:
    // Nothing is cleared yet: the scene's index travels in the pending action until the dialog is
    // answered.
    case KeyCodeKind::Delete: open_confirm_dialog(state, PendingAction::ClearScene{selected}); return consumed();
    case KeyCodeKind::Enter:
      // Must exist before the editor gets its first key, because its presence is what selects
      // handle_rows. A fresh value discards the cursor of an earlier visit.
      state.ui.scene_edit = SceneEditState{};
      state.location.navigate(Route::Scenes{static_cast<std::uint8_t>(selected), SlotView::Editor});
      return consumed();
    case KeyCodeKind::Up:
      state.location.replace(Route::Loops{static_cast<std::uint8_t>(state.ui.selected_loop), SlotView::Root});
      return consumed();
    case KeyCodeKind::Down: rows::go_to_pads_layer(state); return consumed();
    case KeyCodeKind::Left: show_scene(state, previous(selected), SlotView::Root); return consumed();
    case KeyCodeKind::Right: show_scene(state, next(selected), SlotView::Root); return consumed();
    case KeyCodeKind::Esc: return consumed();
    case KeyCodeKind::Char:
      // A digit is a digit with Shift too; the shifted symbols are not.
      if (const auto digit = rows::digit_slot(key.code)) {
        show_scene(state, *digit, SlotView::Root);
        app::scenes::handle_scene_key(*digit, state);
        return consumed();
      }
      if (key.code.is_char(U' ')) {
        app::scenes::cue_selected_scene(state);
        return consumed();
      }
      if (key.code.is_char(U'c')) {
        // An empty scene opens no copy dialog, yet the key counts as consumed.
        if (selected_scene(state).has_loops()) modals::open_copy_scene(state, selected);
        return consumed();
      }
      // The other characters belong to other layers.
      return KeyDisposition::not_consumed();
    default: return KeyDisposition::not_consumed();
  }
}

// ---- Editor route --------------------------------------------------------------

void step_repeats(AppState& state, int direction) {
  SceneSlot& scene = selected_scene(state);
  // Stepping down needs at least 2 and stepping up less than 16, which keeps the count within 1 to
  // 16. At 16, Right changes neither the count nor the status text.
  const bool can_step = direction < 0 ? scene.repeats >= 2 : scene.repeats < kMaxRepeats;
  if (can_step) {
    scene.repeats = static_cast<std::uint8_t>(scene.repeats + direction);
    state.ui.status = fmt::format("repeats: {}x", scene.repeats);
  }
  // Also at the ends of the range.
  state.ui.unsaved_changes = true;
}

void toggle_after(AppState& state) {
  app::scenes::toggle_after_behavior(state);
  state.ui.unsaved_changes = true;
}

// The cursor row gives the keys their meaning. Left and Right switch scenes on a loop row, keeping
// the editor and the row; on the last two rows they change the value. `edit` refers to the
// contents of state.ui.scene_edit, so it is valid only until that is reset.
KeyDisposition handle_rows(const term::KeyEvent& key, AppState& state, SceneEditState& edit,
                           const fs::FileSystem& files) {
  const std::size_t selected = state.ui.selected_scene;
  const bool loop_row = edit.row < kRepeatsRow;
  const KeyCodeKind kind = key.code.kind();
  switch (kind) {
    // Wraps at both ends: Up from row 0 gives (0 + 12 - 1) % 12 = 11, and Down from row 11 gives
    // 0.
    case KeyCodeKind::Up: edit.row = (edit.row + kEditorRows - 1) % kEditorRows; return consumed();
    case KeyCodeKind::Down: edit.row = (edit.row + 1) % kEditorRows; return consumed();
    case KeyCodeKind::Left:
    case KeyCodeKind::Right: {
      const bool left = kind == KeyCodeKind::Left;
      if (loop_row) {
        show_scene(state, left ? previous(selected) : next(selected), SlotView::Editor);
      } else if (edit.row == kRepeatsRow) {
        step_repeats(state, left ? -1 : 1);
      } else {
        toggle_after(state);
      }
      return consumed();
    }
    case KeyCodeKind::Esc:
      // `edit` dangles from here on and must not be used again.
      state.ui.scene_edit.reset();
      state.location.back();
      return consumed();
    case KeyCodeKind::Enter:
    case KeyCodeKind::Char:
      break;
    default: return KeyDisposition::not_consumed();
  }
  if (kind == KeyCodeKind::Enter || key.code.is_char(U' ')) {
    if (loop_row) {
      if (toggle_loop(state, edit.row)) mark_scene_has_loops(state, files);
    } else if (edit.row == kAfterRow) {
      toggle_after(state);
    }
    // On the repeats row Enter and Space do nothing but are still consumed.
    return consumed();
  }
  const auto digit = rows::digit_slot(key.code);
  // On the last two rows a digit is left for other layers.
  if (!digit || !loop_row) return KeyDisposition::not_consumed();
  // The quick toggle marks no onboarding step.
  toggle_loop(state, *digit);
  // The cursor follows the toggled loop: '0' flips loop index 9 and moves to row 9.
  edit.row = *digit;
  return consumed();
}

// The editor route without the editor's state: arrows only re-show the
// route, Enter and Space only mark the session changed.
KeyDisposition handle_without_rows(const term::KeyEvent& key, AppState& state) {
  switch (key.code.kind()) {
    case KeyCodeKind::Left:
    case KeyCodeKind::Right: show_scene(state, state.ui.selected_scene, SlotView::Editor); return consumed();
    case KeyCodeKind::Up:
    case KeyCodeKind::Down: return consumed();
    case KeyCodeKind::Enter: state.ui.unsaved_changes = true; return consumed();
    case KeyCodeKind::Esc:
      state.ui.scene_edit.reset();
      state.location.back();
      return consumed();
    case KeyCodeKind::Char:
      if (key.code.is_char(U' ')) {
        state.ui.unsaved_changes = true;
        return consumed();
      }
      if (const auto digit = rows::digit_slot(key.code)) {
        toggle_loop(state, *digit);
        return consumed();
      }
      return KeyDisposition::not_consumed();
    default: return KeyDisposition::not_consumed();
  }
}

}  // namespace

KeyDisposition handle_scenes(const Route::Scenes& route, const term::KeyEvent& key, AppState& state,
                             const fs::FileSystem& files) {
  // The handlers index the scenes with this value unchecked, so an index out of range must stop
  // here.
  if (state.ui.selected_scene >= kScenes) return KeyDisposition::not_consumed();
  switch (route.view) {
    case SlotView::Root: return handle_root(key, state);
    case SlotView::Editor:
      if (state.ui.scene_edit) return handle_rows(key, state, *state.ui.scene_edit, files);
      return handle_without_rows(key, state);
    default: return KeyDisposition::not_consumed();
  }
}

}  // namespace app::handlers::scenes
