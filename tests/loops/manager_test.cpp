// The loop manager's state changes, what each sends to the scheduler, its
// analytics and milestones, undo, and the saved form of the slots.
#include "loops/manager.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "logging/capture.hpp"
#include "loops/loops_fixture.hpp"
#include "loops/quantize_controller.hpp"
#include "state/persistence.hpp"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using loops::LoopState;
using loops::LoopTransition;
using loops_test::hit;
using loops_test::kRate;

using Transition = std::pair<LoopTransition, std::size_t>;

class LoopsManager : public loops_test::LoopsFixture {
 protected:
  // Returns the first event with that name, or null. The pointer leads into the caller's vector,
  // so the vector must be kept in a variable for as long as the result is used.
  const analytics::event::AnalyticsEvent* find(const std::vector<analytics::event::AnalyticsEvent>& events,
                                               std::string_view name) {
    for (const auto& event : events) {
      if (event.name() == name) return &event;
    }
    return nullptr;
  }
};

// ---- Recording ------------------------------------------------------------------

TEST_F(LoopsManager, TheFirstTakeKeepsItsRawLengthBecomesTheMasterAndPlaysAtOnce) {
  // No loop exists yet, so there is no cycle to fit the take to and 57,330 frames are kept as they
  // are.
  ASSERT_EQ(record(0, 57'330, {0}, 1'000), 0u);

  const auto* playing = state(0).get<LoopState::Playing>();
  ASSERT_NE(playing, nullptr);
  EXPECT_EQ(playing->length, 57'330u);
  EXPECT_EQ(playing->start_position, 1'000u);
  // The loop starts at the moment of the commit, not when recording began 57,330 frames earlier.
  EXPECT_EQ(playing->started_at, clock->now());
  EXPECT_FALSE(playing->was_cued);
  EXPECT_EQ(manager.master_slot(), 0u);
  EXPECT_EQ(manager.default_cycle_length(), 57'330u);
  // The master cycle is announced before the loop that defines it.
  EXPECT_THAT(sent(), ElementsAre("SetMasterCycle length=57330 rate=44100", "Register slot=0 length=57330 events=1"));

  const auto messages = analytics.take();
  std::vector<std::string> described;
  for (const auto& message : messages) described.push_back(test_support::describe(message));
  EXPECT_THAT(described, ElementsAre("Track loop_armed", "Track loop_recording_started", "Track loop_recording_stopped",
                                     "SetUserProperty user-1", "Track milestone_first_loop"));
  const auto& stopped = std::get<analytics::service::Track>(messages[2]).event.properties();
  EXPECT_EQ(stopped.at("slot"), 0);
  // 57,330 frames / 44,100 per second = 1.3 seconds.
  EXPECT_DOUBLE_EQ(stopped.at("duration_seconds").get<double>(), 1.3);
  EXPECT_EQ(stopped.at("event_count"), 1);
  EXPECT_EQ(stopped.at("is_subdivision"), false);
  EXPECT_EQ(std::get<analytics::service::SetUserProperty>(messages[3]).properties.at("first_loop_completed"), true);
  // exchange reads a flag and sets it in one step. The sent flag is put back to true so the next
  // take still finds the milestone done, while the other two are cleared so the checks further
  // down see only what that take sets.
  EXPECT_TRUE(loops::FIRST_LOOP_MILESTONE_SENT.exchange(true));
  EXPECT_TRUE(loops::FIRST_LOOP_MILESTONE_NEEDS_SAVE.exchange(false));
  EXPECT_TRUE(loops::LOOP_COMPLETED_FOR_ONBOARDING.exchange(false));

  // Later loops only mark a completed loop.
  record(1, 20'000);
  // The list has no milestone_first_loop: the milestone is reported for the first loop only.
  EXPECT_EQ(analytics.track_names(), (std::vector<std::string>{"loop_armed", "loop_recording_started", "loop_recording_stopped"}));
  EXPECT_FALSE(loops::FIRST_LOOP_MILESTONE_NEEDS_SAVE.exchange(false));
  EXPECT_TRUE(loops::LOOP_COMPLETED_FOR_ONBOARDING.exchange(false));
}

TEST_F(LoopsManager, ASubdivisionTakeStartsInPhaseWithTheMaster) {
  record(0, 88'200, {}, 500);
  // Puts the next take in the middle of the master's cycle, where a loop started at its own commit
  // would be out of step.
  advance_frames(30'000);
  (void)sent();
  (void)analytics.take();

  ASSERT_EQ(record(1, 20'000, {0}, 70'000), 1u);
  const auto* master = state(0).get<LoopState::Playing>();
  const auto* playing = state(1).get<LoopState::Playing>();
  ASSERT_NE(playing, nullptr);
  // The take of 20,000 frames is fitted to a quarter of the master: 88,200 / 4 = 22,050.
  EXPECT_EQ(playing->length, 22'050u);
  // The new loop takes over the master's start time and its position 500, not the 70,000 passed at
  // the commit. Since 22,050 divides 88,200 exactly, counting from the same start keeps both loops
  // in phase.
  EXPECT_EQ(playing->started_at, master->started_at);
  EXPECT_EQ(playing->start_position, 500u);
  EXPECT_THAT(sent(), ElementsAre("Register slot=1 length=22050 events=1 phase_from=0"));
  const auto tracks = analytics.take_tracks();
  ASSERT_NE(find(tracks, "loop_recording_stopped"), nullptr);
  EXPECT_EQ(find(tracks, "loop_recording_stopped")->properties().at("is_subdivision"), true);
  EXPECT_EQ(manager.master_slot(), 0u);  // the master stays
}

TEST_F(LoopsManager, ASubdivisionWithoutAnyPlayingLoopStartsNow) {
  record(0, 88'200);
  manager.toggle_play(0, 0);  // stopped: the master cycle is the default, no reference plays
  (void)sent();
  // Separates the commit time from the time the first loop started, so the start checked below
  // cannot be mistaken for an inherited one.
  advance_frames(1'000);
  record(3, 20'000, {}, 9'000);
  const auto* playing = state(3).get<LoopState::Playing>();
  ASSERT_NE(playing, nullptr);
  // The length still follows the default cycle of 88,200 left by the stopped loop; only the phase
  // needs a loop that is playing.
  EXPECT_EQ(playing->length, 22'050u);
  // The position 9,000 given to the commit is not stored for a subdivision that has no playing
  // loop to follow, and the update carries no phase_from.
  EXPECT_FALSE(playing->start_position);
  EXPECT_EQ(playing->started_at, clock->now());
  EXPECT_THAT(sent(), ElementsAre("Register slot=3 length=22050 events=0"));
}

TEST_F(LoopsManager, HitsOfATakeRunningPastItsCommittedLengthWrapIntoTheCycle) {
  // Placed directly, so there is no master; the playing loop alone supplies the cycle that the
  // take is fitted to.
  play(2, 88'200);
  advance_frames(10'000);
  ASSERT_EQ(record(0, 100'000, {1'000, 95'000}), 0u);
  const auto* playing = state(0).get<LoopState::Playing>();
  ASSERT_NE(playing, nullptr);
  EXPECT_EQ(playing->length, 88'200u);
  ASSERT_EQ(playing->events->size(), 2u);
  EXPECT_EQ((*playing->events)[0].timestamp_samples, 1'000u);
  // 95,000 lies beyond the committed 88,200 frames, so it wraps to 95,000 - 88,200 = 6,800. The
  // hit at 1,000 is inside the cycle and stays.
  EXPECT_EQ((*playing->events)[1].timestamp_samples, 6'800u);
}

TEST_F(LoopsManager, ArmRefusesPlayingAndRecordingSlots) {
  play(3, 88'200);
  EXPECT_EQ(manager.arm(3).error().message(), "Cannot arm slot 3 while playing");
  ASSERT_TRUE(manager.arm(0));
  manager.start_armed_recording(0);
  // One recording blocks arming in the other slots, even an empty one like slot 5.
  EXPECT_EQ(manager.arm(5).error().message(), "Cannot arm while another slot is recording");
  // The record key turns the refusal into NoChange.
  EXPECT_EQ(manager.handle_record_key(5, 0), Transition(LoopTransition::NoChange, 5));
  EXPECT_TRUE(state(5).is<LoopState::Empty>());
}

TEST_F(LoopsManager, ArmingAStoppedOrCuedLoopArmsItsOverdub) {
  const loops::SharedEvents events = stop(1, 44'100, {hit(0, 0)});
  // The cued loop shares the same events but has its own length, which the armed state must carry
  // over.
  state(2) = LoopState::Cued{22'050, events, clock->now()};
  ASSERT_TRUE(manager.arm(1));
  ASSERT_TRUE(manager.arm(2));
  ASSERT_TRUE(manager.arm(2));  // armed stays armed
  EXPECT_EQ(state(1).get<LoopState::ArmedOverdub>()->events, events);
  EXPECT_EQ(state(2).get<LoopState::ArmedOverdub>()->length, 22'050u);
  const auto tracks = analytics.take_tracks();
  // Three successful calls but two events: arming a slot that is already armed succeeds without
  // being reported again.
  ASSERT_EQ(tracks.size(), 2u);
  EXPECT_EQ(tracks[0].properties().at("is_overdub"), true);
  manager.cancel_arm(1);
  // Disarming gives the stopped loop back with the very same events, so an abandoned overdub costs
  // nothing. Neither arming nor disarming concerns the scheduler.
  EXPECT_EQ(state(1).get<LoopState::Stopped>()->events, events);
  EXPECT_THAT(sent(), IsEmpty());
}

TEST_F(LoopsManager, TheRecordKey) {
  // Slots run from 0 to 9, so 10 names none. The key answers NoChange with the number it was
  // given.
  EXPECT_EQ(manager.handle_record_key(10, 0), Transition(LoopTransition::NoChange, 10));
  EXPECT_EQ(manager.handle_record_key(4, 0), Transition(LoopTransition::Armed, 4));
  EXPECT_EQ(manager.handle_record_key(4, 0), Transition(LoopTransition::Disarmed, 4));
  EXPECT_TRUE(state(4).is<LoopState::Empty>());

  // On a playing loop it starts an overdub that keeps the loop's start, and
  // starts the cued loops.
  const loops::SharedEvents events = play(3, 88'200, {hit(1, 0)}, 400);
  // Taken before the clock advances by 5,000 frames, so the equality below shows that the overdub
  // keeps the loop's first start rather than the time of the key press.
  const loops::Instant started = clock->now();
  stop(6, 1'000);
  manager.toggle_cue(6);
  advance_frames(5'000);
  (void)sent();
  EXPECT_EQ(manager.handle_record_key(3, 7'000), Transition(LoopTransition::OverdubStarted, 3));
  const auto* overdub = state(3).get<LoopState::OverdubRecording>();
  ASSERT_NE(overdub, nullptr);
  // The loop's own position 400 is kept and the 7,000 of the key press is not used for it; moving
  // it would shift the loop against what is already sounding.
  EXPECT_EQ(overdub->start_position, 400u);
  EXPECT_EQ(overdub->started_at, started);
  EXPECT_EQ(overdub->base_events, events);
  EXPECT_TRUE(overdub->take.empty());
  // Only the cued loop is registered. Slot 3 is already with the scheduler and goes on playing
  // there under the overdub.
  EXPECT_THAT(sent(), ElementsAre("Register slot=6 length=1000 events=0"));
  // The press leaves a snapshot of slot 3 on top of the stack, so the overdub can be undone.
  EXPECT_EQ(manager.undo_stack().back().slot, 3u);
}

TEST_F(LoopsManager, CommittingAnOverdubOfAPlayingLoopReplacesItsEvents) {
  play(0, 88'200, {hit(0, 0)}, 100);
  manager.handle_record_key(0, 0);
  auto* overdub = state(0).get<LoopState::OverdubRecording>();
  overdub->take.push_back(hit(4, 44'100));
  (void)sent();
  // The position passed here has no effect, because the loop was playing throughout and keeps its
  // position of 100.
  ASSERT_EQ(manager.stop_recording(9'999), 0u);
  const auto* playing = state(0).get<LoopState::Playing>();
  ASSERT_NE(playing, nullptr);
  EXPECT_EQ(playing->start_position, 100u);  // in phase with its first start
  EXPECT_EQ(playing->events->size(), 2u);
  // The loop was placed directly and never became the master, so this commit makes it one and
  // announces its cycle. ReplaceEvents is enough for the rest, as the slot is already registered.
  EXPECT_THAT(sent(), ElementsAre("SetMasterCycle length=88200 rate=44100", "ReplaceEvents slot=0 events=2"));
}

TEST_F(LoopsManager, AnOverdubBegunWithoutPlaybackIsRegisteredWhenItEnds) {
  // The browser's Space reaches start_armed_recording: the loop is not
  // scheduled during the take, so ending the take must register it.
  stop(2, 44'100, {hit(0, 0)});
  ASSERT_TRUE(manager.arm(2));
  manager.start_armed_recording(2);
  // An overdub without a start position is one whose loop is not playing; the commit below relies
  // on that difference to register the loop instead of replacing its events.
  ASSERT_FALSE(state(2).get<LoopState::OverdubRecording>()->start_position);
  EXPECT_THAT(sent(), IsEmpty());
  state(2).get<LoopState::OverdubRecording>()->take.push_back(hit(1, 100));
  advance_frames(3'000);
  ASSERT_EQ(manager.stop_recording(12'000), 2u);
  const auto* playing = state(2).get<LoopState::Playing>();
  ASSERT_NE(playing, nullptr);
  EXPECT_EQ(playing->start_position, 12'000u);
  EXPECT_EQ(playing->started_at, clock->now());
  EXPECT_THAT(sent(), ElementsAre("SetMasterCycle length=44100 rate=44100", "Register slot=2 length=44100 events=2"));

  // Aborting such an overdub also leaves a loop that is heard.
  manager.toggle_play(2, 0);
  ASSERT_TRUE(manager.arm(2));
  manager.start_armed_recording(2);
  (void)sent();
  // The take is empty, so Esc ends the overdub at once. The loop was not scheduled, so it is
  // registered here, and no SetMasterCycle follows because the master is already set.
  EXPECT_EQ(manager.handle_esc(), Transition(LoopTransition::PlaybackResumed, 2));
  EXPECT_TRUE(state(2).is<LoopState::Playing>());
  EXPECT_THAT(sent(), ElementsAre("Register slot=2 length=44100 events=2"));
}

TEST_F(LoopsManager, StartOverdubPlaybackRegistersTheLoopAndTheCuedOnesInOneBatch) {
  // Slot 4 is still empty; without an armed overdub the call returns false and changes nothing the
  // later checks would see.
  EXPECT_FALSE(manager.start_overdub_playback(4, 0));
  stop(4, 44'100, {hit(0, 0)});
  stop(1, 22'050);
  manager.toggle_cue(1);
  ASSERT_TRUE(manager.arm(4));
  ASSERT_TRUE(manager.start_overdub_playback(4, 3'000));
  EXPECT_EQ(state(4).get<LoopState::OverdubRecording>()->start_position, 3'000u);
  EXPECT_EQ(state(1).get<LoopState::Playing>()->start_position, 3'000u);
  EXPECT_TRUE(state(1).get<LoopState::Playing>()->was_cued);
  // Both loops start at position 3,000 and come out in slot order, the cued slot 1 ahead of the
  // overdubbed slot 4.
  EXPECT_THAT(sent(), ElementsAre("Register slot=1 length=22050 events=0", "Register slot=4 length=44100 events=1"));
}

TEST_F(LoopsManager, EscapeCascade) {
  // A fresh take with hits is thrown away and the slot armed again; a
  // second Esc disarms it.
  ASSERT_TRUE(manager.arm(2));
  manager.start_armed_recording(2);
  state(2).get<LoopState::Recording>()->take.push_back(hit(0, 10));
  EXPECT_EQ(manager.handle_esc(), Transition(LoopTransition::TakeDiscarded, 2));
  EXPECT_TRUE(state(2).is<LoopState::Armed>());
  EXPECT_EQ(manager.handle_esc(), Transition(LoopTransition::Disarmed, 2));
  EXPECT_TRUE(state(2).is<LoopState::Empty>());

  // An empty take is cancelled.
  ASSERT_TRUE(manager.arm(2));
  manager.start_armed_recording(2);
  EXPECT_EQ(manager.handle_esc(), Transition(LoopTransition::RecordingCancelled, 2));
  EXPECT_TRUE(state(2).is<LoopState::Empty>());

  // An overdub take with hits is emptied and the overdub goes on.
  play(0, 88'200, {hit(0, 0)});
  play(5, 44'100);
  play(7, 22'050);
  manager.handle_record_key(0, 0);
  state(0).get<LoopState::OverdubRecording>()->take.push_back(hit(3, 10));
  (void)sent();
  EXPECT_EQ(manager.handle_esc(), Transition(LoopTransition::TakeCleared, 0));
  EXPECT_TRUE(state(0).get<LoopState::OverdubRecording>()->take.empty());
  // The one event left is the loop's own; sending it takes the discarded hits out of the
  // scheduler's copy while the loop keeps playing.
  EXPECT_THAT(sent(), ElementsAre("ReplaceEvents slot=0 events=1"));
  EXPECT_EQ(manager.handle_esc(), Transition(LoopTransition::PlaybackResumed, 0));
  // Ending the overdub sends the committed events again, although the previous Esc has already
  // left the scheduler with the same ones.
  EXPECT_THAT(sent(), ElementsAre("ReplaceEvents slot=0 events=1"));

  // Then every playing loop goes back to cued; the result names the lowest.
  EXPECT_EQ(manager.handle_esc(), Transition(LoopTransition::Stopped, 0));
  // This loop was never cued before it played. Esc cues it all the same, whereas toggle_play would
  // leave it stopped.
  EXPECT_TRUE(state(5).is<LoopState::Cued>());
  EXPECT_THAT(sent(), ElementsAre("Remove slot=0", "Remove slot=5", "Remove slot=7"));
  // With nothing recording, armed or playing there is nothing to stop, and the result names slot
  // 9.
  EXPECT_EQ(manager.handle_esc(), Transition(LoopTransition::NoChange, 9));
}

TEST_F(LoopsManager, TheEffectiveTakeOfAnOverdubIsQuantized) {
  play(0, 88'200);
  manager.handle_record_key(0, 0);
  state(0).get<LoopState::OverdubRecording>()->take.push_back(hit(1, 12'000));
  EXPECT_EQ(manager.get_effective_uncommitted_events(0)->front().timestamp_samples, 12'000u);
  manager.slots()[0].loop_quantize_params = loops::QuantizeParams{loops::NoteValue::Note1_16, 50, 0};
  // The cycle of 88,200 holds 16 steps of 5,512.5 frames. 12,000 / 5,512.5 is about 2.18, so the
  // hit goes to step 2, at 11,025. Setting the parameters is enough; the take need not be entered
  // again.
  EXPECT_EQ(manager.get_effective_uncommitted_events(0)->front().timestamp_samples, 11'025u);
  // A slot that is not overdubbing gives an empty optional rather than an empty list.
  EXPECT_FALSE(manager.get_effective_uncommitted_events(1));
}

// ---- Playback -------------------------------------------------------------------

TEST_F(LoopsManager, ToggleWaitsForTheShortestPlayingLoopsNextCycle) {
  play(0, 176'400);
  play(1, 88'200);
  stop(4, 30'000, {hit(0, 0)});
  advance_frames(30'000);
  manager.toggle_play(4, 0);
  const auto* cued = state(4).get<LoopState::Cued>();
  ASSERT_NE(cued, nullptr);
  ASSERT_TRUE(cued->start_at);
  // The shortest playing loop is 30,000 frames into its 88,200, so its next cycle begins in
  // 58,200. Following the longer loop would mean waiting 146,400.
  EXPECT_EQ(*cued->start_at, clock->now() + loops::duration_of_frames(58'200, kRate));
  // Waiting is the manager's business alone: the scheduler hears nothing while the loop is only
  // cued.
  EXPECT_THAT(sent(), IsEmpty());

  // Stopping is immediate.
  manager.toggle_play(1, 0);
  EXPECT_TRUE(state(1).is<LoopState::Stopped>());
  EXPECT_THAT(sent(), ElementsAre("Remove slot=1"));
}

TEST_F(LoopsManager, ToggleStartsAtOnceWhenNothingPlays) {
  stop(4, 30'000, {hit(0, 0)});
  // Cued by hand with no start time, which is what makes was_cued true once the loop plays.
  manager.toggle_cue(4);
  manager.toggle_play(4, 2'500);
  const auto* playing = state(4).get<LoopState::Playing>();
  ASSERT_NE(playing, nullptr);
  EXPECT_EQ(playing->start_position, 2'500u);
  EXPECT_TRUE(playing->was_cued);
  EXPECT_THAT(sent(), ElementsAre("Register slot=4 length=30000 events=1"));
  manager.toggle_play(4, 0);
  EXPECT_TRUE(state(4).is<LoopState::Cued>());  // it was cued: back to cued
  manager.toggle_play(10, 0);                    // ignored
  // The only message is the Remove from stopping slot 4; the slot number out of range sent
  // nothing.
  EXPECT_THAT(sent(), ElementsAre("Remove slot=4"));
}

TEST_F(LoopsManager, PlayAllCuedStopAllToCuedAndScenes) {
  stop(0, 100);
  stop(2, 200);
  stop(5, 500);
  manager.toggle_cue(0);
  manager.toggle_cue(5);
  // Returns how many loops it started. Slot 2 is stopped but not cued, so it is left out.
  EXPECT_EQ(manager.play_all_cued(77), 2u);
  EXPECT_THAT(sent(), ElementsAre("Register slot=0 length=100 events=0", "Register slot=5 length=500 events=0"));
  EXPECT_EQ(state(5).get<LoopState::Playing>()->start_position, 77u);

  // Masked slots 2 and 5: 2 starts, 5 keeps playing, 0 stops back to cued.
  std::array<bool, loops::kSlotCount> mask{};
  mask[2] = mask[5] = true;
  // One loop started and one stopped. Slot 5 is in the mask and already playing, so it counts for
  // neither and sends nothing.
  EXPECT_EQ(manager.apply_scene(mask, 88), (std::pair<std::size_t, std::size_t>{1, 1}));
  EXPECT_TRUE(state(0).is<LoopState::Cued>());
  EXPECT_FALSE(state(2).get<LoopState::Playing>()->was_cued);
  // The loop that leaves is removed before the new one is registered.
  EXPECT_THAT(sent(), ElementsAre("Remove slot=0", "Register slot=2 length=200 events=0"));

  EXPECT_EQ(manager.stop_all_to_cued(), 2u);
  // Slot 2 was started by the scene without having been cued, yet it goes to cued here; was_cued
  // is not consulted.
  EXPECT_TRUE(state(2).is<LoopState::Cued>());
  EXPECT_TRUE(manager.is_any_cued());
  EXPECT_FALSE(manager.is_any_playing());
  EXPECT_THAT(sent(), ElementsAre("Remove slot=2", "Remove slot=5"));
}

TEST_F(LoopsManager, TheLongestLoopsCycleEnd) {
  EXPECT_FALSE(manager.longest_loop_cycle_end(clock->now()));
  play(0, 88'200);
  play(3, 176'400);
  play(4, 176'400);  // equal lengths: the highest slot, which started 4,410 frames later
  state(4).get<LoopState::Playing>()->started_at = clock->now() + loops::duration_of_frames(4'410, kRate);
  advance_frames(44'100);
  // Slot 4 is 44,100 - 4,410 = 39,690 frames into its cycle and has 136,710 left. Slot 3, equally
  // long but started earlier, would give 132,300, so the two answers tell which slot was used.
  EXPECT_EQ(manager.longest_loop_cycle_end(clock->now()),
            clock->now() + loops::duration_of_frames(176'400 - 39'690, kRate));
  advance_frames(176'400 - 39'690);
  // Exactly on a boundary the result is the present moment, not the end of the cycle that is just
  // beginning.
  EXPECT_EQ(manager.longest_loop_cycle_end(clock->now()), clock->now());  // on a boundary
}

// ---- Editing and undo -----------------------------------------------------------

TEST_F(LoopsManager, ExtendAndDuplicateDoubleTheLoop) {
  play(0, 1'000, {hit(0, 10), {1, 900, 127, 2, 905}});
  // play chose no master, so this take becomes it. 500 divides the playing loop's 1,000 frames
  // exactly, so the length stays 500.
  record(1, 500);  // the master
  (void)sent();

  // extend doubles the length and leaves the events alone, so the second half is silent; duplicate
  // below fills it with a copy.
  EXPECT_TRUE(manager.extend(0));
  EXPECT_EQ(state(0).get<LoopState::Playing>()->length, 2'000u);
  EXPECT_THAT(sent(), ElementsAre("ReplaceEventsAndLength slot=0 length=2000 events=2"));

  EXPECT_TRUE(manager.duplicate(0));
  const auto* playing = state(0).get<LoopState::Playing>();
  EXPECT_EQ(playing->length, 4'000u);
  ASSERT_EQ(playing->events->size(), 4u);
  // The copies are moved by the length before doubling, 2,000 frames: 10 becomes 2,010. In the
  // second event both times move, 900 to 2,900 and 905 to 2,905, while its other values stay.
  EXPECT_EQ((*playing->events)[2], hit(0, 2'010));
  EXPECT_EQ((*playing->events)[3], (loops::LoopEvent{1, 2'900, 127, 2, 2'905}));
  EXPECT_THAT(sent(), ElementsAre("ReplaceEventsAndLength slot=0 length=4000 events=4"));

  // The master's extension moves the default cycle; stopped loops send nothing.
  manager.toggle_play(1, 0);
  (void)sent();
  EXPECT_TRUE(manager.extend(1));
  // Extending the master from 500 to 1,000 frames takes the default cycle with it, even while the
  // loop is stopped.
  EXPECT_EQ(manager.default_cycle_length(), 1'000u);
  EXPECT_THAT(sent(), IsEmpty());

  // Lengths saturate; a cued start time stays.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // kMax / 2 + 1 is 2^63, and doubling it passes the 64-bit maximum by exactly one. Wrapping would
  // give length 0; the length and the copied event's time stop at kMax instead.
  state(2) = LoopState::Cued{kMax / 2 + 1, loops::share_events({hit(0, kMax - 1)}), clock->now()};
  EXPECT_TRUE(manager.duplicate(2));
  EXPECT_EQ(state(2).get<LoopState::Cued>()->length, kMax);
  EXPECT_EQ(state(2).get<LoopState::Cued>()->events->back().timestamp_samples, kMax);
  EXPECT_EQ(state(2).get<LoopState::Cued>()->start_at, clock->now());
}

TEST_F(LoopsManager, EditsOfSlotsWithoutALoopChangeNothing) {
  stop(0, 100);
  // Puts one known snapshot of slot 0 on the stack, so the checks at the end can tell whether a
  // refused edit pushed another.
  manager.save_state_for_undo(0);
  // The two edits have the same signature, so one loop covers both through member pointers.
  for (const auto& edit : {&loops::LoopManager::extend, &loops::LoopManager::duplicate}) {
    EXPECT_FALSE((manager.*edit)(3));   // empty
    EXPECT_FALSE((manager.*edit)(10));  // no such slot
  }
  ASSERT_TRUE(manager.arm(4));
  EXPECT_FALSE(manager.extend(4));  // armed
  // A refused edit must not leave a snapshot, or the next undo would seem to do nothing. Arming a
  // slot takes none either.
  ASSERT_EQ(manager.undo_stack().size(), 1u);
  EXPECT_EQ(manager.undo_stack().back().slot, 0u);
}

TEST_F(LoopsManager, UndoKeepsTheLastTwentySnapshots) {
  record(0, 88'200, {0});  // the snapshot of the armed slot comes first
  // With the armed snapshot this makes 26, and the oldest six are dropped: the armed one and those
  // of the first five extensions.
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(manager.extend(0));
  (void)sent();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(manager.undo()) << i;
  EXPECT_FALSE(manager.undo());
  const auto* stopped = state(0).get<LoopState::Stopped>();
  ASSERT_NE(stopped, nullptr);
  // The oldest snapshot left was taken before the sixth extension, when the length had doubled
  // five times: 88,200 * 32 = 2,822,400. Undo brings the loop back stopped, not playing.
  EXPECT_EQ(stopped->length, 88'200u << 5);
  EXPECT_EQ(manager.default_cycle_length(), 88'200u << 5);
  EXPECT_EQ(sent().front(), "Remove slot=0");  // the first undo stopped the playing loop
}

TEST_F(LoopsManager, UndoOfAnArmedSnapshotEmptiesTheSlotAndMayMoveTheMaster) {
  record(3, 1'000, {0});  // master 3
  // Set after the recording took its snapshot, so undoing that far back must remove it again.
  manager.slots()[3].loop_quantize_params = loops::QuantizeParams{};
  stop(1, 500, {hit(0, 0)});
  // Gives slot 1 two snapshots in a row, this one and the one clear takes, which is why it needs
  // two undos below before slot 3's turn comes.
  manager.save_state_for_undo(1);
  manager.clear(1);
  (void)sent();
  ASSERT_TRUE(manager.undo());  // clear's snapshot: slot 1 back, and it becomes the master (1 <= 3)
  EXPECT_EQ(state(1).get<LoopState::Stopped>()->length, 500u);
  EXPECT_EQ(manager.master_slot(), 1u);
  EXPECT_EQ(manager.default_cycle_length(), 500u);
  ASSERT_TRUE(manager.undo());  // the snapshot taken before
  ASSERT_TRUE(manager.undo());  // the armed snapshot of slot 3: empty, settings as then
  EXPECT_TRUE(state(3).is<LoopState::Empty>());
  EXPECT_FALSE(manager.slots()[3].loop_quantize_params);
  // Slot 3 was the only loop playing, so only its undo sends anything. Moving the master to slot 1
  // sends no SetMasterCycle.
  EXPECT_THAT(sent(), ElementsAre("Remove slot=3"));
}

TEST_F(LoopsManager, ClearEmptiesTheSlotAndPassesTheMasterOn) {
  record(2, 1'000, {0});
  stop(5, 300, {hit(0, 0)});
  stop(7, 700, {hit(0, 0)});
  // Refers to the slot itself, so the checks after clear see the values that clear left behind.
  auto& slot = manager.slots()[2];
  slot.muted = true;
  slot.track_muted[4] = true;
  slot.track_quantize_params[1] = loops::QuantizeParams{};
  slot.time_signature = loops::TimeSignature{3, 4};
  (void)sent();
  (void)analytics.take();

  manager.clear(2);
  EXPECT_TRUE(state(2).is<LoopState::Empty>());
  EXPECT_FALSE(slot.muted);
  EXPECT_FALSE(slot.track_muted[4]);
  EXPECT_FALSE(slot.track_quantize_params[1]);
  // The mutes and quantize settings belong to the loop and are reset with it, but the time
  // signature survives.
  EXPECT_EQ(slot.time_signature, (loops::TimeSignature{3, 4}));
  // Of the two loops left, the lower slot becomes the master and brings its length of 300 as the
  // default cycle. The scheduler gets only the Remove.
  EXPECT_EQ(manager.master_slot(), 5u);
  EXPECT_EQ(manager.default_cycle_length(), 300u);
  EXPECT_THAT(sent(), ElementsAre("Remove slot=2"));
  EXPECT_THAT(analytics.track_names(), ElementsAre("loop_cleared"));

  manager.clear(5);
  manager.clear(7);
  // Without loops there is no master and the default cycle falls back to 0, so the next take can
  // again set its own length.
  EXPECT_FALSE(manager.master_slot());
  EXPECT_EQ(manager.default_cycle_length(), 0u);
}

TEST_F(LoopsManager, ClearingAnOverdubbingLoopRemovesItFromTheScheduler) {
  play(4, 1'000, {hit(0, 0)});
  manager.handle_record_key(4, 0);
  (void)sent();
  manager.clear(4);
  EXPECT_TRUE(state(4).is<LoopState::Empty>());
  // The overdub began on a playing loop, which stays registered during the take. Without this
  // Remove the scheduler would go on playing a slot that is now empty.
  EXPECT_THAT(sent(), ElementsAre("Remove slot=4"));
}

TEST_F(LoopsManager, Solo) {
  play(1, 100);
  play(2, 100);
  EXPECT_FALSE(manager.is_loop_soloed(1));
  manager.solo_loop(1);
  EXPECT_TRUE(manager.is_loop_soloed(1));
  EXPECT_TRUE(manager.slots()[2].muted);
  EXPECT_FALSE(manager.slots()[1].muted);
  // Slot 3 is empty, and slot 10 does not exist; neither counts as soloed.
  EXPECT_FALSE(manager.is_loop_soloed(3));
  EXPECT_FALSE(manager.is_loop_soloed(10));
}

TEST_F(LoopsManager, QuantizeChangesReachAPlayingLoop) {
  play(0, 88'200, {hit(0, 12'000)});
  loops::notify_quantize_change(manager, 0);  // still unquantized: the same times
  manager.slots()[0].loop_quantize_params = loops::QuantizeParams{loops::NoteValue::Note1_16, 50, 0};
  loops::notify_quantize_change(manager, 0);
  // Reads the updates themselves rather than their texts, because describe gives only the number
  // of events and this test needs their times.
  const auto updates = take_updates();
  // The first notification is sent even though no time changed, so the quantized events are in the
  // second update. There 12,000 has moved to 11,025, the second of 16 steps of 5,512.5 frames.
  ASSERT_EQ(updates.size(), 2u);
  const auto& replaced = std::get<loops::SchedulerUpdate::ReplaceEvents>(updates[1].value);
  EXPECT_EQ(replaced.events->front().timestamp_samples, 11'025u);

  // Length 0 together with events is the case that would divide by zero if a grid were derived
  // from it.
  stop(1, 0, {hit(0, 12'000)});  // no cycle: nothing to quantize against
  loops::notify_quantize_change(manager, 1);
  loops::notify_quantize_change(manager, 5);  // empty
  ASSERT_TRUE(manager.arm(6));
  loops::notify_quantize_change(manager, 6);
  EXPECT_THAT(sent(), IsEmpty());
}

// ---- Lifetime -------------------------------------------------------------------

TEST_F(LoopsManager, DestroyingTheManagerShutsTheSchedulerDownOnce) {
  auto [sender, receiver] = core::channel<loops::SchedulerUpdate>();
  {
    // A manager given no sample rate uses its fallback.
    loops::LoopManager first(clock, std::nullopt);
    EXPECT_EQ(first.sample_rate(), loops::LoopManager::kFallbackSampleRate);
    first.bridge().connect(sender);
    // Both managers are destroyed at the end of this block, but the moved-from one no longer has a
    // connected bridge. A single Shutdown must come from the one that took it over.
    loops::LoopManager second(std::move(first));
    EXPECT_FALSE(first.bridge().is_connected());
    EXPECT_TRUE(second.bridge().is_connected());
  }
  std::vector<std::string> received;
  while (auto update = receiver.try_recv()) received.push_back(loops_test::describe(*update));
  EXPECT_THAT(received, ElementsAre("Shutdown"));
}

TEST_F(LoopsManager, WithoutASenderMessagesAreDropped) {
  loops::LoopManager unconnected(clock, 0u);
  // A rate of 0 is not used as given; the manager runs at 44,100 instead.
  EXPECT_EQ(unconnected.sample_rate(), kRate);
  unconnected.slots()[0].state = LoopState::Stopped{loops::share_events({}), 10};
  unconnected.toggle_play(0, 0);
  // The state changes in the same way whether or not a scheduler is listening.
  EXPECT_TRUE(unconnected.slots()[0].state.is<LoopState::Playing>());
}

// ---- Saving and restoring ---------------------------------------------------------

TEST_F(LoopsManager, SavedFormOfEachState) {
  const loops::SharedEvents events = stop(0, 1'000, {hit(1, 5)});
  play(2, 3'000, {hit(2, 7)});
  manager.handle_record_key(2, 0);  // overdubbing: saved as its committed loop
  state(2).get<LoopState::OverdubRecording>()->take.push_back(hit(9, 9));
  // Shares slot 0's events and has a start time, which the saved form does not keep.
  state(1) = LoopState::Cued{2'000, events, clock->now()};
  state(3) = LoopState::ArmedOverdub{events, 4'000};
  state(4) = LoopState::Recording{{hit(0, 0)}, clock->now()};  // a take in progress is not saved
  manager.slots()[0].track_muted[3] = true;
  manager.slots()[0].muted = true;
  manager.slots()[1].track_quantize_params[9] = loops::QuantizeParams{loops::NoteValue::Off, 0, 1};
  manager.slots()[4].muted = true;

  const std::vector<state::SavedLoop> saved = manager.to_saved();
  // One record for each slot, with or without a loop, so the index in the list is the slot number.
  ASSERT_EQ(saved.size(), 10u);
  EXPECT_EQ(saved[0].state, state::SavedLoopState::Stopped);
  EXPECT_TRUE(saved[0].muted);
  EXPECT_EQ(saved[0].track_muted.size(), 10u);
  EXPECT_TRUE(saved[0].track_muted[3]);
  EXPECT_EQ(saved[0].track_quantize_params.size(), 10u);
  EXPECT_EQ(saved[1].state, state::SavedLoopState::Cued);
  // A list of track mutes is written only when one is set: slot 0 saves all ten, slot 1 none.
  EXPECT_TRUE(saved[1].track_muted.empty());
  EXPECT_EQ(saved[1].track_quantize_params[9], (loops::QuantizeParams{loops::NoteValue::Off, 0, 1}));
  EXPECT_EQ(saved[2].state, state::SavedLoopState::Stopped);
  // Only the committed event is saved; the hit in the running overdub take is left out.
  EXPECT_EQ(saved[2].events, (std::vector<loops::LoopEvent>{hit(2, 7)}));
  EXPECT_EQ(saved[2].duration_samples, 3'000u);
  EXPECT_EQ(saved[3].state, state::SavedLoopState::Stopped);
  EXPECT_EQ(saved[3].duration_samples, 4'000u);
  // The mute set on slot 4 is not saved either: a slot whose first take is still running is
  // written as an untouched record.
  EXPECT_EQ(saved[4], state::SavedLoop{});
  EXPECT_EQ(saved[9], state::SavedLoop{});

  // Back again: the overdubbed slot is a stopped loop with its committed events.
  loops::LoopManager restored(clock, kRate);
  restored.restore_from_saved(saved, 2);
  EXPECT_EQ(restored.slots()[2].state.get<LoopState::Stopped>()->events->size(), 1u);
  // Restored loops wait without a start time, since an instant on the old clock would mean nothing
  // in a new session.
  EXPECT_EQ(restored.slots()[1].state.get<LoopState::Cued>()->start_at, std::nullopt);
  // Saving what was restored gives the same list, so repeated saving and loading does not drift.
  EXPECT_EQ(restored.to_saved(), saved);
  EXPECT_EQ(restored.master_slot(), 2u);
  EXPECT_EQ(restored.default_cycle_length(), 3'000u);
}

TEST_F(LoopsManager, RestoreNeverPlaysAndChecksWhatTheFileSays) {
  play(6, 500);  // playing before a project load: the scheduler must drop it
  (void)sent();
  logging::CaptureSink logs;
  std::vector<state::SavedLoop> saved(11);
  // The pad 12 event is to be dropped. The third event is valid although it also holds a 12,
  // because that is not in its pad field; only the pad is held to 0 to 9.
  saved[0].events = {hit(2, 0), hit(12, 5), {5, 22'050, 127, 12, std::nullopt}};
  saved[0].duration_samples = 88'200;
  // Saved as playing, but restored as cued: loading a project must not start sound by itself.
  saved[0].state = state::SavedLoopState::Playing;
  // Twelve entries for ten tracks; the first ten are applied and the rest ignored, here and in the
  // quantize list below.
  saved[0].track_muted = std::vector<bool>(12, true);
  saved[0].track_quantize_params = std::vector<std::optional<loops::QuantizeParams>>(12, loops::QuantizeParams{});
  saved[1].events = {hit(0, 0)};
  saved[1].state = state::SavedLoopState::Empty;  // no loop, but its settings apply
  saved[1].muted = true;
  saved[2].state = state::SavedLoopState::Stopped;  // no events: a fresh slot, settings included
  saved[2].muted = true;
  saved[3].events = {hit(12, 0)};  // nothing left once the bad event is dropped
  saved[3].duration_samples = 100;
  saved[3].state = state::SavedLoopState::Stopped;
  saved[4].events = {hit(1, 9), hit(0, 3)};  // out of order in the file
  saved[4].duration_samples = 0;              // a loop without a cycle is kept
  saved[4].state = state::SavedLoopState::Stopped;
  saved[10].events = {hit(0, 0)};  // an eleventh record is ignored
  saved[10].duration_samples = 1;
  saved[10].state = state::SavedLoopState::Stopped;

  manager.restore_from_saved(saved, 12);
  // Loading replaces every slot, so a loop still playing has to be removed from the scheduler as
  // well, and nothing is registered in its place.
  EXPECT_THAT(sent(), ElementsAre("Remove slot=6"));
  EXPECT_TRUE(state(6).is<LoopState::Empty>());
  const auto* cued = state(0).get<LoopState::Cued>();
  ASSERT_NE(cued, nullptr);
  EXPECT_EQ(*cued->events, (std::vector<loops::LoopEvent>{hit(2, 0), {5, 22'050, 127, 12, std::nullopt}}));
  EXPECT_TRUE(manager.slots()[0].track_muted[9]);
  EXPECT_TRUE(manager.slots()[0].track_quantize_params[9]);
  EXPECT_TRUE(state(1).is<LoopState::Empty>());
  EXPECT_TRUE(manager.slots()[1].muted);
  EXPECT_FALSE(manager.slots()[2].muted);
  EXPECT_TRUE(state(3).is<LoopState::Empty>());
  // The events are sorted on loading: the file has the hit at 9 before the one at 3.
  EXPECT_EQ(state(4).get<LoopState::Stopped>()->events->front().timestamp_samples, 3u);
  // Master 12 names no slot, so the manager has none and logs a warning instead of keeping an
  // index out of range.
  EXPECT_FALSE(manager.master_slot());
  EXPECT_TRUE(logs.has_containing(logging::Level::Warn, "pad 12 is not within 0 to 9"));
  EXPECT_TRUE(logs.has(logging::Level::Warn, "The saved master loop 12 names none of the ten slots, using none"));

  // A master slot without a loop keeps the previous default cycle.
  record(7, 1'234);
  manager.restore_from_saved(saved, 5);
  EXPECT_EQ(manager.master_slot(), 5u);
  EXPECT_EQ(manager.default_cycle_length(), 1'234u);
}

TEST_F(LoopsManager, ALoopWithoutACycleDividesByNothing) {
  std::vector<state::SavedLoop> saved(1);
  // duration_samples is left unset, so the loop has events but length 0, and each call below must
  // cope with that.
  saved[0].events = {hit(0, 0), hit(1, 50)};
  saved[0].state = state::SavedLoopState::Stopped;
  saved[0].loop_quantize_params = loops::QuantizeParams{};
  manager.restore_from_saved(saved, 0);
  EXPECT_EQ(manager.master_slot(), 0u);
  EXPECT_EQ(manager.default_cycle_length(), 0u);
  manager.toggle_play(0, 0);
  ASSERT_TRUE(state(0).is<LoopState::Playing>());
  advance_frames(100);
  // A playing loop of length 0 has no next boundary, so it is passed over and the result is empty.
  EXPECT_FALSE(manager.longest_loop_cycle_end(clock->now()));
  loops::notify_quantize_change(manager, 0);
  EXPECT_TRUE(manager.extend(0));
  // Doubling 0 gives 0. The edit still succeeds and is sent like any other.
  EXPECT_EQ(state(0).get<LoopState::Playing>()->length, 0u);
  EXPECT_FALSE(manager.slots()[0].is_effectively_muted());
  EXPECT_THAT(sent(), ElementsAre("Register slot=0 length=0 events=2", "ReplaceEventsAndLength slot=0 length=0 events=2"));

  // Nor is it a reference for cueing or for a new take's length.
  stop(1, 10, {hit(0, 0)});
  manager.toggle_play(1, 0);
  // Slot 0 is playing, but with length 0 it offers no next cycle to wait for, so slot 1 starts at
  // once.
  EXPECT_TRUE(state(1).is<LoopState::Playing>());
  // Stops slot 1 again, so that its 10 frames cannot serve as the reference for the take that
  // follows.
  manager.toggle_play(1, 0);
  record(2, 500);
  // Only the loop without a cycle is playing, so the take has nothing to be fitted to and keeps
  // its 500 frames.
  EXPECT_EQ(state(2).get<LoopState::Playing>()->length, 500u);
}

}  // namespace
