#include "scenes/manager.hpp"

#include <variant>

#include "json/variant.hpp"

namespace scenes {
namespace {

// The older automatic-advance switch, as either of its two stored forms.
using AutoAdvance = std::variant<std::monostate, bool, std::uint8_t>;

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

}  // namespace scenes
