/*
 * Reads and writes the stored form of a scene and moves the ten running scenes between their
 * states. Reading folds the older automatic-advance switch into the repeats and after-behaviour,
 * so the rest of the program sees only those two. Restoring turns saved records into slots whose
 * run state follows from their loop mask, and saving drops the run state again. Launching a scene
 * stops the previously active one and hands the loop mask back to the caller, who makes the loops
 * play.
 */
#include "scenes/manager.hpp"

#include <algorithm>
#include <limits>
#include <variant>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "json/variant.hpp"

namespace scenes {
namespace {

// The older automatic-advance switch, as either of its two stored forms.
using AutoAdvance = std::variant<std::monostate, bool, std::uint8_t>;

// Null gives the empty alternative, which matches neither test in read_saved_scene and so changes
// nothing, just like a missing field. A value that is neither null, a boolean nor readable as a
// std::uint8_t fails the whole scene.
core::Result<AutoAdvance> read_auto_advance(const json::Node& node) {
  if (node.is_null()) return AutoAdvance();
  if (node.value().is_boolean()) return AutoAdvance(node.value().get<bool>());
  core::Result<std::uint8_t> repeats = json::read<std::uint8_t>(node);
  if (!repeats) return core::fail(std::move(repeats).error());
  return AutoAdvance(*repeats);
}

}  // namespace

std::string_view name(SceneAfterBehavior behavior) {
  const auto index = static_cast<std::size_t>(behavior);
  // A value outside the enum gets the first name, PlayNextScene, instead of reading past the
  // array.
  return index < kSceneAfterBehaviorNames.size() ? kSceneAfterBehaviorNames[index] : kSceneAfterBehaviorNames[0];
}

core::Result<SavedScene> read_saved_scene(const json::Node& node, state::ReadNotes& notes) {
  SavedScene scene;
  AutoAdvance auto_advance;
  json::Record record(node, "struct SavedScene");
  record.required("loop_mask", scene.loop_mask)
      .optional("name", scene.name)
      .optional("auto_advance", auto_advance, read_auto_advance)
      .optional("repeats", scene.repeats)
      .optional("after_behavior", scene.after_behavior, [&](const json::Node& n) {
        return state::read_unit_enum_or(n, kSceneAfterBehaviorNames, SceneAfterBehavior::PlayNextScene, notes);
      });
  if (core::Result<void> done = record.finish(); !done) return core::fail(std::move(done).error());

  // Runs after the whole record is read, so the old switch wins wherever its field stood. With
  // "auto_advance" 4, "repeats" 2 and "after_behavior" "Stop", the scene ends up as PlayNextScene
  // with 4 repeats; with true instead of 4 it keeps the 2.
  if (const auto* repeats = std::get_if<std::uint8_t>(&auto_advance)) {
    scene.after_behavior = SceneAfterBehavior::PlayNextScene;
    scene.repeats = *repeats;
  } else if (const auto* on = std::get_if<bool>(&auto_advance); on && *on) {
    scene.after_behavior = SceneAfterBehavior::PlayNextScene;
  }
  return scene;
}

void write_json(json::Writer& out, SceneAfterBehavior behavior) {
  json::write_unit_enum(out, behavior, kSceneAfterBehaviorNames);
}

void write_json(json::Writer& out, const SavedScene& scene) {
  out.begin_object();
  out.field("loop_mask", scene.loop_mask);
  out.field("name", scene.name);
  out.field("repeats", scene.repeats);
  out.field("after_behavior", scene.after_behavior);
  out.end_object();
}

// ---- SceneRunState -----------------------------------------------------------

std::optional<SceneInstant> SceneRunState::cued_at() const {
  if (const auto* cued = std::get_if<Cued>(&value_)) return cued->at;
  return std::nullopt;
}

bool SceneRunState::is_stopped_or_playing() const { return is<Stopped>() || is<Playing>(); }

std::string_view SceneRunState::name() const {
  // Indexed by the variant's alternative, so the order must match SceneRunState::Variant.
  static constexpr std::array<std::string_view, 4> kNames{"Empty", "Stopped", "Cued", "Playing"};
  return kNames[value_.index()];
}

// ---- SceneSlot ---------------------------------------------------------------

bool SceneSlot::has_loops() const { return loop_count() != 0; }

void SceneSlot::cue(SceneInstant at) {
  // An Empty scene has nothing to launch, and a scene already Cued keeps its first instant.
  if (state.is_stopped_or_playing()) state = SceneRunState::Cued{at};
}

std::size_t SceneSlot::loop_count() const {
  return static_cast<std::size_t>(std::count(loop_mask.begin(), loop_mask.end(), true));
}

// ---- SceneManager ------------------------------------------------------------

void SceneManager::restore_from_saved(const std::vector<SavedScene>& saved) {
  for (std::size_t i = 0; i < kSceneCount; ++i) {
    SceneSlot scene;
    if (i < saved.size()) {
      const SavedScene& entry = saved[i];
      scene.name = entry.name;
      scene.loop_mask = entry.loop_mask;
      scene.after_behavior = entry.after_behavior;
      scene.repeats = entry.repeats;
      // The saved record holds no run state, so it is derived from the mask; without loops the
      // slot keeps its default, Empty.
      if (scene.has_loops()) scene.state = SceneRunState::Stopped{};
    }
    scenes[i] = std::move(scene);
  }
  active_scene.reset();
  reference_loop.reset();
  cycles_played = 0;
}

std::vector<SavedScene> SceneManager::to_saved() const {
  std::vector<SavedScene> saved;
  saved.reserve(kSceneCount);
  for (const SceneSlot& scene : scenes) {
    // Positional: the values must follow the field order of SavedScene.
    saved.push_back(SavedScene{scene.loop_mask, scene.name, scene.repeats, scene.after_behavior});
  }
  return saved;
}

std::optional<LoopMask> SceneManager::activate_scene(std::size_t index) {
  if (index >= kSceneCount) return std::nullopt;
  // The previous scene is stopped before the new one is checked for loops. If scene 2 plays and
  // scene 5 has none, activating 5 leaves 2 Stopped but still named active, and returns none.
  if (active_scene && *active_scene != index) {
    SceneSlot& previous = scenes[*active_scene];
    if (previous.state.is<SceneRunState::Cued>() || previous.state.is<SceneRunState::Playing>()) {
      previous.state = SceneRunState::Stopped{};
    }
  }
  SceneSlot& scene = scenes[index];
  if (!scene.has_loops()) return std::nullopt;
  // A scene already Playing stays so, yet its mask is returned and the event sent again. The
  // reference loop and cycle count are not touched here; they are left to the caller.
  if (scene.state.is<SceneRunState::Stopped>() || scene.state.is<SceneRunState::Cued>()) {
    scene.state = SceneRunState::Playing{};
  }
  active_scene = index;
  analytics::service::track(analytics::event::AnalyticsEvent("scene_activated")
                                .prop("scene_index", index)
                                .prop("loop_count", scene.loop_count()));
  return scene.loop_mask;
}

void SceneManager::cancel_pending_play() {
  for (std::size_t i = 0; i < kSceneCount; ++i) {
    // A cue on the active scene means it is due to stop, not to play, so it is kept. With no
    // active scene the comparison is false for every index.
    if (active_scene == i) continue;
    if (scenes[i].state.is<SceneRunState::Cued>()) {
      scenes[i].state = SceneRunState::Stopped{};
      return;
    }
  }
}

void SceneManager::count_cycle() {
  // Stays at the maximum, since wrapping to 0 would look like a fresh launch.
  if (cycles_played < std::numeric_limits<std::uint64_t>::max()) ++cycles_played;
}

}  // namespace scenes
