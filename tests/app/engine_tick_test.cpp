// The engine tick's transport: cued starts in one batch, the automatic stop
// of a take at its quantized length, and due scene switches, including a
// switch between two scenes that share their reference loop while a stale
// cycle start of that loop waits in the trigger channel.
#include "app/engine_tick.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <variant>

#include "app/loop_trigger.hpp"
#include "app/scenes/keys.hpp"
#include "app/scenes/launch.hpp"
#include "app/transport_fixture.hpp"
#include "loops/scheduler.hpp"

namespace {

using loops::LoopState;
using loops_test::hit;
using scenes::SceneRunState;
using ::testing::ElementsAre;

class engine_tick : public transport_test::TransportFixture {
 protected:
  void tick() { app::advance_transport(state(), playback); }
};

TEST_F(engine_tick, due_cued_slots_start_together_from_one_frame_and_instant) {
  const loops::Instant due = clock->now();
  cued(3, 1'000, due, {hit(0, 0)});
  cued(6, 2'000, due - std::chrono::milliseconds(5), {hit(1, 0)});
  cued(7, 3'000, due + std::chrono::milliseconds(1));  // not yet
  cued(8, 4'000, std::nullopt);                        // waits for an explicit start
  playback.position = 5'000;
  tick();
  for (const std::size_t slot : {3u, 6u}) {
    const auto* play = slot_state(slot).get<LoopState::Playing>();
    ASSERT_NE(play, nullptr) << slot;
    EXPECT_EQ(play->start_position, 5'000u);
    EXPECT_EQ(play->started_at, clock->now());
    EXPECT_TRUE(play->was_cued);
  }
  EXPECT_TRUE(slot_state(7).is<LoopState::Cued>());
  EXPECT_TRUE(slot_state(8).is<LoopState::Cued>());
  EXPECT_THAT(sent(), ElementsAre("Register slot=3 length=1000 events=1", "Register slot=6 length=2000 events=1"));
}

TEST_F(engine_tick, a_slot_started_from_cued_goes_back_to_cued_when_a_scene_stops_it) {
  cued(3, 1'000, clock->now(), {hit(0, 0)});
  tick();
  scene_manager().scenes[1].loop_mask[0] = true;
  scene_manager().scenes[1].state = SceneRunState::Stopped{};
  stopped(0, 1'000);
  state().ui.selected_scene = 1;
  advance_frames(10);
  app::scenes::cue_selected_scene(state(), playback);  // slot 3 plays: cued at its cycle end
  ASSERT_TRUE(scene_manager().scenes[1].state.is<SceneRunState::Cued>());
  advance_frames(1'000);
  tick();  // the switch: nothing is active, scene 1 launches
  EXPECT_EQ(scene_manager().active_scene, 1u);
  EXPECT_TRUE(slot_state(3).is<LoopState::Cued>());
}

// A recording with a playing one-second reference loop that began half a
// second before the take: the take's limit is 22,050 + 88,200 frames.
class engine_tick_record : public engine_tick {
 protected:
  void SetUp() override {
    playing(0, 44'100, {hit(0, 0)});
    advance_frames(22'050);
    ASSERT_TRUE(manager().arm(4));
    manager().start_armed_recording(4);
    (void)take_updates();
  }
  static constexpr std::uint64_t kLimit = 22'050 + 88'200;
};

TEST_F(engine_tick_record, a_take_stops_when_it_meets_its_quantized_limit_and_loops_as_the_master) {
  manager().slots()[4].state.get<LoopState::Recording>()->take.clear();  // no hits: an empty loop
  advance_frames(kLimit - 1);
  tick();
  EXPECT_TRUE(slot_state(4).is<LoopState::Recording>());
  advance_frames(1);
  playback.position = 99'000;
  tick();
  const auto* play = slot_state(4).get<LoopState::Playing>();
  ASSERT_NE(play, nullptr) << slot_state(4).name();
  EXPECT_EQ(play->length, 44'100u);
  EXPECT_EQ(play->start_position, 99'000u);
  EXPECT_FALSE(play->was_cued);
  EXPECT_EQ(manager().master_slot(), 4u);
  EXPECT_EQ(status(), "loop: auto-stopped (matched length)");
  EXPECT_THAT(sent(), ElementsAre("SetMasterCycle length=44100 rate=44100", "Register slot=4 length=44100 events=0"));
}

TEST_F(engine_tick_record, a_take_shorter_than_a_cycle_is_never_stopped_by_the_tick) {
  // Half the cycle plus its grace: the limit of a half-cycle take.
  advance_frames(22'050 + 4'410);
  tick();
  EXPECT_TRUE(slot_state(4).is<LoopState::Recording>());
  EXPECT_EQ(status(), "");
}

TEST_F(engine_tick, an_overdub_of_a_playing_loop_is_left_to_the_record_key) {
  playing(2, 1'000, {hit(0, 0)});
  (void)manager().handle_record_key(2, 0);
  advance_frames(1'000'000);
  tick();
  EXPECT_TRUE(slot_state(2).is<LoopState::OverdubRecording>());
}

TEST_F(engine_tick, a_due_stop_and_a_due_launch_take_two_ticks) {
  stopped(0, 1'000, {hit(0, 0)});
  stopped(1, 1'000, {hit(1, 0)});
  for (const auto& [scene, slot] : {std::pair<std::size_t, std::size_t>{2, 0}, {3, 1}}) {
    scene_manager().scenes[scene].loop_mask[slot] = true;
    scene_manager().scenes[scene].state = SceneRunState::Stopped{};
  }
  app::scenes::launch_scene(state(), playback, 2);
  scene_manager().scenes[2].state = SceneRunState::Cued{clock->now()};
  scene_manager().scenes[3].state = SceneRunState::Cued{clock->now()};
  tick();
  EXPECT_FALSE(scene_manager().active_scene);
  EXPECT_EQ(status(), "scene 3: stopped");
  EXPECT_FALSE(manager().is_any_playing());
  tick();
  EXPECT_EQ(scene_manager().active_scene, 3u);
  EXPECT_TRUE(slot_state(1).is<LoopState::Playing>());
  EXPECT_EQ(status(), "scene 4: playing (1↑ 0↓)");
}

// Scenes 0 and 1 both play slot 3 (their reference loop), with one repeat
// and PlayNextScene. The updates go through P's scheduler core, whose
// Remove of slot 3 reports a cycle start. When scene 1's launch has already
// registered slot 3 again, that stale cycle start must not count as scene
// 1's repeat; the main loop may take it before or after the launching tick.
class engine_tick_shared_slot : public engine_tick, public ::testing::WithParamInterface<bool> {
 protected:
  // The scheduler core fed with every update so far at the session clock;
  // returns the commands it sent.
  std::vector<loops::LoopTriggerCommand> feed() {
    std::vector<loops::LoopTriggerCommand> commands;
    const loops::SchedulerCore::Emit emit = [&](loops::LoopTriggerCommand command) {
      commands.push_back(std::move(command));
      return true;
    };
    for (loops::SchedulerUpdate& update : take_updates()) (void)core_.apply(std::move(update), playback.position, emit);
    (void)core_.pass(playback.position, emit);
    return commands;
  }
  void deliver(const std::vector<loops::LoopTriggerCommand>& commands) {
    for (const auto& command : commands) app::handle_loop_trigger(state(), playback, command);
  }

  loops::SchedulerCore core_;
};

TEST_P(engine_tick_shared_slot, a_stale_cycle_start_does_not_end_the_next_scene) {
  const bool stale_first = GetParam();
  stopped(3, 44'100, {hit(0, 0)});
  for (const std::size_t scene : {0u, 1u}) {
    scene_manager().scenes[scene].loop_mask[3] = true;
    scene_manager().scenes[scene].state = SceneRunState::Stopped{};
  }
  playback.position = 10'000;
  app::scenes::handle_scene_key(0, state(), playback);
  ASSERT_EQ(scene_manager().active_scene, 0u);
  (void)feed();

  // One cycle later the reference loop's cycle start ends scene 0's repeat.
  playback.position += 44'100;
  advance_frames(44'100);
  deliver(feed());
  ASSERT_EQ(scene_manager().scenes[0].state.cued_at(), clock->now());
  ASSERT_EQ(scene_manager().scenes[1].state.cued_at(), clock->now());

  tick();  // scene 0 stops: slot 3 is removed and the core reports a cycle start
  ASSERT_FALSE(scene_manager().active_scene);
  const std::vector<loops::LoopTriggerCommand> stale = feed();
  ASSERT_THAT(stale, ElementsAre(loops::LoopTriggerCommand{loops::LoopTriggerCommand::CycleStart{3}}));

  if (stale_first) deliver(stale);
  tick();  // scene 1 launches and slot 3 plays again
  ASSERT_EQ(scene_manager().active_scene, 1u);
  if (!stale_first) deliver(stale);
  (void)feed();

  EXPECT_EQ(scene_manager().cycles_played, 0u);
  EXPECT_TRUE(scene_manager().scenes[1].state.is<SceneRunState::Playing>());
  tick();
  EXPECT_EQ(scene_manager().active_scene, 1u);
  EXPECT_TRUE(slot_state(3).is<LoopState::Playing>());

  // Its own first whole cycle still counts.
  playback.position += 44'100;
  deliver(feed());
  EXPECT_EQ(scene_manager().cycles_played, 1u);
}

INSTANTIATE_TEST_SUITE_P(both_orders, engine_tick_shared_slot, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "stale_cycle_start_first" : "launch_first";
                         });

}  // namespace
