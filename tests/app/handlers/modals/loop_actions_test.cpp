// The confirmed loop and scene actions: halving a loop, clearing a loop, a
// track or all events, clearing a scene; what each does to the slots, the
// undo stack, the scheduler and the scenes, and what a refusal leaves alone.
#include "app/handlers/modals/loop_actions.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/handlers/modals/confirm.hpp"
#include "app/transport_fixture.hpp"

namespace {

using app::PendingAction;
using loops::LoopState;
using loops::NoteValue;
using loops::QuantizeParams;
using loops_test::hit;
using ::testing::ElementsAre;

// Every test starts in the confirm dialog opened over the loops view of slot 0, which is the place
// an action has to return to.
class handlers_loop_actions : public transport_test::TransportFixture {
 protected:
  // The order matters: the loops route replaces the current location first, and the dialog is then
  // put on top of it, so leaving the dialog leads back to "/loops/0".
  handlers_loop_actions() {
    state().location.replace(app::Route::Loops{0, app::SlotView::Root});
    state().location.navigate(app::Route::modal(app::ModalRoute::Confirm));
  }
  // As the dialog runs it once confirmed.
  void run(PendingAction action) {
    // The path check holds for refused actions too: the dialog closes whatever the outcome. It is
    // then reopened so that a test can call run several times.
    app::handlers::modals::run_pending_action(action, state());
    EXPECT_EQ(state().location.current().path(), "/loops/0");
    state().location.navigate(app::Route::modal(app::ModalRoute::Confirm));
  }
  // Timestamps in stored order. The loop pointer is dereferenced unchecked, so ask only about a
  // slot that holds a loop.
  std::vector<std::uint64_t> times(std::size_t slot) {
    std::vector<std::uint64_t> out;
    for (const auto& e : loops::events_of(slot_state(slot).loop()->events)) out.push_back(e.timestamp_samples);
    return out;
  }
  // Fills the undo stack to its limit, the oldest entry for slot 8.
  void fill_undo_stack() {
    stopped(8, 100, {hit(0, 0)});
    manager().save_state_for_undo(8);
    // Starts at 1 because slot 8 already took one entry, so the stack ends exactly at its limit.
    // One more snapshot would push slot 8's entry out.
    for (std::size_t i = 1; i < loops::LoopManager::kMaxUndoDepth; ++i) manager().save_state_for_undo(0);
  }
};

TEST_F(handlers_loop_actions, shorten_keeps_the_first_half_in_the_same_state) {
  const loops::Instant start_at = clock->now() + std::chrono::seconds(1);
  // The hits at 499 and 500 sit on either side of the cut. Half of 1,000 is 500 and the new end is
  // exclusive, so 499 stays while 500 and 900 go.
  cued(0, 1'000, start_at, {hit(0, 100), hit(1, 499), hit(1, 500), hit(2, 900)});
  // Reset after the setup, so that the flag found set below can only come from the action.
  state().ui.unsaved_changes = false;
  run(PendingAction::ShortenLoop{0});
  const auto* cue = slot_state(0).get<LoopState::Cued>();
  ASSERT_NE(cue, nullptr);
  EXPECT_EQ(cue->length, 500u);
  EXPECT_EQ(cue->start_at, start_at);
  EXPECT_EQ(times(0), (std::vector<std::uint64_t>{100, 499}));
  EXPECT_EQ(status(), "loop 1: shortened to 0.5x");
  EXPECT_TRUE(state().ui.unsaved_changes);
  EXPECT_EQ(manager().undo_stack().size(), 1u);
  EXPECT_THAT(sent(), ElementsAre());  // the scheduler does not have a cued loop
}

TEST_F(handlers_loop_actions, shorten_a_playing_master_loop_resends_it_and_the_master_cycle_follows) {
  // A committed take makes slot 3 the master.
  slot_state(3) = LoopState::Recording{{hit(0, 0), hit(0, 30'000)}, clock->now()};
  advance_frames(44'100);
  ASSERT_EQ(manager().stop_recording(0), 3u);
  ASSERT_EQ(manager().master_slot(), 3u);
  // Read back instead of assumed, since stopping the take is what settles the length; the
  // expectations below are stated relative to it.
  const std::uint64_t length = slot_state(3).loop()->length;
  state().ui.selected_loop = 3;
  (void)take_updates();
  run(PendingAction::ShortenLoop{3});
  EXPECT_EQ(manager().default_cycle_length(), length / 2);
  ASSERT_TRUE(slot_state(3).is<LoopState::Playing>());
  // One event is left because the hit at 0 stays and the hit at 30,000 lies beyond the halved
  // length. Events and length travel in one message, unlike a track clear, which sends
  // ReplaceEvents alone.
  EXPECT_THAT(sent(), ElementsAre(fmt::format("ReplaceEventsAndLength slot=3 length={} events=1", length / 2)));
}

// Refusals are decided before the snapshot, so the oldest entry of a full
// undo stack survives them.
TEST_F(handlers_loop_actions, refused_shortens_and_track_clears_keep_the_undo_history) {
  // The setup puts the slot into the state that causes the refusal. The status is the exact text
  // expected afterwards; an empty one means the action must refuse silently, as the shortens here
  // do.
  struct Case {
    std::string name;
    PendingAction action;
    std::function<void()> setup;
    std::string status;
  };
  // Actions count slots and tracks from 0 and messages count from 1, so ClearTracks{1, 4} reports
  // "loop 2: track 5". Halving a one-frame loop would give 1 / 2 = 0 frames. Slot index 12 must
  // get an ordinary message, not an out-of-range access.
  const std::vector<Case> cases = {
      {"a one-frame loop", PendingAction::ShortenLoop{1}, [&t = *this]() { t.stopped(1, 1, {hit(0, 0)}); }, ""},
      {"an empty slot", PendingAction::ShortenLoop{1}, [] {}, ""},
      {"an armed overdub", PendingAction::ShortenLoop{1},
       [&t = *this]() {
         t.stopped(1, 1'000, {hit(0, 0)});
         // A failed ASSERT inside a lambda returns from the lambda only, so the case would still
         // go on to run its action.
         ASSERT_TRUE(t.manager().arm(1));
       },
       ""},
      {"a track without events", PendingAction::ClearTracks{1, 4}, [&t = *this]() { t.stopped(1, 1'000, {hit(0, 0)}); },
       "loop 2: track 5 has no events"},
      {"a track of an armed overdub", PendingAction::ClearTracks{1, 0},
       [&t = *this]() {
         // Track 0 does have a hit here, yet the expected message says it has none: while an
         // overdub is armed, its events do not count for a track clear.
         t.stopped(1, 1'000, {hit(0, 0)});
         ASSERT_TRUE(t.manager().arm(1));
       },
       "loop 2: track 1 has no events"},
      {"a slot above 9", PendingAction::ClearTracks{12, 0}, [] {}, "loop 13: track 1 has no events"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoing everything empties the stack but can bring loops of the previous case back, which is
    // why the slots are cleared a second time after it.
    for (std::size_t i = 0; i < loops::kSlotCount; ++i) manager().clear(i);
    while (manager().undo()) {
    }
    for (std::size_t i = 0; i < loops::kSlotCount; ++i) manager().clear(i);
    fill_undo_stack();
    // Runs after the stack is full and touches only slot 1, away from slots 0 and 8 that own the
    // undo entries.
    c.setup();
    // Without this, the text of the previous case could stand in for a missing message, or spoil a
    // case that expects none.
    state().ui.status.clear();
    run(c.action);
    EXPECT_EQ(status(), c.status);
    ASSERT_EQ(manager().undo_stack().size(), loops::LoopManager::kMaxUndoDepth);
    // The size alone proves little, because a full stack stays at its limit when a snapshot evicts
    // the oldest entry. Slot 8 still being in front shows that none was taken.
    EXPECT_EQ(manager().undo_stack().front().slot, 8u);
  }
}

TEST_F(handlers_loop_actions, clearing_a_track_filters_it_out_and_drops_its_quantize_override) {
  // Two hits on track 2 surround one on track 5, so the filter has to go by track and not by
  // position. The loop started at 2,000, which must survive the edit.
  playing(0, 1'000, {hit(2, 0), hit(5, 100), hit(2, 300)}, 2'000);
  manager().slots()[0].track_quantize_params[2] = QuantizeParams{NoteValue::Note1_8, 50, 0};
  // Selects track 2 and its second event, both of which are about to disappear.
  state().ui.sequence_editor = {2, 1, std::nullopt, true, false};
  (void)take_updates();
  run(PendingAction::ClearTracks{0, 2});
  EXPECT_EQ(times(0), (std::vector<std::uint64_t>{100}));
  EXPECT_EQ(slot_state(0).get<LoopState::Playing>()->start_position, 2'000u);
  EXPECT_FALSE(manager().slots()[0].track_quantize_params[2]);
  EXPECT_EQ(status(), "loop 1: track 3 cleared");
  // A clear that also drops an override leaves two undo entries and sends two messages. Both
  // messages already count only the hit left on track 5.
  EXPECT_EQ(manager().undo_stack().size(), 2u);
  EXPECT_THAT(sent(), ElementsAre("ReplaceEvents slot=0 events=1", "ReplaceEvents slot=0 events=1"));
  // The selection moves to the lowest pad left.
  EXPECT_EQ(state().ui.sequence_editor.selected_track, 5);
  EXPECT_EQ(state().ui.sequence_editor.selected_event, 0u);
}

TEST_F(handlers_loop_actions, clearing_a_track_of_a_cued_loop_drops_its_start) {
  cued(0, 1'000, clock->now(), {hit(2, 0), hit(5, 100)});
  run(PendingAction::ClearTracks{0, 5});
  const auto* cue = slot_state(0).get<LoopState::Cued>();
  ASSERT_NE(cue, nullptr);
  // The loop stays cued but loses its scheduled start, whereas shortening a cued loop keeps it.
  EXPECT_FALSE(cue->start_at);
  EXPECT_EQ(times(0), (std::vector<std::uint64_t>{0}));
}

TEST_F(handlers_loop_actions, clearing_all_events_or_the_loop_empties_the_slot) {
  stopped(0, 1'000, {hit(2, 0)});
  state().ui.sequence_editor = {2, 0, std::nullopt, true, false};
  // No track number means all tracks. The slot must become Empty, not keep a loop with zero
  // events.
  run(PendingAction::ClearTracks{0, std::nullopt});
  EXPECT_TRUE(slot_state(0).is<LoopState::Empty>());
  EXPECT_EQ(status(), "loop 1: all events cleared");
  EXPECT_FALSE(state().ui.sequence_editor.selected_track);

  // The first clear emptied the slot, so it is filled again for the second action.
  stopped(0, 1'000, {hit(2, 0)});
  // Values away from the defaults, so that the reset by ClearLoop is visible.
  state().ui.quantize_params = {NoteValue::Note1_4, 60, 3};
  state().ui.sequence_editor = {2, 0, std::nullopt, true, false};
  run(PendingAction::ClearLoop{0});
  EXPECT_TRUE(slot_state(0).is<LoopState::Empty>());
  EXPECT_EQ(status(), "loop 1: cleared");
  EXPECT_EQ(state().ui.quantize_params, QuantizeParams{});
  EXPECT_FALSE(state().ui.sequence_editor.selected_track);
  EXPECT_FALSE(state().ui.sequence_editor.selected_event);
}

TEST_F(handlers_loop_actions, clearing_the_active_scene_stops_its_loops_and_another_leaves_them) {
  playing(0, 1'000, {hit(0, 0)});
  // Both scenes get the same non-default fields, so that comparing with a fresh SceneSlot shows
  // each of them reset. Both also include loop 0, so only being active can decide whether it
  // stops.
  for (std::size_t i : {std::size_t{2}, std::size_t{4}}) {
    scenes::SceneSlot& scene = scene_manager().scenes[i];
    scene.loop_mask[0] = true;
    scene.name = "verse";
    scene.repeats = 4;
    scene.after_behavior = scenes::SceneAfterBehavior::Stop;
    scene.state = scenes::SceneRunState::Stopped{};
  }
  scene_manager().active_scene = 2;
  // Has to follow the loop above, which sets this scene to Stopped.
  scene_manager().scenes[2].state = scenes::SceneRunState::Playing{};

  // Scene 4 is not the active one, so loop 0 keeps playing although its mask names it. The
  // function is called directly since it needs the playback as well as the state.
  app::handlers::modals::clear_scene(4, state(), playback);
  EXPECT_TRUE(slot_state(0).is<LoopState::Playing>());
  EXPECT_EQ(scene_manager().scenes[4], scenes::SceneSlot{});
  EXPECT_EQ(status(), "scene 5: cleared");

  playback.position = 9'000;
  app::handlers::modals::clear_scene(2, state(), playback);
  // Clearing the active scene also unsets the active index, so it does not go on pointing at a
  // blank scene.
  EXPECT_FALSE(scene_manager().active_scene);
  EXPECT_FALSE(slot_state(0).is<LoopState::Playing>());
  EXPECT_EQ(scene_manager().scenes[2], scenes::SceneSlot{});
  EXPECT_TRUE(state().ui.unsaved_changes);
}

}  // namespace
