#pragma once
// The scene records that the session file stores: SceneAfterBehavior (what a
// scene does once it has played its repeats) and SavedScene (one scene of
// the session's `scenes` list). The scene manager builds on them; this
// header holds the names, numbers, fields and JSON forms. Plain values; main
// thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.hpp"
#include "json/node.hpp"
#include "json/read.hpp"
#include "json/write.hpp"
#include "state/lenient.hpp"

namespace scenes {

enum class SceneAfterBehavior : std::uint8_t { PlayNextScene = 0, Stop = 1 };

inline constexpr std::array<std::string_view, 2> kSceneAfterBehaviorNames{"PlayNextScene", "Stop"};

std::string_view name(SceneAfterBehavior behavior);

inline constexpr std::size_t kSceneLoopCount = 10;

struct SavedScene {
  std::array<bool, kSceneLoopCount> loop_mask{};  // one flag per loop slot 0 to 9
  std::optional<std::string> name;
  std::uint8_t repeats = 1;  // 0 acts like 1
  SceneAfterBehavior after_behavior = SceneAfterBehavior::PlayNextScene;

  friend bool operator==(const SavedScene&, const SavedScene&) = default;
};

// JSON: {"loop_mask": [ten booleans], "name": text|null, "repeats": u8,
// "after_behavior": name}, written in that order. Reading requires
// "loop_mask" with exactly ten elements; a missing "name" is none, a missing
// "repeats" 1 and a missing "after_behavior" PlayNextScene; an unknown
// after-behaviour name is PlayNextScene with a note.
//
// Files of older versions also hold "auto_advance", never written: a number
// n means PlayNextScene with n repeats, whatever "repeats" and
// "after_behavior" say; true means PlayNextScene with the repeats kept;
// false and null change nothing. The reader folds it into those two fields,
// so the record needs no field of its own for it.
[[nodiscard]] core::Result<SavedScene> read_saved_scene(const json::Node& node, state::ReadNotes& notes);
void write_json(json::Writer& out, const SavedScene& scene);
void write_json(json::Writer& out, SceneAfterBehavior behavior);

}  // namespace scenes
