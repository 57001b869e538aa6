#pragma once
// The scene records that the session file stores: SceneAfterBehavior (what a
// scene does once it has played its repeats) and SavedScene (one scene of
// the session's `scenes` list), with their names, numbers, fields and JSON
// forms; and the SceneManager built on them: the ten scenes as the program
// runs them (SceneSlot, SceneRunState) and which one is active.
//
// A scene is a selection of loop slots. Launching one makes exactly its
// loops play (the application's scene operations drive the loop manager);
// a scene can be cued to switch at an instant of the monotonic clock, and
// the active scene counts the cycles of its longest loop for its repeats.
// The manager holds no clock and no loops of its own: callers pass the
// instants and act on the masks it returns. Plain values; main thread.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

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

// ---- The running scenes ------------------------------------------------------

inline constexpr std::size_t kSceneCount = 10;

using SceneInstant = std::chrono::steady_clock::time_point;
using LoopMask = std::array<bool, kSceneLoopCount>;

class SceneRunState {
 public:
  // The scene has no loops.
  struct Empty {
    friend bool operator==(const Empty&, const Empty&) = default;
  };
  // The scene has loops and does not play.
  struct Stopped {
    friend bool operator==(const Stopped&, const Stopped&) = default;
  };
  // A switch is due at `at`: a scene that is not active is to be launched
  // then, the active scene is to be stopped then.
  struct Cued {
    SceneInstant at;
    friend bool operator==(const Cued&, const Cued&) = default;
  };
  // The scene was launched and is the active scene.
  struct Playing {
    friend bool operator==(const Playing&, const Playing&) = default;
  };
  using Variant = std::variant<Empty, Stopped, Cued, Playing>;

  SceneRunState() = default;
  template <typename S>
    requires(!std::is_same_v<std::remove_cvref_t<S>, SceneRunState> && std::is_constructible_v<Variant, S &&>)
  SceneRunState(S&& state) : value_(std::forward<S>(state)) {}  // implicit: a state is assigned as it is

  template <typename S>
  bool is() const {
    return std::holds_alternative<S>(value_);
  }
  // The instant of a Cued state; none otherwise.
  std::optional<SceneInstant> cued_at() const;
  // Stopped or Playing: the states from which a cue is taken.
  bool is_stopped_or_playing() const;
  // "Empty", "Stopped", "Cued", "Playing".
  std::string_view name() const;

  friend bool operator==(const SceneRunState&, const SceneRunState&) = default;

 private:
  Variant value_;
};

struct SceneSlot {
  std::optional<std::string> name;
  SceneRunState state;
  LoopMask loop_mask{};  // one flag per loop slot
  SceneAfterBehavior after_behavior = SceneAfterBehavior::PlayNextScene;
  std::uint8_t repeats = 1;  // reference-loop cycles before the after-behaviour; 0 acts like 1

  // Some loop slot belongs to the scene.
  bool has_loops() const;
  std::size_t loop_count() const;
  // The repeats as they act: at least 1.
  std::uint8_t effective_repeats() const { return repeats == 0 ? 1 : repeats; }
  // Cued at `at` when Stopped or Playing; other states stay as they are.
  void cue(SceneInstant at);

  friend bool operator==(const SceneSlot&, const SceneSlot&) = default;
};

// The ten scenes and the scene transport's memory. Scene indices above 9 are
// refused by every operation (nothing changes); fields are public because
// the scene operations of the application set run states directly.
struct SceneManager {
  std::optional<std::size_t> active_scene;    // the scene whose loops were last applied
  std::optional<std::size_t> reference_loop;  // the active scene's longest loop, whose cycles count
  std::uint64_t cycles_played = 0;            // reference-loop cycle starts since the launch; saturates
  std::array<SceneSlot, kSceneCount> scenes{};

  // Rebuilds the scenes from the session's list: scene i takes entry i (the
  // first ten entries), Stopped when its mask has a loop, else Empty. A scene
  // without an entry becomes a default scene, so a short list never leaves
  // the previous session's scenes behind. No scene is active afterwards and
  // the cycle count is 0.
  void restore_from_saved(const std::vector<SavedScene>& saved);
  // The ten saved records in scene order.
  std::vector<SavedScene> to_saved() const;

  // Marks scene `index` active and playing and returns its loop mask: a
  // Cued or Playing scene that was active before becomes Stopped; a scene
  // without loops gives none (the previous scene stays named active). Sends
  // "scene_activated" {"scene_index", "loop_count"}. Above 9: none, nothing
  // changes.
  std::optional<LoopMask> activate_scene(std::size_t index);
  // The lowest Cued scene other than the active one becomes Stopped.
  void cancel_pending_play();
  // One more reference-loop cycle, saturating.
  void count_cycle();
};

}  // namespace scenes
