// The rules of a single loop slot: what a committed take becomes, which
// events a state holds, and when a slot counts as muted.
#include "loops/state.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using loops::LoopEvent;
using loops::LoopSlot;
using loops::LoopState;

// Full velocity and no optional values, so the tests differ only in pad and time.
LoopEvent hit(std::uint8_t pad, std::uint64_t t) { return LoopEvent{pad, t, 127, std::nullopt, std::nullopt}; }

// Keeps the list's order, so a comparison checks sorting as well as the values.
std::vector<std::uint64_t> times(const std::vector<LoopEvent>& events) {
  std::vector<std::uint64_t> result;
  for (const LoopEvent& event : events) result.push_back(event.timestamp_samples);
  return result;
}

TEST(LoopsSlotStopRecording, AFreshTakeWrapsHitsPastItsLengthIntoTheCycle) {
  LoopSlot slot;
  // A take that ran 11,800 frames past its committed length of 88,200.
  slot.state = LoopState::Recording{{hit(0, 0), hit(1, 50'000), hit(2, 95'000), hit(3, 88'200)}, {}};
  slot.stop_recording(88'200);
  const auto* stopped = slot.state.get<LoopState::Stopped>();
  ASSERT_NE(stopped, nullptr);
  EXPECT_EQ(stopped->length, 88'200u);
  ASSERT_EQ(stopped->events->size(), 4u);
  // Times are taken modulo the length, then sorted: 95,000 - 88,200 = 6,800, and 88,200 itself
  // becomes 0. The hit at 50,000 was recorded second but now comes last.
  EXPECT_EQ(times(*stopped->events), (std::vector<std::uint64_t>{0, 0, 6'800, 50'000}));
  // Equal times keep their recording order.
  EXPECT_EQ((*stopped->events)[0].pad_index, 0);
  EXPECT_EQ((*stopped->events)[1].pad_index, 3);
}

// A remainder by zero is undefined, so a zero length must skip the wrapping. The list is not
// sorted either: 500 stays before 20.
TEST(LoopsSlotStopRecording, ARawLengthOfZeroKeepsTheTakeAsRecorded) {
  LoopSlot slot;
  slot.state = LoopState::Recording{{hit(0, 500), hit(1, 20)}, {}};
  slot.stop_recording(0);
  const auto* stopped = slot.state.get<LoopState::Stopped>();
  ASSERT_NE(stopped, nullptr);
  EXPECT_EQ(times(*stopped->events), (std::vector<std::uint64_t>{500, 20}));
}

TEST(LoopsSlotStopRecording, AnOverdubMergesItsTakeAndKeepsItsOwnLength) {
  LoopSlot slot;
  // The base is held here as well as in the slot, so the test can look at the old list after the
  // merge.
  const loops::SharedEvents base = loops::share_events({hit(0, 0), hit(1, 44'100)});
  slot.state = LoopState::OverdubRecording{0, {hit(5, 44'100), hit(6, 10)}, {}, base, 88'200};
  // The argument is ignored for an overdub: the length stays the 88,200 of the loop being
  // overdubbed, so its cycle does not change. The take's 44,100 and 10 are merged into the base's
  // 0 and 44,100 in time order.
  slot.stop_recording(12'345);
  const auto* stopped = slot.state.get<LoopState::Stopped>();
  ASSERT_NE(stopped, nullptr);
  EXPECT_EQ(stopped->length, 88'200u);
  ASSERT_EQ(stopped->events->size(), 4u);
  EXPECT_EQ(times(*stopped->events), (std::vector<std::uint64_t>{0, 10, 44'100, 44'100}));
  EXPECT_EQ((*stopped->events)[2].pad_index, 1);  // the base hit comes first among equal times
  EXPECT_EQ(base->size(), 2u);                     // a new list; the old one is shared, never changed

  // A slot that is not recording is left as it is: the length passed here, 1, does not replace
  // 88,200.
  LoopSlot stopped_slot;
  stopped_slot.state = LoopState::Stopped{base, 88'200};
  stopped_slot.stop_recording(1);
  EXPECT_EQ(stopped_slot.state.get<LoopState::Stopped>()->length, 88'200u);
}

TEST(LoopsState, AllEventsIncludingUncommitted) {
  const loops::SharedEvents base = loops::share_events({hit(0, 0), hit(1, 300)});
  // Empty and armed slots give no list at all, which callers must tell apart from an empty list
  // before they dereference the result.
  EXPECT_FALSE(LoopState().all_events_including_uncommitted());
  EXPECT_FALSE(LoopState(LoopState::Armed{}).all_events_including_uncommitted());
  // A first take comes back in recording order, 9 before 3, since sorting waits until the take is
  // committed.
  EXPECT_EQ(times(*LoopState(LoopState::Recording{{hit(1, 9), hit(2, 3)}, {}}).all_events_including_uncommitted()),
            (std::vector<std::uint64_t>{9, 3}));
  // An overdub shows its loop and the open take as one sorted list: 0 and 300 with 300 and 1 give
  // 0, 1, 300, 300.
  EXPECT_EQ(times(*LoopState(LoopState::OverdubRecording{{}, {hit(2, 300), hit(3, 1)}, {}, base, 400})
                       .all_events_including_uncommitted()),
            (std::vector<std::uint64_t>{0, 1, 300, 300}));
  // Cued and armed-overdub slots have no open take, so only the two base hits count.
  EXPECT_EQ(LoopState(LoopState::Cued{400, base, {}}).all_events_including_uncommitted()->size(), 2u);
  EXPECT_EQ(LoopState(LoopState::ArmedOverdub{base, 400}).all_events_including_uncommitted()->size(), 2u);
}

// A slot is muted by its own flag, by all ten track flags, or when the tracks of all its pads are
// muted. The last rule needs at least one event: "all pads muted" would otherwise hold for an
// empty list. It is also off during an overdub recording, though not while one is merely armed.
TEST(LoopsSlot, EffectivelyMuted) {
  const loops::SharedEvents pads_1_and_2 = loops::share_events({hit(1, 0), hit(2, 5)});
  struct Case {
    std::string name;
    LoopState state;
    bool muted;
    std::vector<std::size_t> muted_tracks;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"the slot's own flag", LoopState::Stopped{pads_1_and_2, 10}, true, {}, true},
      {"all ten tracks muted, even while empty", LoopState::Empty{}, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, true},
      {"every pad of the loop muted", LoopState::Playing{0, {}, pads_1_and_2, 10, false}, false, {1, 2}, true},
      {"one pad of the loop still sounds", LoopState::Playing{0, {}, pads_1_and_2, 10, false}, false, {1}, false},
      {"an armed overdub counts its loop", LoopState::ArmedOverdub{pads_1_and_2, 10}, false, {1, 2}, true},
      {"a recording slot never counts its pads", LoopState::OverdubRecording{0, {}, {}, pads_1_and_2, 10}, false,
       {1, 2}, false},
      {"a loop without events", LoopState::Stopped{loops::share_events({}), 10}, false, {1, 2}, false},
      {"nothing muted", LoopState::Stopped{pads_1_and_2, 10}, false, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new slot for each case, so no flag carries over from the case before.
    LoopSlot slot;
    slot.state = c.state;
    slot.muted = c.muted;
    for (const std::size_t track : c.muted_tracks) slot.track_muted[track] = true;
    EXPECT_EQ(slot.is_effectively_muted(), c.expected);
  }
}

}  // namespace
