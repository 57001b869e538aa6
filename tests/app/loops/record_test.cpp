// Recording pad hits: into a take, into an overdub (wrapped into the cycle,
// quantized for the scheduler), and the first hit of an armed slot.
#include "app/loops/record.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <variant>

#include "app/transport_fixture.hpp"
#include "loops/quantize.hpp"

namespace {

using loops::LoopState;
using loops::SchedulerUpdate;
using loops_test::hit;
using ::testing::ElementsAre;

// Drives app::loops::record_trigger and checks both the take kept in the slot and the updates sent
// to the scheduler. The slot's state decides the path: a recording slot just collects the hit, an
// overdubbing one also sends an InsertEvent, and an armed one begins its take with that hit. Times
// inside a take come from the fixture's clock, moved by advance_frames, while start positions come
// from playback.position. Updates pile up until they are taken, so the helpers drain those of the
// setup before a test looks for its own.
class app_loops_record : public transport_test::TransportFixture {
 protected:
  // A playing loop of `length` overdubbing since now.
  void overdub(std::size_t slot, std::uint64_t length) {
    playing(slot, length, {hit(0, 0)});
    ASSERT_EQ(manager().handle_record_key(slot, 0).first, loops::LoopTransition::OverdubStarted);
    (void)take_updates();
  }
  // The one update sent since the last take, an InsertEvent.
  SchedulerUpdate::InsertEvent only_insert() {
    // The size check does not end the test, but at(0) throws on an empty list and std::get throws
    // on another kind of update, so a wrong result cannot pass unnoticed.
    const std::vector<SchedulerUpdate> updates = take_updates();
    EXPECT_EQ(updates.size(), 1u);
    return std::get<SchedulerUpdate::InsertEvent>(updates.at(0).value);
  }
};

TEST_F(app_loops_record, a_hit_while_recording_lands_at_the_frames_since_the_take_began) {
  ASSERT_TRUE(manager().arm(3));
  manager().start_armed_recording(3);
  advance_frames(12'345);
  app::loops::record_trigger(4, 2, state(), playback);
  const auto& take = slot_state(3).get<LoopState::Recording>()->take;
  ASSERT_EQ(take.size(), 1u);
  EXPECT_EQ(take[0], (loops::LoopEvent{4, 12'345, 127, 2, std::nullopt}));
  // A first take has no loop in the scheduler yet, so neither its start nor its hits send an
  // update.
  EXPECT_THAT(sent(), ElementsAre());
}

// The hit falls 100,000 frames after the start, and 100,000 - 96,000 = 4,000 is its place in the
// cycle. The take and the scheduler get the same time, with no original time because nothing was
// quantized.
TEST_F(app_loops_record, an_overdub_hit_wraps_into_the_cycle_and_sounds_from_the_next_one) {
  overdub(1, 96'000);
  advance_frames(100'000);
  app::loops::record_trigger(6, std::nullopt, state(), playback);
  const auto& take = slot_state(1).get<LoopState::OverdubRecording>()->take;
  ASSERT_EQ(take.size(), 1u);
  EXPECT_EQ(take[0].timestamp_samples, 4'000u);
  const SchedulerUpdate::InsertEvent insert = only_insert();
  EXPECT_EQ(insert.slot, 1u);
  EXPECT_EQ(insert.event, (loops::LoopEvent{6, 4'000, 127, std::nullopt, std::nullopt}));
}

// The pad's setting wins over the loop's. At 15,000 the nearest quarter is 22,050; the nearest
// sixteenth is the third, 3 * 5,512.5 = 16,537.5, rounded up to 16,538.
TEST_F(app_loops_record, an_overdub_hit_goes_to_the_scheduler_quantized_with_the_pads_setting_first) {
  const loops::QuantizeParams quarters{loops::NoteValue::Note1_4, 50, 0};
  const loops::QuantizeParams sixteenths{loops::NoteValue::Note1_16, 50, 0};
  struct Case {
    std::string name;
    std::optional<loops::QuantizeParams> track;
    std::optional<loops::QuantizeParams> loop;
    std::uint64_t expected;
  };
  // A 4-beat cycle of 88,200 frames: a beat is 22,050, a sixteenth 5,512.5.
  for (const Case& c : std::vector<Case>{{"the pad's own", quarters, sixteenths, 22'050},
                                         {"the loop's", std::nullopt, sixteenths, 16'538},
                                         {"none", std::nullopt, std::nullopt, 15'000}}) {
    SCOPED_TRACE(c.name);
    // Ends the overdub of the row before, so slot 2 starts again with a new loop and an empty
    // take.
    manager().restore_from_saved({}, std::nullopt);
    overdub(2, 88'200);
    // Index 5 is the pad that is hit below. Both settings are made after the overdub began and
    // still count, so they are read when the hit arrives.
    manager().slots()[2].track_quantize_params[5] = c.track;
    manager().slots()[2].loop_quantize_params = c.loop;
    advance_frames(15'000);
    app::loops::record_trigger(5, std::nullopt, state(), playback);
    const SchedulerUpdate::InsertEvent insert = only_insert();
    EXPECT_EQ(insert.event.timestamp_samples, c.expected);
    // The played time travels with the event when a setting applied; without one, the event's time
    // already is the played time.
    const std::optional<std::uint64_t> original =
        c.track || c.loop ? std::optional<std::uint64_t>(15'000) : std::nullopt;
    EXPECT_EQ(insert.event.original_timestamp_samples, original);
    // The take keeps the hit as played.
    EXPECT_EQ(slot_state(2).get<LoopState::OverdubRecording>()->take.back().timestamp_samples, 15'000u);
  }
}

// The hit itself is the start of the take, so it is stored at 0 whatever the session clock says.
// The cued loop in slot 0 starts with it, at the session position of 70,000.
TEST_F(app_loops_record, the_first_hit_of_an_armed_slot_starts_its_take_with_the_cued_loops) {
  cued(0, 44'100, std::nullopt, {hit(1, 0)});
  ASSERT_TRUE(manager().arm(4));
  // Counted after arming, so the one new undo entry belongs to the start of the take.
  const std::size_t undo_before = manager().undo_stack().size();
  playback.position = 70'000;
  app::loops::record_trigger(3, std::nullopt, state(), playback);
  const auto* recording = slot_state(4).get<LoopState::Recording>();
  ASSERT_NE(recording, nullptr);
  EXPECT_THAT(recording->take, ElementsAre(loops::LoopEvent{3, 0, 127, std::nullopt, std::nullopt}));
  EXPECT_EQ(recording->started_at, clock->now());
  EXPECT_EQ(slot_state(0).get<LoopState::Playing>()->start_position, 70'000u);
  EXPECT_EQ(manager().undo_stack().size(), undo_before + 1);
}

// The session position 1,234 becomes the loop's start, while the hit is stored at 0 within it. The
// loop is registered with its two base events; the new hit is held in the take and is not among
// them.
TEST_F(app_loops_record, the_first_hit_of_an_armed_overdub_registers_the_loop_at_the_session_clock) {
  stopped(7, 44'100, {hit(0, 100), hit(1, 200)});
  ASSERT_TRUE(manager().arm(7));
  (void)take_updates();
  playback.position = 1'234;
  app::loops::record_trigger(2, 1, state(), playback);
  const auto* overdub = slot_state(7).get<LoopState::OverdubRecording>();
  ASSERT_NE(overdub, nullptr);
  EXPECT_EQ(overdub->start_position, 1'234u);
  EXPECT_THAT(overdub->take, ElementsAre(loops::LoopEvent{2, 0, 127, 1, std::nullopt}));
  EXPECT_EQ(loops::events_of(overdub->base_events).size(), 2u);
  EXPECT_THAT(sent(), ElementsAre("Register slot=7 length=44100 events=2"));
}

// A stopped loop is not recorded into unless it was armed first, so the hit leaves no trace in the
// slot or the scheduler.
TEST_F(app_loops_record, a_hit_with_nothing_armed_or_recording_changes_nothing) {
  stopped(0, 1'000, {hit(0, 0)});
  app::loops::record_trigger(0, std::nullopt, state(), playback);
  EXPECT_TRUE(slot_state(0).is<LoopState::Stopped>());
  EXPECT_THAT(sent(), ElementsAre());
}

}  // namespace
