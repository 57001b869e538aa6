// The scene keys: the rows of the scene slot key and of the transport key on
// the selected scene, each table checked in its order, and the
// after-behaviour switch.
#include "app/scenes/keys.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/transport_fixture.hpp"

namespace {

using loops::LoopState;
using loops_test::hit;
using scenes::SceneRunState;

// Slot 0 holds a one-second loop, slot 1 a half-second one. Scene 0 plays
// slot 0, scenes 2 and 4 slot 1, scene 6 has no loops.
class app_scenes_keys : public transport_test::TransportFixture {
 protected:
  // One line of a key table: run() calls setup, presses the key for `scene`, calls check and then
  // compares the status with `text` exactly. Scenes count from 0 here and from 1 in the texts, so
  // scene 6 reads "scene 7".
  struct Row {
    std::string name;
    std::size_t scene;  // the scene key pressed, or the selected scene
    std::function<void()> setup;
    std::function<void()> check;
    std::string text;
  };

  // Rows share one fixture object, so this must undo whatever the row before left in the loops,
  // scenes and status. The clock is not set back, which is why the rows reckon times from
  // clock->now().
  void reset() {
    manager().restore_from_saved({}, std::nullopt);
    stopped(0, 44'100, {hit(0, 0)});
    stopped(1, 22'050, {hit(1, 0)});
    scene_manager() = {};
    for (const auto& [scene, slot] : {std::pair<std::size_t, std::size_t>{0, 0}, {2, 1}, {4, 1}}) {
      // The mask is written directly, so the run state is set by hand as well. Scenes not listed
      // keep the state of a fresh manager.
      scene_manager().scenes[scene].loop_mask[slot] = true;
      scene_manager().scenes[scene].state = SceneRunState::Stopped{};
    }
    // Neighbouring rows can expect the same text, such as "scene 3: cued" twice in a row; a
    // leftover status would let the second pass although its key wrote nothing.
    state().ui.status.clear();
    (void)take_updates();
  }
  // Scene 0 active with its loop playing since 1,000 frames ago: the cycle
  // ends 43,100 frames from now.
  void scene_zero_playing() {
    playing(0, 44'100, {hit(0, 0)});
    advance_frames(1'000);
    scene_zero_active();
  }
  // Scene 0 active and Playing while no loop plays.
  void scene_zero_active() {
    scene_manager().active_scene = 0;
    run_state(0) = SceneRunState::Playing{};
  }
  // Reckoned from the present clock, so it is the true cycle end only while the clock stands where
  // scene_zero_playing() left it. In rows where no loop plays it merely serves as a moment in the
  // future.
  scenes::SceneInstant cycle_end() { return clock->now() + loops::duration_of_frames(43'100, transport_test::kRate); }
  SceneRunState& run_state(std::size_t scene) { return scene_manager().scenes[scene].state; }
  void expect_cued_at(std::size_t scene, scenes::SceneInstant at) {
    const auto cued = run_state(scene).cued_at();
    // Ends this helper before the empty optional is read; the row itself goes on.
    ASSERT_TRUE(cued) << "scene " << scene << " is " << run_state(scene).name();
    // Converting frames to clock time rounds, so equality would be too strict. One frame at 44,100
    // a second lasts about 23 microseconds, which makes the tolerance roughly two frames.
    EXPECT_LE(std::chrono::abs(*cued - at), std::chrono::microseconds(50)) << "scene " << scene;
  }

  void run(const std::vector<Row>& rows, const std::function<void(std::size_t)>& key) {
    for (const Row& row : rows) {
      SCOPED_TRACE(row.name);
      reset();
      row.setup();
      key(row.scene);
      row.check();
      EXPECT_EQ(status(), row.text);
    }
  }
};

TEST_F(app_scenes_keys, the_scene_key_rows_in_order) {
  const std::vector<Row> rows = {
      {"no loops", 6, [] {}, [this] { EXPECT_TRUE(run_state(6).is<SceneRunState::Empty>()); }, "scene 7: empty"},
      {"playing", 0, [this] { scene_zero_playing(); },
       [this] {
         EXPECT_TRUE(run_state(0).is<SceneRunState::Playing>());
         EXPECT_TRUE(slot_state(0).is<LoopState::Playing>());
       },
       "scene 1: playing"},
      {"cued and active: the queued stop is taken back", 0,
       [this] {
         // The state that a pending switch from scene 0 to scene 2 leaves, as the row with another
         // active scene shows: both are cued for the same moment. Pressing the active scene's key
         // must undo both cues.
         scene_zero_playing();
         run_state(0) = SceneRunState::Cued{cycle_end()};
         run_state(2) = SceneRunState::Cued{cycle_end()};
       },
       [this] {
         EXPECT_TRUE(run_state(0).is<SceneRunState::Playing>());
         EXPECT_TRUE(run_state(2).is<SceneRunState::Stopped>());
       },
       "scene 1: playing"},
      {"cued, not active: unchanged", 2, [this] { run_state(2) = SceneRunState::Cued{cycle_end()}; },
       [this] { expect_cued_at(2, cycle_end()); }, "scene 3: cued"},
      {"stopped, none active: launched now", 2, [this] { run_state(4) = SceneRunState::Cued{cycle_end()}; },
       [this] {
         // With no active scene there is nothing to wait for, so the launch is immediate and drops
         // the cue of scene 4. Only slot 1 is in the mask and slot 0 was not playing, hence one
         // loop up and none down in the text.
         EXPECT_EQ(scene_manager().active_scene, 2u);
         EXPECT_TRUE(run_state(2).is<SceneRunState::Playing>());
         EXPECT_TRUE(run_state(4).is<SceneRunState::Stopped>());
         EXPECT_TRUE(slot_state(1).is<LoopState::Playing>());
       },
       "scene 3: playing (1↑ 0↓)"},
      {"stopped, another active: both cued at the cycle end", 2, [this] { scene_zero_playing(); },
       [this] {
         // The outgoing and the incoming scene get the same moment, 43,100 frames ahead, and the
         // old loop goes on sounding until then.
         expect_cued_at(0, cycle_end());
         expect_cued_at(2, cycle_end());
         EXPECT_TRUE(slot_state(0).is<LoopState::Playing>());
       },
       "scene 3: cued"},
      {"stopped, another active, no loop plays: both cued now", 2, [this] { scene_zero_active(); },
       [this] {
         // Without a playing loop there is no cycle end, so the cue time falls back to the
         // present.
         expect_cued_at(0, clock->now());
         expect_cued_at(2, clock->now());
       },
       "scene 3: cued"},
  };
  run(rows, [this](std::size_t scene) { app::scenes::handle_scene_key(scene, state(), playback); });
}

TEST_F(app_scenes_keys, the_transport_key_rows_in_order) {
  const std::vector<Row> rows = {
      {"no loops", 6, [] {}, [] {}, "scene 7: empty"},
      {"cued and active: stopped now", 0,
       [this] {
         // The same state in which the scene key takes the queued stop back; the transport key
         // carries it out at once instead.
         scene_zero_playing();
         run_state(0) = SceneRunState::Cued{cycle_end()};
       },
       [this] {
         EXPECT_FALSE(scene_manager().active_scene);
         EXPECT_TRUE(run_state(0).is<SceneRunState::Stopped>());
         EXPECT_FALSE(slot_state(0).is<LoopState::Playing>());
       },
       "scene 1: stopped"},
      {"cued, another active: the cue is cancelled", 2,
       [this] {
         scene_zero_playing();
         run_state(2) = SceneRunState::Cued{cycle_end()};
       },
       [this] {
         // Only the selected scene's cue goes; the active scene and its loop are left alone.
         EXPECT_TRUE(run_state(2).is<SceneRunState::Stopped>());
         EXPECT_EQ(scene_manager().active_scene, 0u);
         EXPECT_TRUE(slot_state(0).is<LoopState::Playing>());
       },
       "scene 3: stopped"},
      {"the active scene's switch is queued: it stops now", 2,
       [this] {
         // Scene 2 is selected but not cued, while the active scene 0 is. The key then acts on the
         // active scene, so the text names scene 1 and not the selected scene 3.
         scene_zero_playing();
         run_state(0) = SceneRunState::Cued{cycle_end()};
       },
       [this] {
         EXPECT_FALSE(scene_manager().active_scene);
         EXPECT_TRUE(run_state(2).is<SceneRunState::Stopped>());
       },
       "scene 1: stopped"},
      {"active and playing, no loop plays: stopped now", 0, [this] { scene_zero_active(); },
       [this] { EXPECT_FALSE(scene_manager().active_scene); }, "scene 1: stopped"},
      {"active and playing: the stop is queued", 0, [this] { scene_zero_playing(); },
       [this] {
         // A queued stop is held as a cue on the active scene, so its loop still plays after the
         // key.
         expect_cued_at(0, cycle_end());
         EXPECT_TRUE(slot_state(0).is<LoopState::Playing>());
       },
       "scene 1: stop queued"},
      {"no loop plays: launched now", 2, [] {}, [this] { EXPECT_EQ(scene_manager().active_scene, 2u); },
       "scene 3: playing (1↑ 0↓)"},
      {"loops play: both cued at the cycle end", 2, [this] { scene_zero_playing(); },
       [this] {
         expect_cued_at(0, cycle_end());
         expect_cued_at(2, cycle_end());
       },
       "scene 3: cued (quantized)"},
  };
  run(rows, [this](std::size_t scene) {
    // The transport key takes no scene argument; it reads the selection, which therefore has to be
    // set before the call.
    state().ui.selected_scene = scene;
    app::scenes::cue_selected_scene(state(), playback);
  });
}

TEST_F(app_scenes_keys, a_scene_key_above_nine_does_nothing) {
  reset();
  state().ui.status = "before";
  // Ten scenes make 9 the last valid index, so 10 is the first one out of range. The untouched
  // status shows that the key reports nothing either.
  app::scenes::handle_scene_key(10, state(), playback);
  app::scenes::handle_scene_key(255, state(), playback);
  EXPECT_EQ(status(), "before");
  EXPECT_FALSE(scene_manager().active_scene);
}

TEST_F(app_scenes_keys, pressing_a_cued_scene_again_repeats_cued) {
  reset();
  // Needed for a cue at all: with no active scene the first press would launch scene 2 at once.
  scene_zero_playing();
  app::scenes::handle_scene_key(2, state(), playback);
  const auto at = run_state(2).cued_at();
  app::scenes::handle_scene_key(2, state(), playback);
  EXPECT_EQ(run_state(2).cued_at(), at);
  EXPECT_EQ(status(), "scene 3: cued");
}

TEST_F(app_scenes_keys, the_after_behaviour_flips_on_the_selected_scene) {
  reset();
  state().ui.selected_scene = 4;
  app::scenes::toggle_after_behavior(state());
  // A fresh scene starts with PlayNextScene, so the first flip gives Stop and the second leads
  // back.
  EXPECT_EQ(scene_manager().scenes[4].after_behavior, scenes::SceneAfterBehavior::Stop);
  EXPECT_EQ(status(), "after: Stop");
  app::scenes::toggle_after_behavior(state());
  EXPECT_EQ(scene_manager().scenes[4].after_behavior, scenes::SceneAfterBehavior::PlayNextScene);
  EXPECT_EQ(status(), "after: Play Next Scene");
  // An index past the last scene is ignored, and the status keeps the text of the flip before.
  state().ui.selected_scene = 10;
  app::scenes::toggle_after_behavior(state());
  EXPECT_EQ(status(), "after: Play Next Scene");
}

}  // namespace
