// Moving the selected note and repairing the selection after deletes.
#include "app/loops/sequence_editor.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <variant>

#include "app/transport_fixture.hpp"

namespace {

using loops::LoopState;
using loops_test::hit;
using ::testing::ElementsAre;

class app_loops_sequence_editor : public transport_test::TransportFixture {
 protected:
  ui::loop_visualizer::SequenceEditorState& editor() { return state().ui.sequence_editor; }
  void select(std::size_t slot, std::uint8_t track, std::size_t note) {
    state().ui.selected_loop = slot;
    editor().selected_track = track;
    editor().selected_event = note;
  }
  std::uint64_t time_of(std::size_t slot, std::size_t index) {
    return loops::events_of(slot_state(slot).loop()->events)[index].timestamp_samples;
  }
};

TEST_F(app_loops_sequence_editor, reposition_steps_by_a_sixteenth_or_a_sixty_fourth_within_the_loop) {
  struct Case {
    std::uint64_t length;
    std::uint64_t at;
    int direction;
    bool fine;
    std::uint64_t expected;
  };
  const std::vector<Case> cases = {
      {1'000, 500, +1, true, 515},   // 1,000 >> 6
      {1'000, 500, -1, false, 438},  // 1,000 >> 4
      {10, 5, +1, true, 6},          // a step of 0 becomes 1
      {1'000, 990, +1, false, 999},  // never past the last frame
      {1'000, 20, -1, false, 0},     // never before 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.length << " " << c.at << " " << c.direction << " " << c.fine);
    stopped(0, c.length, {hit(3, c.at)});
    select(0, 3, 0);
    app::loops::sequence_editor_reposition_event(state(), c.direction, c.fine);
    EXPECT_EQ(time_of(0, 0), c.expected);
  }
}

TEST_F(app_loops_sequence_editor, the_selected_note_is_the_kth_of_its_track_in_time_order) {
  cued(2, 1'000, std::nullopt, {hit(1, 300), hit(4, 100), hit(1, 100), hit(1, 200)});
  select(2, 1, 1);  // pad 1's notes in time order: 100 (index 2), 200 (index 3), 300 (index 0)
  app::loops::sequence_editor_reposition_event(state(), +1, true);
  // The list comes back sorted (100 pad 4, 100, 215, 300) with the selection
  // still on the moved note, pad 1's second.
  EXPECT_EQ(time_of(2, 2), 215u);
  EXPECT_EQ(editor().selected_event, 1u);
  EXPECT_TRUE(slot_state(2).is<LoopState::Cued>());
  EXPECT_THAT(sent(), ElementsAre());
}

TEST_F(app_loops_sequence_editor, a_playing_loop_hands_the_scheduler_its_new_events) {
  playing(5, 1'600, {hit(0, 0), hit(0, 800)}, 4'000);
  select(5, 0, 1);
  app::loops::sequence_editor_reposition_event(state(), -1, false);
  const auto* play = slot_state(5).get<LoopState::Playing>();
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->start_position, 4'000u);
  EXPECT_EQ(time_of(5, 1), 700u);
  EXPECT_THAT(sent(), ElementsAre("ReplaceEvents slot=5 events=2"));
}

// A note moved past its neighbours: the list is sorted again (the scheduler
// walks it in time order, a note left out of order would wait a cycle), the
// selection follows the moved note, and a recorded unquantized time moves
// with it (a quantized slot plays from that time).
TEST_F(app_loops_sequence_editor, a_note_moved_past_others_is_sorted_in_and_stays_selected) {
  loops::LoopEvent quantized = hit(2, 100);
  quantized.original_timestamp_samples = 90;
  playing(4, 1'600, {hit(0, 0), quantized, hit(2, 150), hit(2, 200)});
  select(4, 2, 0);
  app::loops::sequence_editor_reposition_event(state(), +1, false);  // 100 + 1,600 / 16 = 200
  const std::vector<loops::LoopEvent>& events = loops::events_of(slot_state(4).loop()->events);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_TRUE(std::is_sorted(events.begin(), events.end(),
                             [](const auto& a, const auto& b) { return a.timestamp_samples < b.timestamp_samples; }));
  // Pad 2's notes: 150, then the moved one at 200 (equal times keep their
  // list order, and it came first), then the old 200.
  EXPECT_EQ(editor().selected_track, 2);
  EXPECT_EQ(editor().selected_event, 1u);
  EXPECT_EQ(events[2].timestamp_samples, 200u);
  EXPECT_EQ(events[2].original_timestamp_samples, 200u);
  EXPECT_FALSE(events[3].original_timestamp_samples);
  EXPECT_THAT(sent(), ElementsAre("ReplaceEvents slot=4 events=4"));
}

TEST_F(app_loops_sequence_editor, an_overdubbing_loop_and_a_missing_selection_stay_unchanged) {
  stopped(1, 1'000, {hit(0, 500)});
  ASSERT_TRUE(manager().arm(1));  // armed for overdub: takes part, changes nothing
  select(1, 0, 0);
  app::loops::sequence_editor_reposition_event(state(), +1, false);
  EXPECT_EQ(time_of(1, 0), 500u);
  select(1, 0, 1);  // no second note
  app::loops::sequence_editor_reposition_event(state(), +1, false);
  EXPECT_EQ(time_of(1, 0), 500u);
}

TEST_F(app_loops_sequence_editor, after_a_delete_the_selection_moves_to_a_note_that_exists) {
  struct Case {
    std::string name;
    std::vector<loops::LoopEvent> events;
    std::optional<std::uint8_t> track;
    std::optional<std::size_t> note;
    std::optional<std::uint8_t> expected_track;
    std::optional<std::size_t> expected_note;
  };
  const std::vector<Case> cases = {
      {"the track keeps notes", {hit(2, 0), hit(2, 10)}, 2, 5, 2, 1},
      {"no note was selected", {hit(2, 0)}, 2, std::nullopt, 2, 0},
      {"the track lost its last note", {hit(7, 0), hit(4, 5)}, 2, 0, 4, 0},
      {"no track was selected", {hit(9, 0), hit(6, 5)}, std::nullopt, std::nullopt, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stopped(3, 1'000, c.events);
    state().ui.selected_loop = 3;
    editor() = {c.track, c.note, std::nullopt, true, false};
    app::loops::sequence_editor_adjust_after_delete(state());
    EXPECT_EQ(editor().selected_track, c.expected_track);
    EXPECT_EQ(editor().selected_event, c.expected_note);
    EXPECT_TRUE(editor().open);
  }
}

TEST_F(app_loops_sequence_editor, deleting_the_loops_last_note_closes_the_editor) {
  stopped(3, 1'000);
  state().ui.selected_loop = 3;
  editor() = {2, 1, 400, true, true};
  app::loops::sequence_editor_adjust_after_delete(state());
  EXPECT_EQ(editor(), ui::loop_visualizer::SequenceEditorState{});
}

}  // namespace
