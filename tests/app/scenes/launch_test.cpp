// Launching and stopping scenes, the longest loop of a mask, and the
// counting of the active scene's repeats at its reference loop's cycle
// starts.
#include "app/scenes/launch.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "app/transport_fixture.hpp"
#include "settings/config.hpp"

namespace {

using loops::LoopState;
using loops_test::hit;
using scenes::SceneRunState;

// Stages loops in numbered slots, gives scenes masks of those slots, launches them and reads back
// what changed. The helpers write to the same scene manager and loop manager that launch_scene
// works on, so loops and masks have to be in place before the launch. The derived repeats fixture
// launches a scene on one loop and then reports cycle starts by hand, which lets a test choose the
// exact frame positions that are counted.
class app_scenes_launch : public transport_test::TransportFixture {
 protected:
  scenes::SceneSlot& scene(std::size_t index) { return scene_manager().scenes[index]; }
  // Adds to the mask and leaves bits set earlier alone. The state is written by hand because
  // setting bits does not change it, and the repeat tests tell a Stopped scene from an Empty one.
  void give(std::size_t index, std::initializer_list<std::size_t> slots) {
    for (const std::size_t slot : slots) scene(index).loop_mask[slot] = true;
    scene(index).state = SceneRunState::Stopped{};
  }
};

TEST_F(app_scenes_launch, the_longest_masked_loop_is_the_reference_and_the_higher_slot_wins_a_tie) {
  stopped(1, 1'000);
  cued(4, 2'000, std::nullopt);
  playing(6, 2'000);
  stopped(8, 9'000);              // not in the mask
  ASSERT_TRUE(manager().arm(2));  // armed: no length yet
  scenes::LoopMask mask{};
  for (const std::size_t slot : {1u, 2u, 4u, 6u}) mask[slot] = true;
  // Slots 4 and 6 tie at 2,000 frames against 1,000 in slot 1, and the armed slot 2 cannot
  // compete, so the higher of the tied slots is the answer.
  EXPECT_EQ(app::scenes::find_longest_loop_in_mask(mask, manager().slots()), 6u);
  EXPECT_EQ(app::scenes::find_longest_loop_in_mask(scenes::LoopMask{}, manager().slots()), std::nullopt);
}

TEST_F(app_scenes_launch, a_launch_plays_exactly_the_scenes_loops_unmuted_and_counts_from_zero) {
  // Lengths of 1,000, 2,000 and 3,000 frames leave slot 2 as the one longest loop, hence the
  // reference loop expected below.
  for (const std::size_t slot : {0u, 1u, 2u}) stopped(slot, 1'000 * (slot + 1), {hit(0, 0)});
  playing(5, 500, {hit(1, 0)});
  give(9, {0, 1, 2});
  // The mutes, the count of 5 and the position 777 all differ from their defaults, so a launch
  // that left them untouched would fail.
  for (loops::LoopSlot& slot : manager().slots()) slot.muted = true;
  scene_manager().cycles_played = 5;
  playback.position = 777;

  EXPECT_TRUE(app::scenes::launch_scene(state(), playback, 9));
  // Three masked loops start and slot 5, outside the mask, stops. The label is the index plus one,
  // with the tenth scene shown as 0: index 9 reads "scene 0", while index 7 reads "scene 8" in the
  // stop test.
  EXPECT_EQ(status(), "scene 0: playing (3↑ 1↓)");
  EXPECT_EQ(scene_manager().active_scene, 9u);
  EXPECT_EQ(scene_manager().reference_loop, 2u);
  EXPECT_EQ(scene_manager().cycles_played, 0u);
  for (const loops::LoopSlot& slot : manager().slots()) EXPECT_FALSE(slot.muted) << slot.index;
  EXPECT_EQ(slot_state(2).get<LoopState::Playing>()->start_position, 777u);
  EXPECT_TRUE(slot_state(5).is<LoopState::Stopped>());
}

TEST_F(app_scenes_launch, the_first_launch_saves_the_played_scene_flag_once) {
  stopped(0, 1'000);
  give(0, {0});
  const std::filesystem::path config = *settings::SettingsConfig::config_path();
  ASSERT_FALSE(std::filesystem::exists(config));
  ASSERT_TRUE(app::scenes::launch_scene(state(), playback, 0));
  EXPECT_TRUE(state().ui.settings.onboarding.played_scene);
  ASSERT_TRUE(std::filesystem::exists(config));
  // Deleting the file makes a second write visible: the flag is already set in memory, so this
  // launch must not create the file again.
  std::filesystem::remove(config);
  ASSERT_TRUE(app::scenes::launch_scene(state(), playback, 0));
  EXPECT_FALSE(std::filesystem::exists(config));
}

TEST_F(app_scenes_launch, a_bounce_launch_only_applies_the_loops) {
  stopped(0, 1'000);
  give(0, {0});
  // Slot 3 is outside the scene's mask, yet a default launch would unmute it too, so a surviving
  // mute shows that the option was respected.
  manager().slots()[3].muted = true;
  state().ui.status = "before";
  const app::scenes::LaunchOptions bounce{.unmute_loops = false, .show_status = false, .mark_onboarding = false};
  ASSERT_TRUE(app::scenes::launch_scene(state(), playback, 0, bounce));
  EXPECT_TRUE(slot_state(0).is<LoopState::Playing>());
  EXPECT_TRUE(manager().slots()[3].muted);
  EXPECT_EQ(status(), "before");
  EXPECT_FALSE(state().ui.settings.onboarding.played_scene);
}

TEST_F(app_scenes_launch, an_empty_scene_launches_nothing) {
  playing(0, 1'000);
  state().ui.status = "before";
  EXPECT_FALSE(app::scenes::launch_scene(state(), playback, 3));
  EXPECT_FALSE(app::scenes::launch_scene(state(), playback, 12));
  // A refused launch leaves the transport alone: the loop that was already running is not stopped
  // to make room for a scene with nothing to play.
  EXPECT_TRUE(slot_state(0).is<LoopState::Playing>());
  EXPECT_EQ(status(), "before");
}

TEST_F(app_scenes_launch, stopping_the_active_scene_stops_every_loop) {
  stopped(0, 1'000);
  playing(4, 1'000);
  give(7, {0});
  ASSERT_TRUE(app::scenes::launch_scene(state(), playback, 7));
  app::scenes::stop_active_scene(state(), playback);
  EXPECT_FALSE(scene_manager().active_scene);
  EXPECT_TRUE(scene(7).state.is<SceneRunState::Stopped>());
  EXPECT_FALSE(manager().is_any_playing());
  EXPECT_EQ(status(), "scene 8: stopped");
}

// The active scene is scene `index`, launched on its one loop in slot 2 (a
// cycle of 1,000 frames from frame 0).
class app_scenes_repeats : public app_scenes_launch {
 protected:
  // Repeats and the after behavior are set before the launch so that they apply from the first
  // cycle. A failed assertion here leaves only this helper, and the test body goes on.
  void launched(std::size_t index, std::uint8_t repeats, scenes::SceneAfterBehavior after) {
    stopped(2, 1'000, {hit(0, 0)});
    give(index, {2});
    scene(index).repeats = repeats;
    scene(index).after_behavior = after;
    ASSERT_TRUE(app::scenes::launch_scene(state(), playback, index));
  }
  void cycle_start(std::uint64_t position) { app::scenes::count_cycle_start(state(), 2, position); }
};

TEST_F(app_scenes_repeats, the_scene_stops_after_its_repeats) {
  launched(0, 2, scenes::SceneAfterBehavior::Stop);
  // Scene 1 gets a loop so that it could be played. Staying Stopped then comes from the Stop
  // behavior and not from having nothing to play.
  give(1, {2});
  cycle_start(1'000);
  EXPECT_TRUE(scene(0).state.is<SceneRunState::Playing>());
  // Frame 1,000 completed the first cycle and 2,000 completes the second, which reaches the two
  // repeats. The stop is cued at the current clock time, not carried out on the spot.
  cycle_start(2'000);
  EXPECT_EQ(scene(0).state.cued_at(), clock->now());
  EXPECT_TRUE(scene(1).state.is<SceneRunState::Stopped>());
}

TEST_F(app_scenes_repeats, play_next_cues_both_and_an_empty_next_scene_stops_instead) {
  launched(9, 1, scenes::SceneAfterBehavior::PlayNextScene);
  // The scene after index 9 is index 0, so this half also covers the wrap at the end of the list.
  give(0, {2});
  cycle_start(1'000);
  EXPECT_EQ(scene(9).state.cued_at(), clock->now());
  EXPECT_EQ(scene(0).state.cued_at(), clock->now());

  // Both managers are emptied so that no scene or loop from the first half remains when slot 2 is
  // staged again.
  scene_manager() = {};
  manager().restore_from_saved({}, std::nullopt);
  launched(4, 1, scenes::SceneAfterBehavior::PlayNextScene);
  cycle_start(1'000);
  EXPECT_EQ(scene(4).state.cued_at(), clock->now());
  EXPECT_TRUE(scene(5).state.is<SceneRunState::Empty>());
}

TEST_F(app_scenes_repeats, only_a_whole_cycle_of_the_playing_reference_loop_counts) {
  // With a single repeat, one wrongly counted cycle would already cue the scene, so the state
  // check catches it as well as the counter.
  launched(0, 1, scenes::SceneAfterBehavior::Stop);
  app::scenes::count_cycle_start(state(), 3, 1'000);  // not the reference loop
  cycle_start(999);                                   // less than a cycle since the start
  EXPECT_EQ(scene_manager().cycles_played, 0u);
  EXPECT_TRUE(scene(0).state.is<SceneRunState::Playing>());

  slot_state(2).get<LoopState::Playing>()->start_position.reset();  // no start frame: counts
  cycle_start(10);
  EXPECT_EQ(scene_manager().cycles_played, 1u);

  // Frame 5,000 lies far beyond a full cycle, so only the loop's cued state can keep the count at
  // 1.
  manager().stop_all_to_cued();  // no longer playing
  cycle_start(5'000);
  EXPECT_EQ(scene_manager().cycles_played, 1u);
}

}  // namespace
