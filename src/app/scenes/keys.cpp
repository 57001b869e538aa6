/*
 * Turns a press on a scene into a launch or stop done at once, or into a cue that marks scenes
 * with an instant and leaves the loops alone for now. The choice depends on the scene's run state,
 * on whether it is the active scene, and on whether a playing loop gives a cycle end to wait for.
 * A switch puts the same instant on the outgoing and the incoming scene. The overloads without a
 * port build one from the state and forward, so both ways in follow the same rules.
 */
#include "app/scenes/keys.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "app/scenes/launch.hpp"
#include "app/state.hpp"
#include "labels/labels.hpp"

namespace app::scenes {
namespace {

std::string scene_text(std::size_t index, std::string_view what) {
  return fmt::format("scene {}: {}", labels::slot_label(index), what);
}

}  // namespace

void handle_scene_key(std::size_t index, AppState& state) {
  ServicePlaybackPort playback = playback_port(state);
  handle_scene_key(index, state, playback);
}

void handle_scene_key(std::size_t index, AppState& state, PlaybackPort& playback) {
  if (index >= kSceneCount) return;
  SceneManager& manager = state.services.scenes;
  SceneSlot& scene = manager.scenes[index];
  // An empty `active_scene` compares unequal to any index, so this is false when no scene is
  // active.
  const bool is_active = manager.active_scene == index;

  if (!scene.has_loops()) {
    state.ui.status = scene_text(index, "empty");
  } else if (scene.state.is<SceneRunState::Playing>()) {
    state.ui.status = scene_text(index, "playing");
  } else if (scene.state.is<SceneRunState::Cued>() && is_active) {
    // The queued stop is taken back, and any scene waiting to follow.
    scene.state = SceneRunState::Playing{};
    manager.cancel_pending_play();
    state.ui.status = scene_text(index, "playing");
  } else if (scene.state.is<SceneRunState::Cued>()) {
    // A scene already waiting to start keeps its instant; a second press only reports it.
    state.ui.status = scene_text(index, "cued");
  } else if (!manager.active_scene) {
    manager.cancel_pending_play();
    launch_scene(state, playback, index);
  } else {
    manager.cancel_pending_play();
    const SceneInstant now = state.services.loops.clock().now();
    // Without a playing loop there is no cycle end to wait for, so the cue falls due at once.
    const SceneInstant at = cue_time(state, now).value_or(now);
    if (*manager.active_scene != index) manager.scenes[*manager.active_scene].cue(at);
    scene.cue(at);
    state.ui.status = scene_text(index, "cued");
  }
}

void cue_selected_scene(AppState& state) {
  ServicePlaybackPort playback = playback_port(state);
  cue_selected_scene(state, playback);
}

void cue_selected_scene(AppState& state, PlaybackPort& playback) {
  const std::size_t selected = state.ui.selected_scene;
  if (selected >= kSceneCount) return;
  SceneManager& manager = state.services.scenes;
  SceneSlot& scene = manager.scenes[selected];
  const std::optional<std::size_t> active = manager.active_scene;
  const bool selected_is_active = active == selected;
  const bool selected_is_cued = scene.state.is<SceneRunState::Cued>();

  if (!scene.has_loops()) {
    state.ui.status = scene_text(selected, "empty");
    return;
  }
  // The order of these checks matters: a second press on a queued stop ends the scene now instead
  // of waiting for the cycle end.
  if (selected_is_cued && selected_is_active) {
    stop_active_scene(state, playback);
    return;
  }
  if (selected_is_cued) {
    scene.state = SceneRunState::Stopped{};
    state.ui.status = scene_text(selected, "stopped");
    return;
  }
  // The selected scene is not cued here, so the active one is another scene with its cue still
  // pending. The press carries that out as an immediate stop and does not start the selected
  // scene.
  if (active && manager.scenes[*active].state.is<SceneRunState::Cued>()) {
    stop_active_scene(state, playback);
    return;
  }
  const SceneInstant now = state.services.loops.clock().now();
  const std::optional<SceneInstant> at = cue_time(state, now);
  if (selected_is_active && scene.state.is<SceneRunState::Playing>()) {
    if (!at) {
      stop_active_scene(state, playback);
    } else {
      // The active scene cued with no other scene cued beside it is a queued stop, not a switch.
      scene.state = SceneRunState::Cued{*at};
      state.ui.status = scene_text(selected, "stop queued");
    }
    return;
  }
  if (!at) {
    launch_scene(state, playback, selected);
    return;
  }
  if (active && *active != selected) manager.scenes[*active].cue(*at);
  scene.cue(*at);
  state.ui.status = scene_text(selected, "cued (quantized)");
}

void toggle_after_behavior(AppState& state) {
  const std::size_t selected = state.ui.selected_scene;
  if (selected >= kSceneCount) return;
  SceneSlot& scene = state.services.scenes.scenes[selected];
  // Read before the write below, so the status text names the new behaviour rather than the old
  // one.
  const bool to_stop = scene.after_behavior == SceneAfterBehavior::PlayNextScene;
  scene.after_behavior = to_stop ? SceneAfterBehavior::Stop : SceneAfterBehavior::PlayNextScene;
  state.ui.status = to_stop ? "after: Stop" : "after: Play Next Scene";
}

}  // namespace app::scenes
