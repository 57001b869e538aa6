// The scene manager: restoring a session's scenes, activation, cancelling a
// waiting cue, the snapshot and the saturating cycle count.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "analytics/service/service.hpp"
#include "scenes/manager.hpp"
#include "support/analytics_recorder.hpp"

namespace {

using scenes::SavedScene;
using scenes::SceneRunState;

// Builds a saved scene with the given loop slots on. The slots index the mask unchecked, so they
// must be below its length; an empty list gives a scene without loops.
SavedScene scene_of(std::initializer_list<std::size_t> slots, std::uint8_t repeats = 1) {
  SavedScene saved;
  for (const std::size_t slot : slots) saved.loop_mask[slot] = true;
  saved.repeats = repeats;
  return saved;
}

// A fixed instant in place of the clock, so cue times can be compared exactly.
const scenes::SceneInstant kAt = scenes::SceneInstant(std::chrono::seconds(100));

TEST(app_scenes_manager, restore_takes_the_first_ten_entries_and_defaults_the_rest) {
  scenes::SceneManager manager;
  // Everything a restore has to reset is first filled with leftovers: masks, names, run states,
  // the active scene, the reference loop and the cycle count.
  for (auto& scene : manager.scenes) {
    scene.loop_mask[0] = true;
    scene.name = "old";
    scene.state = SceneRunState::Playing{};
  }
  manager.active_scene = 4;
  manager.reference_loop = 0;
  manager.cycles_played = 7;

  SavedScene named = scene_of({1, 2}, 3);
  named.name = "chorus";
  named.after_behavior = scenes::SceneAfterBehavior::Stop;
  // The run state is not saved but follows from the mask: the scene with loops 1 and 2 becomes
  // Stopped, the one with no loops becomes Empty.
  manager.restore_from_saved({named, scene_of({})});

  EXPECT_EQ(manager.scenes[0].name, "chorus");
  EXPECT_EQ(manager.scenes[0].repeats, 3);
  EXPECT_EQ(manager.scenes[0].after_behavior, scenes::SceneAfterBehavior::Stop);
  EXPECT_TRUE(manager.scenes[0].state.is<SceneRunState::Stopped>());
  EXPECT_TRUE(manager.scenes[1].state.is<SceneRunState::Empty>());
  // A short list leaves no scene of the previous session behind.
  for (std::size_t i = 2; i < scenes::kSceneCount; ++i) EXPECT_EQ(manager.scenes[i], scenes::SceneSlot{}) << i;
  EXPECT_FALSE(manager.active_scene);
  EXPECT_FALSE(manager.reference_loop);
  EXPECT_EQ(manager.cycles_played, 0u);

  std::vector<SavedScene> eleven(11, scene_of({5}));
  // The eleventh scene differs from the others, so it would show up in the result if it were taken
  // in place of one of the first ten.
  eleven[10] = scene_of({9});
  manager.restore_from_saved(eleven);
  EXPECT_EQ(manager.to_saved(), std::vector<SavedScene>(10, scene_of({5})));
}

TEST(app_scenes_manager, repeats_of_zero_act_as_one) {
  scenes::SceneSlot scene;
  // A zero can be stored, for instance by a saved file, and must still play the scene once.
  scene.repeats = 0;
  EXPECT_EQ(scene.effective_repeats(), 1);
  scene.repeats = 16;
  EXPECT_EQ(scene.effective_repeats(), 16);
}

TEST(app_scenes_manager, activation_stops_the_previous_scene_and_reports_the_launch) {
  test_support::AnalyticsRecorder analytics;
  // The user is identified before the launch, and whatever that recorded is taken out and dropped,
  // so the later count of one event covers the activation alone.
  analytics::service::identify("user-1", "user@example.com");
  (void)analytics.take();
  scenes::SceneManager manager;
  manager.restore_from_saved({scene_of({0}), scene_of({1, 2, 3}), scene_of({})});
  manager.scenes[0].state = SceneRunState::Playing{};
  manager.active_scene = 0;
  // The scene starts out cued, as it would when its waiting time is over, and activation must turn
  // the cue into Playing.
  manager.scenes[1].state = SceneRunState::Cued{kAt};

  // The returned mask tells the caller which loops to play. Three slots are on, which is also the
  // loop_count reported in the event.
  const auto mask = manager.activate_scene(1);
  ASSERT_TRUE(mask);
  EXPECT_EQ(*mask, scene_of({1, 2, 3}).loop_mask);
  EXPECT_TRUE(manager.scenes[0].state.is<SceneRunState::Stopped>());
  EXPECT_TRUE(manager.scenes[1].state.is<SceneRunState::Playing>());
  EXPECT_EQ(manager.active_scene, 1u);
  const auto events = analytics.take_tracks();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name(), "scene_activated");
  EXPECT_EQ(events[0].properties().at("scene_index"), 1);
  EXPECT_EQ(events[0].properties().at("loop_count"), 3);

  // An empty scene gives no mask; the stopped scene stays named active.
  EXPECT_FALSE(manager.activate_scene(2));
  EXPECT_TRUE(manager.scenes[1].state.is<SceneRunState::Stopped>());
  EXPECT_EQ(manager.active_scene, 1u);
  // An index past the ten scenes returns no mask instead of reaching outside the array.
  EXPECT_FALSE(manager.activate_scene(10));
}

TEST(app_scenes_manager, cancel_un_cues_the_lowest_waiting_scene_other_than_the_active_one) {
  scenes::SceneManager manager;
  manager.restore_from_saved({scene_of({0}), scene_of({1}), scene_of({2}), scene_of({3})});
  manager.active_scene = 1;
  // The active scene is cued too and has the lowest index of the three, so a plain search for the
  // first cue would wrongly pick it.
  manager.scenes[1].state = SceneRunState::Cued{kAt};
  manager.scenes[2].state = SceneRunState::Cued{kAt};
  manager.scenes[3].state = SceneRunState::Cued{kAt};
  // One call takes back one cue: scene 1 is passed over as active, scene 2 goes to Stopped and
  // scene 3 goes on waiting.
  manager.cancel_pending_play();
  EXPECT_TRUE(manager.scenes[1].state.is<SceneRunState::Cued>());
  EXPECT_TRUE(manager.scenes[2].state.is<SceneRunState::Stopped>());
  EXPECT_TRUE(manager.scenes[3].state.is<SceneRunState::Cued>());
}

TEST(app_scenes_manager, a_cue_is_taken_only_from_stopped_or_playing) {
  scenes::SceneSlot scene;
  // A new slot is Empty and has nothing to play, so the cue is ignored.
  scene.cue(kAt);
  EXPECT_TRUE(scene.state.is<SceneRunState::Empty>());
  scene.state = SceneRunState::Playing{};
  scene.cue(kAt);
  EXPECT_EQ(scene.state.cued_at(), kAt);
  // A scene that is already cued keeps its first time; a second request does not push the start
  // back by a second.
  scene.cue(kAt + std::chrono::seconds(1));
  EXPECT_EQ(scene.state.cued_at(), kAt);
}

TEST(app_scenes_manager, the_cycle_count_saturates) {
  scenes::SceneManager manager;
  // Starting one below the maximum, the first call reaches it and the second must stay there,
  // where a plain increment would wrap to 0.
  manager.cycles_played = std::numeric_limits<std::uint64_t>::max() - 1;
  manager.count_cycle();
  manager.count_cycle();
  EXPECT_EQ(manager.cycles_played, std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
