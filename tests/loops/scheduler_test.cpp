// The scheduler's logic, driven with a plain counter: what each update does
// to a scheduled loop and what each pass sends.
#include "loops/scheduler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "loops/loops_fixture.hpp"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using loops::LoopTriggerCommand;
using loops::SchedulerCore;
using loops::SchedulerUpdate;
using loops_test::hit;
using Flow = SchedulerCore::Flow;

// Turns a command into short text so that whole sequences can be compared as string lists.
// Anything that is not an Event is taken as a CycleStart; std::get would throw on another
// alternative.
std::string describe(const LoopTriggerCommand& command) {
  if (const auto* event = std::get_if<LoopTriggerCommand::Event>(&command.value)) {
    return fmt::format("Event {} pad={}", event->slot, event->pad_index);
  }
  return fmt::format("CycleStart {}", std::get<LoopTriggerCommand::CycleStart>(command.value).slot);
}

// Drives a SchedulerCore without a thread: the test sets the frame counter by hand, and each
// command sent is logged as text with the counter value at which it went out.
class LoopsSchedulerCore : public ::testing::Test {
 protected:
  // Applies the update at the current counter without moving it, so a test sets now_ or makes a
  // pass first to choose the moment of the update.
  Flow apply(SchedulerUpdate update) { return core_.apply(std::move(update), now_, emit()); }
  // The counter is stored before the pass because emit() stamps each line with now_.
  Flow pass_at(std::uint64_t now) {
    now_ = now;
    return core_.pass(now_, emit());
  }
  // Registers at the current counter, which becomes the loop's start unless phase_from names a
  // loop whose start it can take over.
  void register_loop(std::size_t slot, std::uint64_t length, std::vector<loops::LoopEvent> events,
                     std::optional<std::size_t> phase_from = std::nullopt) {
    ASSERT_EQ(apply(SchedulerUpdate::Register{loops::share_events(std::move(events)), slot, length, phase_from}),
              Flow::Continue);
  }
  // Passes from the current counter to `until`, `step` frames apart.
  void run_to(std::uint64_t until, std::uint64_t step) {
    while (now_ < until) pass_at(std::min(until, now_ + step));
  }
  // Empties the log as it returns it, so each expectation covers just the commands sent since the
  // previous take().
  std::vector<std::string> take() { return std::exchange(sent_, {}); }

  // Returning false tells the core that the receiver is gone; such a command is not logged.
  SchedulerCore::Emit emit() {
    return [this](LoopTriggerCommand command) {
      if (!receiver_alive_) return false;
      sent_.push_back(fmt::format("@{} {}", now_, describe(command)));
      return true;
    };
  }

  SchedulerCore core_;
  std::uint64_t now_ = 0;
  std::vector<std::string> sent_;
  bool receiver_alive_ = true;
};

TEST_F(LoopsSchedulerCore, HitsAreSentWhenTheClockReachesThem) {
  now_ = 1'000'000;
  register_loop(0, 88'200, {hit(1, 0), hit(2, 44'100)});
  EXPECT_THAT(take(), IsEmpty());  // no CycleStart for the first cycle
  pass_at(1'000'000);
  // One frame before pad 2 is due at 1,000,000 + 44,100, so this pass must send nothing; 1,088,199
  // checks the same edge for the wrap.
  pass_at(1'044'099);
  pass_at(1'044'100);
  pass_at(1'088'199);
  pass_at(1'088'200);
  EXPECT_THAT(take(), ElementsAre("@1000000 Event 0 pad=1", "@1044100 Event 0 pad=2", "@1088200 CycleStart 0",
                                  "@1088200 Event 0 pad=1"));
}

