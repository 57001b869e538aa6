// The loop transport and the slot key: the texts of every slot state, the
// refused arm, the counts, and what reaches the loop manager and playback.
#include "app/loops/transport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/transport_fixture.hpp"

namespace {

using loops::LoopState;
using loops_test::hit;
using ::testing::ElementsAre;

// Each test brings slots into a known state through the fixture, makes one transport or slot key
// call with the app state and the playback double, then checks what that call changed. The
// evidence is the slot's state type, the status line, the number of stop_alls and the commands
// sent. Slot indices count from 0 while the status texts count from 1, so slot 4 reads as loop 5.
// Tests that care about timing set playback.position before the call, because that reading becomes
// the start_position of whatever starts.
class app_loops_transport : public transport_test::TransportFixture {};

TEST_F(app_loops_transport, toggle_with_nothing_recorded_stops_all_playback) {
  app::loops::toggle_transport(state(), playback);
  EXPECT_EQ(playback.stop_alls, 1);
  EXPECT_EQ(status(), "stopped all");
}

TEST_F(app_loops_transport, toggle_stops_a_running_transport_and_counts_without_singular) {
  playing(4, 44'100, {hit(0, 0)});
  app::loops::toggle_transport(state(), playback);
  EXPECT_TRUE(slot_state(4).is<LoopState::Cued>());
  EXPECT_EQ(playback.stop_alls, 1);
  // The count goes into a fixed plural text, so a single loop still reads "1 loops".
  EXPECT_EQ(status(), "1 loops cued, playback stopped");
  // ElementsAre matches the whole list, so a second command or one for another slot would fail
  // here too.
  EXPECT_THAT(sent(), ElementsAre("Remove slot=4"));
}

TEST_F(app_loops_transport, stop_without_a_playing_slot_changes_nothing) {
  cued(1, 44'100, std::nullopt);
  // A marker text tells an untouched status from one that was rewritten. A cued slot does not
  // count as playing, so the stop has to leave both the text and playback alone.
  state().ui.status = "before";
  app::loops::stop_transport(state(), playback);
  EXPECT_EQ(status(), "before");
  EXPECT_EQ(playback.stop_alls, 0);
}

TEST_F(app_loops_transport, start_cues_every_stopped_loop_and_plays_them_from_the_session_clock) {
  stopped(2, 44'100, {hit(0, 0)});
  stopped(7, 22'050, {hit(1, 0)});
  playback.position = 123'456;
  EXPECT_TRUE(app::loops::start_transport(state(), playback));
  // Both slots must carry the same clock reading although their lengths differ, which keeps loops
  // started together aligned.
  for (const std::size_t slot : {2u, 7u}) {
    const auto* play = slot_state(slot).get<LoopState::Playing>();
    ASSERT_NE(play, nullptr) << slot;
    EXPECT_EQ(play->start_position, 123'456u);
  }
  EXPECT_EQ(status(), "2 loops playing");
}

TEST_F(app_loops_transport, start_plays_cued_loops_and_starts_the_armed_recording_in_one_step) {
  cued(0, 44'100, std::nullopt, {hit(0, 0)});
  stopped(3, 44'100);  // not cued: a cued loop exists, so stopped ones stay
  // Slot 5 is empty, so arming it leads to a fresh recording rather than an overdub, and it
  // appears as loop 6 in the joined status.
  ASSERT_TRUE(manager().arm(5));
  EXPECT_TRUE(app::loops::start_transport(state(), playback));
  EXPECT_TRUE(slot_state(0).is<LoopState::Playing>());
  EXPECT_TRUE(slot_state(3).is<LoopState::Stopped>());
  EXPECT_TRUE(slot_state(5).is<LoopState::Recording>());
  EXPECT_EQ(status(), "1 loops playing, loop 6: recording");
}

TEST_F(app_loops_transport, start_with_cued_loops_overdubs_the_lowest_armed_overdub) {
  cued(1, 44'100, std::nullopt, {hit(0, 0)});
  stopped(8, 44'100, {hit(2, 100)});
  ASSERT_TRUE(manager().arm(8));  // a stopped loop arms for overdub
  ASSERT_TRUE(slot_state(8).is<LoopState::ArmedOverdub>());
  playback.position = 500;
  EXPECT_TRUE(app::loops::start_transport(state(), playback));
  const auto* overdub = slot_state(8).get<LoopState::OverdubRecording>();
  ASSERT_NE(overdub, nullptr);
  // The overdub starts from the clock reading of 500, not from 0 or the loop's own length.
  EXPECT_EQ(overdub->start_position, 500u);
  EXPECT_EQ(status(), "1 loops playing, loop 9: overdubbing");
}

TEST_F(app_loops_transport, start_without_loops_records_the_lowest_armed_slot) {
  ASSERT_TRUE(manager().arm(5));
  // The higher slot is armed first, so a choice by arming order would pick 5. Slot 2 winning shows
  // that the index decides, and slot 5 stays armed for later.
  ASSERT_TRUE(manager().arm(2));
  EXPECT_TRUE(app::loops::start_transport(state(), playback));
  EXPECT_TRUE(slot_state(2).is<LoopState::Recording>());
  EXPECT_TRUE(slot_state(5).is<LoopState::Armed>());
  EXPECT_EQ(status(), "loop 3: recording");
}

TEST_F(app_loops_transport, start_refuses_while_a_slot_plays_and_when_there_is_nothing) {
  EXPECT_FALSE(app::loops::start_transport(state(), playback));
  playing(0, 1'000);
  // The cued loop would be enough for a start on its own, so the refusal here comes from slot 0
  // playing.
  cued(1, 1'000, std::nullopt);
  EXPECT_FALSE(app::loops::start_transport(state(), playback));
  EXPECT_TRUE(slot_state(1).is<LoopState::Cued>());
  EXPECT_EQ(status(), "");
}

// The slot key, by the slot's state before the key. Slot 9 shows "0".
TEST_F(app_loops_transport, loop_key_by_state_before_the_key) {
  struct Case {
    std::string name;
    // Receives the slot index and brings that slot into the state the key will meet.
    std::function<void(std::size_t)> setup;
    std::string_view after;  // the slot's state name afterwards
    std::string text;
  };
  const std::vector<Case> cases = {
      {"empty", [](std::size_t) {}, "Armed", "loop 0: armed"},
      {"armed", [this](std::size_t s) { ASSERT_TRUE(manager().arm(s)); }, "Empty", "loop 0: cancelled"},
      {"armed overdub",
       [this](std::size_t s) {
         // The slot needs a loop before it is armed. That makes the arm an overdub, and cancelling
         // it returns to Stopped, where the plain armed case falls back to Empty.
         stopped(s, 1'000, {hit(0, 0)});
         ASSERT_TRUE(manager().arm(s));
       },
       "Stopped", "loop 0: overdub cancelled"},
      {"recording",
       [this](std::size_t s) {
         ASSERT_TRUE(manager().arm(s));
         manager().start_armed_recording(s);
         // Lets 44,100 frames pass between the start of the recording and the key that ends it.
         // The text says "stopped" because the recording ended, while the slot itself goes on to
         // Playing.
         advance_frames(44'100);
       },
       "Playing", "loop 0: stopped"},
      {"overdub recording",
       [this](std::size_t s) {
         playing(s, 44'100, {hit(0, 0)});
         (void)manager().handle_record_key(s, 0);
       },
       "Playing", "loop 0: overdub complete"},
      {"stopped", [this](std::size_t s) { stopped(s, 1'000, {hit(0, 0)}); }, "Playing", "loop 0: playing"},
      {"cued", [this](std::size_t s) { cued(s, 1'000, std::nullopt, {hit(0, 0)}); }, "Playing", "loop 0: queued"},
      {"playing", [this](std::size_t s) { playing(s, 1'000, {hit(0, 0)}); }, "Stopped", "loop 0: stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears what the previous case left in the slots; it must run before the setup, since every
    // case uses slot 9.
    manager().restore_from_saved({}, std::nullopt);
    // A failed ASSERT inside a setup returns only from that lambda, so the key is still handled
    // and the trace names the case.
    c.setup(9);
    app::loops::handle_loop_key(9, state(), playback);
    EXPECT_EQ(slot_state(9).name(), c.after);
    EXPECT_EQ(status(), c.text);
  }
}

TEST_F(app_loops_transport, a_refused_arm_shows_why_instead_of_armed) {
  ASSERT_TRUE(manager().arm(1));
  // Arming alone would not block slot 2, as several slots can be armed at once. Slot 1 has to be
  // recording for the refusal to occur.
  manager().start_armed_recording(1);
  app::loops::handle_loop_key(2, state(), playback);
  EXPECT_TRUE(slot_state(2).is<LoopState::Empty>());
  EXPECT_EQ(status(), "loop 3: Cannot arm while another slot is recording");
}

TEST_F(app_loops_transport, loop_key_reads_the_session_clock_as_now) {
  stopped(0, 44'100, {hit(0, 0)});
  playback.position = 9'999;
  app::loops::handle_loop_key(0, state(), playback);
  const auto* play = slot_state(0).get<LoopState::Playing>();
  ASSERT_NE(play, nullptr);
  EXPECT_EQ(play->start_position, 9'999u);
}

TEST_F(app_loops_transport, a_slot_key_above_nine_does_nothing) {
  state().ui.status = "before";
  // Valid slot indices run from 0 to 9, so 10 is the first one past the end.
  app::loops::handle_loop_key(10, state(), playback);
  EXPECT_EQ(status(), "before");
  EXPECT_THAT(sent(), ElementsAre());
}

}  // namespace
