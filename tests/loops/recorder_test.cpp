// The recorded-length rule and the conversions between clock time and frames.
#include "loops/recorder.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "loops/loops_fixture.hpp"

namespace {

using loops::QuantizedDuration;
using loops_test::kRate;

class LoopsRecordedLength : public loops_test::LoopsFixture {};

TEST_F(LoopsRecordedLength, TakesAgainstAPlayingReferenceCycle) {
  struct Case {
    std::string name;
    std::uint64_t offset;  // frames into the reference cycle at which the take began
    std::uint64_t take;    // frames recorded
    QuantizedDuration expected;
  };
  // One bar of 88,200 frames; the grace of a subdivision is min(22,050, 8,820).
  const std::vector<Case> cases = {
      {"a half", 0, 30'000, {44'100, 52'920, true}},
      {"a quarter", 0, 20'000, {22'050, 30'870, true}},
      {"an exact eighth", 0, 11'025, {11'025, 19'845, true}},
      {"a very short take still gets a sixteenth", 0, 10, {5'512, 14'332, true}},
      {"just past a half: one cycle", 0, 44'101, {88'200, 176'400, false}},
      {"one cycle, begun late", 10'000, 100'000, {88'200, 166'400, false}},
      {"two cycles", 10'000, 170'000, {176'400, 254'600, false}},
      {"four cycles", 0, 300'000, {352'800, 441'000, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    loops::LoopManager manager(clock, kRate);
    const loops::Instant reference_start = clock->now();
    manager.slots()[4].state = loops::LoopState::Playing{0, reference_start, loops::share_events({}), 88'200, false};
    // The take begins in the reference's second cycle: a reference must
    // have started before the take.
    const loops::Instant started = reference_start + loops::duration_of_frames(88'200 + c.offset, kRate);
    const loops::Instant now = started + loops::duration_of_frames(c.take, kRate);
    const std::optional<QuantizedDuration> duration = loops::get_quantized_duration(manager, started, now);
    ASSERT_TRUE(duration);
    EXPECT_EQ(*duration, c.expected);
    EXPECT_GE(duration->overrun_limit, c.take);
  }
}

TEST_F(LoopsRecordedLength, TheShortestLoopPlayingSinceBeforeTheTakeIsTheReference) {
  const loops::Instant t0 = clock->now();
  play(0, 176'400);
  play(1, 88'200);
  play(2, 88'200);  // an equal length: the lower slot is the reference
  advance_frames(5'000);
  play(3, 1'000);  // started at the same instant as the take: not earlier, so not the reference
  const loops::Instant started = clock->now();
  manager.slots()[2].state.get<loops::LoopState::Playing>()->started_at = t0 + loops::duration_of_frames(1, kRate);
  const auto duration = loops::get_quantized_duration(manager, started, started + loops::duration_of_frames(30'000, kRate));
  ASSERT_TRUE(duration);
  EXPECT_EQ(duration->length, 44'100u);
  // Offsets count from slot 1's start: 5,000 frames in, so 88,200 - 5,000 + 88,200.
  const auto longer = loops::get_quantized_duration(manager, started, started + loops::duration_of_frames(90'000, kRate));
  EXPECT_EQ(longer->overrun_limit, 171'400u);
}

TEST_F(LoopsRecordedLength, WithoutAPlayingLoopTheMasterCycleAppliesFromTheTakesStart) {
  const loops::Instant started = clock->now();
  EXPECT_FALSE(loops::get_quantized_duration(manager, started, started + loops::duration_of_frames(30'000, kRate)));

  // The first take keeps its raw length and becomes the master; stopped, it
  // is no reference, but its cycle is the default.
  ASSERT_EQ(record(0, 88'200), 0u);
  manager.toggle_play(0, 0);
  ASSERT_TRUE(state(0).is<loops::LoopState::Stopped>());
  advance_frames(10'000);
  const loops::Instant later = clock->now();
  const auto duration = loops::get_quantized_duration(manager, later, later + loops::duration_of_frames(100'000, kRate));
  ASSERT_TRUE(duration);
  EXPECT_EQ(*duration, (QuantizedDuration{88'200, 176'400, false}));
}

TEST_F(LoopsRecordedLength, HugeCyclesSaturate) {
  // At the highest rate a century of recording is more frames than 64 bits hold.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  loops::LoopManager manager(clock, std::numeric_limits<std::uint32_t>::max());
  manager.slots()[0].state = loops::LoopState::Playing{0, clock->now(), loops::share_events({}), kMax / 2 + 1, false};
  const loops::Instant started = clock->now() + std::chrono::seconds(1);
  const auto duration = loops::get_quantized_duration(manager, started, started + std::chrono::hours(24 * 365 * 100));
  ASSERT_TRUE(duration);
  EXPECT_EQ(*duration, (QuantizedDuration{kMax, kMax, false}));
}

TEST(LoopsFrames, ConvertBetweenClockTimeAndFrames) {
  using std::chrono::nanoseconds;
  EXPECT_EQ(loops::frames_in(std::chrono::milliseconds(1'300), kRate), 57'330u);
  EXPECT_EQ(loops::frames_in(nanoseconds(22'675), kRate), 0u);  // just under one frame
  EXPECT_EQ(loops::frames_in(nanoseconds(22'676), kRate), 1u);
  EXPECT_EQ(loops::frames_in(-std::chrono::seconds(1), kRate), 0u);
  EXPECT_EQ(loops::duration_of_frames(44'100, kRate), std::chrono::seconds(1));
  EXPECT_EQ(loops::duration_of_frames(1, kRate), nanoseconds(22'676));  // rounded up
  EXPECT_EQ(loops::duration_of_frames(std::numeric_limits<std::uint64_t>::max(), 1),
            nanoseconds(std::numeric_limits<nanoseconds::rep>::max()));
}

}  // namespace
