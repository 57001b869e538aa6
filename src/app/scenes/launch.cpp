/*
 * Carries out scene changes by keeping two records in step: the scene manager, which knows the
 * active scene, and the loop manager, which is handed a mask of the slots that shall play. A
 * launch also picks a reference loop and clears the cycle count. Reported cycle starts of that
 * loop then raise the count until the scene's repeats are reached. At that point scenes are only
 * cued; no loop is touched from the counting path.
 */
#include "app/scenes/launch.hpp"

#include <fmt/format.h>

#include <utility>

#include "app/state.hpp"
#include "core/saturating.hpp"
#include "labels/labels.hpp"
#include "logging/log.hpp"

namespace app::scenes {
namespace {

constexpr logging::Logger kLog{"velko_sampler::app::scenes"};

constexpr LoopMask kNoLoops{};

void mark_scene_played(settings::SettingsConfig& settings) {
  // The flag is set before the save and stays set if the save fails, so later launches return here
  // and do not try again.
  if (settings.onboarding.played_scene) return;
  settings.onboarding.played_scene = true;
  if (core::Result<void> saved = settings.save(); !saved) {
    kLog.warn("Failed to save onboarding progress: {}", saved.error().full_message());
  }
}

// The reference loop plays and has run at least one whole cycle, so this
// cycle start ends a cycle of the active scene.
bool completes_a_cycle(const loops::LoopSlot& slot, std::uint64_t position) {
  const auto* playing = slot.state.get<loops::LoopState::Playing>();
  if (playing == nullptr) return false;
  if (!playing->start_position) return true;
  // With a start at frame 1000 and a length of 400, position 1000 does not count and 1400 does.
  // The saturating sum keeps a huge start frame from wrapping to a small number, which would count
  // a cycle too early.
  return position >= core::saturating_add(*playing->start_position, playing->length);
}

}  // namespace

std::optional<std::size_t> find_longest_loop_in_mask(const LoopMask& mask,
                                                     const std::array<loops::LoopSlot, loops::kSlotCount>& slots) {
  std::optional<std::size_t> longest;
  std::uint64_t longest_length = 0;
  for (std::size_t i = 0; i < mask.size() && i < slots.size(); ++i) {
    if (!mask[i]) continue;
    const std::optional<loops::LoopState::Loop> loop = slots[i].state.loop();
    if (!loop) continue;
    // `>=` lets a later slot win a tie: lengths 400, 800, 800 in slots 0 to 2 give slot 2.
    if (!longest || loop->length >= longest_length) {
      longest = i;
      longest_length = loop->length;
    }
  }
  return longest;
}

bool launch_scene(AppState& state, PlaybackPort& playback, std::size_t index, LaunchOptions options) {
  SceneManager& manager = state.services.scenes;
  loops::LoopManager& loop_manager = state.services.loops;
  const std::optional<LoopMask> mask = manager.activate_scene(index);
  // Leaves before the reference loop, the mutes or the loops are touched, so a refused launch does
  // not disturb what is playing.
  if (!mask) return false;
  // May be none when no masked slot holds a length; no cycle start matches then, and the scene's
  // repeats are not counted.
  manager.reference_loop = find_longest_loop_in_mask(*mask, loop_manager.slots());
  manager.cycles_played = 0;
  if (options.unmute_loops) {
    for (loops::LoopSlot& slot : loop_manager.slots()) slot.muted = false;
  }
  const auto [started, stopped] = loop_manager.apply_scene(*mask, playback.session_position());
  if (options.show_status) {
    state.ui.status = fmt::format("scene {}: playing ({}↑ {}↓)", labels::slot_label(index), started, stopped);
  }
  if (options.mark_onboarding) mark_scene_played(state.ui.settings);
  return true;
}

bool launch_scene(AppState& state, std::size_t index, LaunchOptions options) {
  ServicePlaybackPort playback = playback_port(state);
  return launch_scene(state, playback, index, options);
}

void stop_active_scene(AppState& state, PlaybackPort& playback) { stop_active_scene(state, playback, StopOptions{}); }

void stop_active_scene(AppState& state, PlaybackPort& playback, StopOptions options) {
  SceneManager& manager = state.services.scenes;
  // Clears the active scene and keeps its index for the steps below.
  const std::optional<std::size_t> active = std::exchange(manager.active_scene, std::nullopt);
  if (!active) {
    if (options.stop_loops_without_scene) (void)state.services.loops.apply_scene(kNoLoops, playback.session_position());
    return;
  }
  SceneSlot& scene = manager.scenes[*active];
  if (scene.state.is<SceneRunState::Cued>() || scene.state.is<SceneRunState::Playing>()) {
    scene.state = SceneRunState::Stopped{};
  }
  (void)state.services.loops.apply_scene(kNoLoops, playback.session_position());
  if (options.show_status) state.ui.status = fmt::format("scene {}: stopped", labels::slot_label(*active));
}

void stop_active_scene(AppState& state) {
  ServicePlaybackPort playback = playback_port(state);
  stop_active_scene(state, playback);
}

std::optional<SceneInstant> cue_time(const AppState& state, SceneInstant now) {
  return state.services.loops.longest_loop_cycle_end(now);
}

void count_cycle_start(AppState& state, std::size_t slot, std::uint64_t position) {
  SceneManager& manager = state.services.scenes;
  // Also rejects an index past the slots before it is used on the array below.
  if (manager.reference_loop != slot || slot >= loops::kSlotCount) return;
  if (!completes_a_cycle(state.services.loops.slots()[slot], position)) return;
  manager.count_cycle();

  // A stop clears the active scene but leaves the reference loop set, so a cycle start can get
  // this far with no scene to end.
  if (!manager.active_scene) return;
  const std::size_t active = *manager.active_scene;
  SceneSlot& scene = manager.scenes[active];
  // With two repeats, a reference loop started at 1000 with length 400 counts 1 at frame 1400 and
  // returns here, then counts 2 at 1800 and goes on.
  if (manager.cycles_played < scene.effective_repeats()) return;
  const SceneInstant now = state.services.loops.clock().now();
  // The last scene is followed by scene 0.
  const std::size_t next = (active + 1) % kSceneCount;
  SceneSlot& next_scene = manager.scenes[next];
  scene.cue(now);
  // The active scene is already cued, so returning here makes it a plain stop. An empty next scene
  // ends the chain; later scenes are not searched for one with loops.
  if (scene.after_behavior == SceneAfterBehavior::Stop || !next_scene.has_loops()) return;
  next_scene.cue(now);
}

}  // namespace app::scenes