TEST_F(LoopsSchedulerCore, HitsNearACyclesEndAreSentBeforeTheWrap) {
  // The counter moves in device buffers: no pass falls between 88,150 and
  // the wrap at 88,200.
  register_loop(0, 88'200, {hit(0, 0), hit(1, 88'150)});
  pass_at(0);
  // Passes fall on multiples of 512: 88,064 is too early for the hit at 88,150, and the next,
  // 88,576, is already past the wrap. The late hit must therefore go out first, then the cycle
  // start and the new cycle's first hit.
  run_to(3 * 44'100, 512);
  EXPECT_THAT(take(), ElementsAre("@0 Event 0 pad=0", "@88576 Event 0 pad=1", "@88576 CycleStart 0",
                                  "@88576 Event 0 pad=0"));

  // Over many cycles and an awkward step, every hit is sent once per cycle,
  // in order, and never one at or past the length.
  register_loop(1, 1'000, {hit(0, 0), hit(1, 500), hit(2, 999), hit(3, 1'000), hit(4, 5'000)});
  // Slot 1 starts here, and run_to clips its last step to land exactly 100 cycles later. That pass
  // opens one more cycle, hence the extra CycleStart and pad 0 at the end of the expected list.
  const std::uint64_t start = now_;
  run_to(start + 100'000, 337);
  std::vector<std::string> pads;
  for (const std::string& line : take()) {
    // Slot 0 is still scheduled and wraps during this run, so its lines are filtered out. Cutting
    // at the first space drops the time stamp, which depends on the step.
    if (line.find("Event 1 ") != std::string::npos || line.ends_with("CycleStart 1")) {
      pads.push_back(line.substr(line.find(' ') + 1));
    }
  }
  std::vector<std::string> expected;
  for (int cycle = 0; cycle < 100; ++cycle) {
    if (cycle > 0) expected.push_back("CycleStart 1");
    for (const int pad : {0, 1, 2}) expected.push_back(fmt::format("Event 1 pad={}", pad));
  }
  expected.push_back("CycleStart 1");
  expected.push_back("Event 1 pad=0");
  EXPECT_EQ(pads, expected);
}

TEST_F(LoopsSchedulerCore, SkippedCyclesAreNotReplayed) {
  register_loop(0, 1'000, {hit(0, 0), hit(1, 200), hit(2, 900)});
  pass_at(100);
  // Position 3,250 is 250 frames into the fourth cycle, so the hits at 0 and 200 are due and the
  // one at 900 is not. Three wraps give a single CycleStart, and what was left of the first cycle
  // is dropped.
  pass_at(3'250);  // held up for three cycles
  EXPECT_THAT(take(), ElementsAre("@100 Event 0 pad=0", "@3250 CycleStart 0", "@3250 Event 0 pad=0",
                                  "@3250 Event 0 pad=1"));
}

TEST_F(LoopsSchedulerCore, ReplacingEventsKeepsThePhase) {
  register_loop(0, 88'200, {hit(9, 0)});
  pass_at(50'000);
  (void)take();
  // At position 50,000 the new hits at 0 and 44,100 count as passed and wait for the next cycle;
  // only the one at 60,000 is still ahead.
  ASSERT_EQ(apply(SchedulerUpdate::ReplaceEvents{loops::share_events({hit(1, 0), hit(2, 44'100), hit(3, 60'000)}), 0}),
            Flow::Continue);
  run_to(88'199, 1'000);
  EXPECT_THAT(take(), ElementsAre("@60000 Event 0 pad=3"));
  pass_at(88'200);
  EXPECT_THAT(take(), ElementsAre("@88200 CycleStart 0", "@88200 Event 0 pad=1"));
}

TEST_F(LoopsSchedulerCore, ANewLengthRederivesCycleAndPhase) {
  register_loop(0, 88'200, {hit(1, 0), hit(2, 90'000), hit(3, 150'000)});
  run_to(100'000, 1'000);
  (void)take();
  ASSERT_EQ(apply(SchedulerUpdate::ReplaceEventsAndLength{
                loops::share_events({hit(1, 0), hit(2, 90'000), hit(3, 150'000)}), 0, 176'400}),
            Flow::Continue);
  // Under the old length, frame 100,000 lay in the second cycle; under 176,400 it lies in the
  // first. The hits at 0 and 90,000 are then behind the position, which leaves index 2 as the next
  // to send.
  EXPECT_EQ(core_.loops().at(0).cycles_completed, 0u);
  EXPECT_EQ(core_.loops().at(0).next_index, 2u);
  run_to(176'399, 1'000);
  EXPECT_THAT(take(), ElementsAre("@150000 Event 0 pad=3"));
  pass_at(176'400);
  EXPECT_THAT(take(), ElementsAre("@176400 CycleStart 0", "@176400 Event 0 pad=1"));

  // A length of 0 changes only events and length.
  ASSERT_EQ(apply(SchedulerUpdate::ReplaceEventsAndLength{loops::share_events({hit(1, 0)}), 0, 0}), Flow::Continue);
  EXPECT_EQ(core_.loops().at(0).cycles_completed, 1u);
  // With no length there is no wrap, and the hit at 0 was already sent in the current cycle, so
  // the loop stays silent.
  pass_at(500'000);
  EXPECT_THAT(take(), IsEmpty());
}

TEST_F(LoopsSchedulerCore, RemoveAndUpdatesForUnscheduledSlots) {
  EXPECT_EQ(apply(SchedulerUpdate::Remove{4}), Flow::Continue);
  EXPECT_EQ(apply(SchedulerUpdate::InsertEvent{hit(0, 0), 4}), Flow::Continue);
  EXPECT_EQ(apply(SchedulerUpdate::ReplaceEvents{loops::share_events({hit(0, 0)}), 4}), Flow::Continue);
  EXPECT_EQ(apply(SchedulerUpdate::ReplaceEventsAndLength{loops::share_events({hit(0, 0)}), 4, 9}), Flow::Continue);
  // Setting the master cycle schedules no loop by itself.
  EXPECT_EQ(apply(SchedulerUpdate::SetMasterCycle{88'200, 44'100}), Flow::Continue);
  EXPECT_TRUE(core_.loops().empty());
  pass_at(10);
  EXPECT_THAT(take(), IsEmpty());

  register_loop(4, 100, {});
  now_ = 20;
  EXPECT_EQ(apply(SchedulerUpdate::Remove{4}), Flow::Continue);
  // The removal itself sends this CycleStart: at 20 of 100 frames no wrap has happened. Removing
  // an unscheduled slot sends nothing.
  EXPECT_THAT(take(), ElementsAre("@20 CycleStart 4"));
  EXPECT_TRUE(core_.loops().empty());
}

TEST_F(LoopsSchedulerCore, AnInsertedHitSoundsFromTheNextCycleAndNothingIsSentTwice) {
  register_loop(0, 1'000, {hit(1, 0), hit(2, 100), hit(3, 200)});
  pass_at(150);
  EXPECT_THAT(take(), ElementsAre("@150 Event 0 pad=1", "@150 Event 0 pad=2"));
  ASSERT_EQ(apply(SchedulerUpdate::InsertEvent{hit(7, 50), 0}), Flow::Continue);   // already passed
  ASSERT_EQ(apply(SchedulerUpdate::InsertEvent{hit(8, 150), 0}), Flow::Continue);  // at the current position
  ASSERT_EQ(apply(SchedulerUpdate::InsertEvent{hit(9, 600), 0}), Flow::Continue);  // still ahead
  pass_at(999);
  EXPECT_THAT(take(), ElementsAre("@999 Event 0 pad=3", "@999 Event 0 pad=9"));
  // Position 199 of the second cycle takes in the inserted hits at 50 and 150, in time order among
  // the old ones, and stops one frame short of pad 3 at 200.
  pass_at(1'199);
  EXPECT_THAT(take(), ElementsAre("@1199 CycleStart 0", "@1199 Event 0 pad=1", "@1199 Event 0 pad=7",
                                  "@1199 Event 0 pad=2", "@1199 Event 0 pad=8"));
}

// InsertEvent changes the scheduled list in place, so sharing the caller's list would let the
// insertion show up there.
TEST_F(LoopsSchedulerCore, TheSchedulerKeepsItsOwnCopyOfEachList) {
  const loops::SharedEvents events = loops::share_events({hit(1, 0), hit(2, 500)});
  ASSERT_EQ(apply(SchedulerUpdate::Register{events, 0, 1'000, std::nullopt}), Flow::Continue);
  ASSERT_EQ(apply(SchedulerUpdate::InsertEvent{hit(3, 200), 0}), Flow::Continue);
  EXPECT_EQ(events->size(), 2u);  // the main thread's list is untouched
  EXPECT_EQ(core_.loops().at(0).events.size(), 3u);
}

TEST_F(LoopsSchedulerCore, ALoopWithoutACycleSendsItsHitsAtTimeZeroOnce) {
  now_ = 300;
  register_loop(2, 0, {hit(1, 0), hit(2, 0), hit(3, 5)});
  pass_at(300);
  // However far the counter moves, the hit at 5 is never sent and the hits at 0 do not repeat.
  pass_at(100'000);
  EXPECT_THAT(take(), ElementsAre("@300 Event 2 pad=1", "@300 Event 2 pad=2"));
}

TEST_F(LoopsSchedulerCore, RegisterRestartsTheCycleAtTheCurrentClock) {
  register_loop(0, 1'000, {hit(1, 0), hit(2, 500)});
  pass_at(700);
  (void)take();
  // The new start is 700, so pad 2 is due at 1,200. The old cycle's wrap at 1,000 no longer
  // exists, and the restart sends no CycleStart.
  register_loop(0, 1'000, {hit(1, 0), hit(2, 500)});
  pass_at(700);
  pass_at(1'199);
  pass_at(1'200);
  EXPECT_THAT(take(), ElementsAre("@700 Event 0 pad=1", "@1200 Event 0 pad=2"));
}

TEST_F(LoopsSchedulerCore, ARegisterInPhaseTakesTheOtherLoopsStart) {
  now_ = 1'000;
  register_loop(0, 88'200, {});
  pass_at(100'000);  // slot 0 is 10,800 frames into its second cycle
  (void)take();
  register_loop(1, 22'050, {hit(1, 0), hit(2, 5'000), hit(3, 20'000)}, 0);
  EXPECT_EQ(core_.loops().at(1).start_position, 1'000u);
  // Counted from the shared start, 99,000 frames have passed: four cycles of 22,050 make 88,200,
  // and the position is 10,800. The hits at 0 and 5,000 are behind it. The next cycle start is due
  // at 111,250 and seen by the pass at 111,264.
  EXPECT_EQ(core_.loops().at(1).cycles_completed, 4u);
  run_to(177'400, 512);
  std::vector<std::string> starts;
  for (const std::string& line : take()) {
    if (line.find("CycleStart") != std::string::npos) starts.push_back(line);
  }
  // Every fourth cycle start of slot 1 falls on one of slot 0.
  EXPECT_THAT(starts, ElementsAre("@111264 CycleStart 1", "@133792 CycleStart 1", "@155808 CycleStart 1",
                                  "@177400 CycleStart 0", "@177400 CycleStart 1"));

  // A reference that is not scheduled, or has no cycle: an ordinary start.
  register_loop(5, 0, {});
  // The counter moves on after slot 5 was registered, so taking over that loop's start would give
  // 177,400 instead of 200,000.
  now_ = 200'000;
  register_loop(2, 1'000, {hit(1, 0)}, 5);
  register_loop(3, 1'000, {hit(1, 0)}, 7);
  EXPECT_EQ(core_.loops().at(2).start_position, 200'000u);
  EXPECT_EQ(core_.loops().at(3).start_position, 200'000u);
  EXPECT_EQ(core_.loops().at(3).next_index, 0u);
}

TEST_F(LoopsSchedulerCore, AGoneReceiverStopsAtOnce) {
  register_loop(0, 1'000, {hit(1, 0), hit(2, 0)});
  register_loop(1, 1'000, {hit(1, 0)});
  receiver_alive_ = false;
  EXPECT_EQ(pass_at(0), Flow::Stop);
  // A hit counts as sent only once its send succeeds, so the index must not have moved.
  EXPECT_EQ(core_.loops().at(0).next_index, 0u);  // ended at the first failed send
  EXPECT_EQ(core_.loops().at(1).next_index, 0u);
  // Removing a scheduled loop has to send its CycleStart, so a gone receiver turns the usual
  // Continue into Stop.
  EXPECT_EQ(apply(SchedulerUpdate::Remove{1}), Flow::Stop);
  EXPECT_EQ(apply(SchedulerUpdate::Shutdown{}), Flow::Stop);
}

}  // namespace
