// The loop transport as the performance effects read it: tempo, quantized
// starts and trigger lengths.
#include "perform_fx/transport.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "state/persistence.hpp"
#include "support/fake_clock.hpp"

namespace {

using perform_fx::FxDivision;
using perform_fx::FxQuantize;
using perform_fx::TransportSnapshot;

// The tempo follows from the beat: 44,100 × 60 / 22,050 = 120 BPM. A beat of zero frames gives an
// infinite bpm, not a trap, because the division is done in double.
TransportSnapshot playing_at(std::uint64_t per_beat, std::uint32_t rate = 44'100,
                             std::optional<std::uint64_t> master_start = std::nullopt) {
  return TransportSnapshot{.bpm = rate * 60.0 / per_beat,
                           .samples_per_beat = per_beat,
                           .sample_rate = rate,
                           .any_playing = true,
                           .master_start = master_start};
}

// The delay is the distance to the next multiple of the grid. At 22,050 frames a beat a bar is
// 88,200: from 100,000 the next line is 176,400, so 76,400 remain. With a master started at 10,000
// the position is 90,000 and 86,400 remain.
TEST(PerformFxTransport, QuantizedStartsWaitForTheNextGridLine) {
  struct Case {
    std::string_view name;
    TransportSnapshot transport;
    FxQuantize quantize;
    std::uint64_t now;
    std::optional<std::uint64_t> delay;
  };
  // Keeps its tempo, so only the missing playback can be what rules out a delay.
  TransportSnapshot stopped = playing_at(22'050);
  stopped.any_playing = false;
  // The reverse: something plays, but there is no beat to build a grid from.
  TransportSnapshot no_tempo{.sample_rate = 44'100, .any_playing = true};
  const std::vector<Case> cases = {
      {"next bar at 120 BPM", playing_at(22'050), FxQuantize::NextBar, 100'000, 76'400},
      {"counted from a master started at 0", playing_at(22'050, 44'100, 0), FxQuantize::NextBar, 100'000, 76'400},
      {"counted from the master's start", playing_at(22'050, 44'100, 10'000), FxQuantize::NextBar, 100'000, 86'400},
      {"a master starting later counts from 0", playing_at(22'050, 44'100, 200'000), FxQuantize::NextBar, 100'000,
       76'400},
      {"on a line: a whole grid", playing_at(22'050), FxQuantize::NextBar, 88'200, 88'200},
      {"next grid: half beats", playing_at(22'050), FxQuantize::NextGrid, 100'000, 10'250},
      {"next two bars", playing_at(22'050), FxQuantize::Next2Bars, 200'000, 152'800},
      {"off", playing_at(22'050), FxQuantize::Off, 100'000, std::nullopt},
      {"nothing playing", stopped, FxQuantize::NextBar, 100'000, std::nullopt},
      {"no tempo", no_tempo, FxQuantize::NextBar, 100'000, std::nullopt},
      {"zero frames a beat", playing_at(0), FxQuantize::NextBar, 100'000, std::nullopt},
  };
  // Half beats are 11,025 frames, so 100,000 waits for 110,250; two bars are 176,400, so 200,000
  // waits for 352,800.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(perform_fx::quantized_start_delay(c.transport, c.quantize, c.now), c.delay);
  }
}

// Lengths count both channels, twice the frames. The first is the division itself; the second, in
// these cases, is the longer of the division and one beat: an eighth at 30,000 frames a beat gives
// 2 × 15,000 and 2 × 30,000.
TEST(PerformFxTransport, TriggerLengthsAreDivisionsInStereoSamples) {
  // Without a tempo the lengths fall back to 120 BPM: a bar is 4 × 22,050 frames, or 176,400
  // samples.
  const TransportSnapshot none{.sample_rate = 44'100};
  EXPECT_EQ(perform_fx::trigger_lengths(none, FxDivision::Bar1), (perform_fx::TriggerLengths{176'400, 176'400}));
  EXPECT_EQ(perform_fx::trigger_lengths(none, FxDivision::Div1_16), (perform_fx::TriggerLengths{11'025, 44'100}));
  EXPECT_EQ(perform_fx::trigger_lengths(playing_at(30'000), FxDivision::Div1_8),
            (perform_fx::TriggerLengths{30'000, 60'000}));
  EXPECT_EQ(perform_fx::trigger_lengths(TransportSnapshot{.sample_rate = 48'000}, FxDivision::Bar2),
            (perform_fx::TriggerLengths{384'000, 384'000}));
}

class TransportSnapshotTest : public ::testing::Test {
 protected:
  // Slot 0 the master, of `length` frames.
  void master_of(std::uint64_t length) {
    state::SavedLoop loop;
    loop.duration_samples = length;
    loop.state = state::SavedLoopState::Stopped;
    loops::LoopEvent hit;
    hit.velocity = 127;
    loop.events = {hit};
    manager.restore_from_saved({loop}, 0);
  }
  void play_master(std::uint64_t start) {
    // Reads the loop out of the slot before its state is replaced, and dereferences it unchecked,
    // so master_of must have run first.
    const auto loop = manager.slots()[0].state.loop();
    manager.slots()[0].state = loops::LoopState::Playing{start, clock->now(), loop->events, loop->length, false};
  }
  // Declared before the manager, which is built from it: members are initialized in order of
  // declaration.
  std::shared_ptr<test_support::FakeClock> clock = std::make_shared<test_support::FakeClock>();
  loops::LoopManager manager{clock, 44'100};
};

TEST_F(TransportSnapshotTest, WithoutAMasterThereIsNoTempo) {
  const TransportSnapshot snapshot = perform_fx::TransportClock::snapshot(manager);
  EXPECT_EQ(snapshot, (TransportSnapshot{.sample_rate = 44'100}));
}

TEST_F(TransportSnapshotTest, TheMasterLoopGivesTheTempo) {
  // Four beats of 22,050 frames, which at 44,100 Hz is half a second each.
  master_of(88'200);  // one bar of 4/4
  TransportSnapshot snapshot = perform_fx::TransportClock::snapshot(manager);
  EXPECT_EQ(snapshot.samples_per_beat, 22'050u);
  EXPECT_DOUBLE_EQ(*snapshot.bpm, 120.0);
  EXPECT_FALSE(snapshot.any_playing);
  play_master(10'000);
  snapshot = perform_fx::TransportClock::snapshot(manager);
  EXPECT_TRUE(snapshot.any_playing);
  EXPECT_EQ(snapshot.master_start, 10'000u);
}

TEST_F(TransportSnapshotTest, TimeSignaturesWithAZeroCrashNothing) {
  master_of(88'200);
  // Covers a zero in either place and in both. Whatever beat results, the bpm must be present and
  // finite, and a zero beat must come with 120 rather than a division by zero.
  for (const loops::TimeSignature signature : {loops::TimeSignature{4, 0}, loops::TimeSignature{0, 4},
                                               loops::TimeSignature{0, 0}}) {
    manager.slots()[0].time_signature = signature;
    const TransportSnapshot snapshot = perform_fx::TransportClock::snapshot(manager);
    ASSERT_TRUE(snapshot.bpm);
    EXPECT_TRUE(std::isfinite(*snapshot.bpm));
    if (snapshot.samples_per_beat == 0u) {
      EXPECT_EQ(*snapshot.bpm, 120.0);
    }
  }
  // The loop accepts a zero beat without requiring one; this signature must give it.
  manager.slots()[0].time_signature = {4, 0};
  EXPECT_EQ(perform_fx::TransportClock::snapshot(manager).samples_per_beat, 0u);
}

// Three frames split over four beats round down to zero frames a beat.
TEST_F(TransportSnapshotTest, AThreeFrameMasterCrashesNothing) {
  master_of(3);
  play_master(0);
  const TransportSnapshot snapshot = perform_fx::TransportClock::snapshot(manager);
  EXPECT_EQ(snapshot.samples_per_beat, 0u);
  EXPECT_EQ(perform_fx::quantized_start_delay(snapshot, FxQuantize::NextBar, 5), std::nullopt);
  // A beat of zero is not a missing tempo: the lengths become zero instead of falling back to 120
  // BPM.
  EXPECT_EQ(perform_fx::trigger_lengths(snapshot, FxDivision::Bar1), (perform_fx::TriggerLengths{0, 0}));
}

}  // namespace
