// The quantization arithmetic: grid times of single hits, the effective
// events of a loop and the list a slot hands to the scheduler.
#include "loops/quantize.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "loops/quantize_service.hpp"
#include "loops/state.hpp"
#include "support/alloc_counter.hpp"

namespace {

using loops::LoopEvent;
using loops::NoteValue;
using loops::QuantizeParams;
using loops::quantize_event;

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// One bar of 4/4 at 120 BPM and 44,100 frames per second: a tick is
// 229.6875 frames.
constexpr std::uint64_t kBar = 88'200;
constexpr std::uint64_t kBeat = 22'050;

TEST(LoopsQuantizeEvent, GridTimesOfSingleHits) {
  struct Case {
    std::string name;
    std::uint64_t t, length, spb;
    QuantizeParams params;
    std::uint64_t expected;
  };
  const std::vector<Case> cases = {
      {"sixteenth snaps to tick 48", 12'000, kBar, kBeat, {NoteValue::Note1_16, 50, 0}, 11'025},
      {"quarter snaps up to the cycle end and wraps", 87'900, kBar, kBeat, {NoteValue::Note1_4, 50, 0}, 0},
      {"a negative shift never wraps backwards", 700, kBar, kBeat, {NoteValue::Off, 50, -5}, 0},
      {"Off moves back to the start of its tick", 700, kBar, kBeat, {NoteValue::Off, 50, 0}, 689},
      {"Off with a positive shift", 700, kBar, kBeat, {NoteValue::Off, 50, 2}, 1148},
      // Swing 66 on sixteenths: the off-beat line lies 32 ticks after the
      // pair start (tick 32 = 7,350 frames), not 24.
      {"swing 66 moves the off-beat", 7'000, kBar, kBeat, {NoteValue::Note1_16, 66, 0}, 7'350},
      {"swing 66 keeps the on-beat", 1'000, kBar, kBeat, {NoteValue::Note1_16, 66, 0}, 0},
      {"swing 40 acts as 50", 6'000, kBar, kBeat, {NoteValue::Note1_16, 40, 0}, 5'513},
      {"swing 90 acts as 75", 8'400, kBar, kBeat, {NoteValue::Note1_16, 90, 0}, 8'269},
      {"swing 75 itself", 8'400, kBar, kBeat, {NoteValue::Note1_16, 75, 0}, 8'269},
      {"swing has no effect on eighth triplets", 7'000, kBar, kBeat, {NoteValue::Triplet1_8, 66, 0}, 7'350},
      {"swing has no effect on quarters", 12'000, kBar, kBeat, {NoteValue::Note1_4, 75, 0}, kBeat},
      {"swing on eighths", 14'000, kBar, kBeat, {NoteValue::Note1_8, 66, 0}, 14'470},
      {"straight eighths", 14'000, kBar, kBeat, {NoteValue::Note1_8, 50, 0}, 11'025},
      // Tick 36 lies halfway between the lines at 24 and 48.
      {"a halfway hit goes to the earlier line", 8'269, kBar, kBeat, {NoteValue::Note1_16, 50, 0}, 5'513},
      {"time past the cycle is taken modulo the length", kBar + 12'000, kBar, kBeat,
       {NoteValue::Note1_16, 50, 0}, 11'025},
      // Tick 384 + 127 is frame 117,370, which lies 29,170 frames into the next cycle.
      {"a shift past the cycle end wraps into the cycle", 87'000, kBar, kBeat, {NoteValue::Note1_4, 50, 127}, 29'170},
      {"zero length gives the time back", 12'345, 0, kBeat, {NoteValue::Note1_16, 50, 0}, 12'345},
      {"zero frames per beat gives the time back", 12'345, kBar, 0, {NoteValue::Note1_16, 50, 0}, 12'345},
      // Lengths and beats beyond 2^32 need more than 64-bit products.
      {"a beat of 2^40 frames", (1ull << 40) + 5, 1ull << 42, 1ull << 40, {NoteValue::Note1_4, 50, 0}, 1ull << 40},
      {"the largest length", kMax - 1, kMax, kMax / 4, {NoteValue::Note1_4, 50, 0}, kMax - 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(quantize_event(c.t, c.length, c.spb, c.params), c.expected);
  }
}

// Random hits on real loop shapes (four beats a cycle): every result lies
// inside the cycle, and snapping an already snapped hit changes nothing.
TEST(LoopsQuantizeEvent, ResultsStayInTheCycleAndSnappingIsStable) {
  std::mt19937_64 random(20240101);
  std::uniform_int_distribution<std::uint64_t> lengths(96, 1ull << 44);
  std::uniform_int_distribution<int> grids(0, 7);
  std::uniform_int_distribution<int> swings(0, 255);
  std::uniform_int_distribution<int> shifts(-128, 127);
  for (int i = 0; i < 20'000; ++i) {
    const std::uint64_t length = lengths(random);
    const std::uint64_t spb = loops::samples_per_beat(4, 4, 1, length);
    const std::uint64_t t = std::uniform_int_distribution<std::uint64_t>(0, length * 3)(random);
    const auto grid = static_cast<NoteValue>(grids(random));
    const QuantizeParams params{grid, static_cast<std::uint8_t>(swings(random)),
                                static_cast<std::int8_t>(shifts(random))};
    SCOPED_TRACE(::testing::Message() << "t=" << t << " length=" << length << " grid=" << loops::name(grid)
                                      << " swing=" << int(params.swing_percent) << " shift=" << int(params.shift_ticks));
    const std::uint64_t once = quantize_event(t, length, spb, params);
    ASSERT_LT(once, length);
    if (grid != NoteValue::Off) {
      const QuantizeParams no_shift{grid, params.swing_percent, 0};
      const std::uint64_t snapped = quantize_event(t, length, spb, no_shift);
      ASSERT_EQ(quantize_event(snapped, length, spb, no_shift), snapped);
    }
  }
}

// The grid arithmetic written the plain way, with a 128-bit division for
// every step, as the oracle of the faster path (reciprocal divisions, the
// work done once per list).
std::uint64_t plain_quantize(std::uint64_t t, std::uint64_t length, std::uint64_t spb, const QuantizeParams& p) {
  __extension__ typedef unsigned __int128 U128;
  __extension__ typedef __int128 I128;
  if (length == 0 || spb == 0) return t;
  const U128 tick = (static_cast<U128>(spb) << 32) / 96;
  if (tick == 0) return t;
  const auto position = static_cast<I128>((static_cast<U128>(t % length) << 32) / tick);
  const auto step = static_cast<I128>(loops::grid_ticks(p.note_value));
  I128 snapped = position;
  if (step != 0 && loops::swing_applies(p.note_value) && p.swing_percent != 50) {
    const double swing = std::clamp<double>(p.swing_percent, 50.0, 75.0);
    const auto offset = static_cast<I128>(std::round(2.0 * static_cast<double>(step) * swing / 100.0));
    I128 best_distance = -1;
    for (I128 line = position / step - 2; line <= position / step + 2; ++line) {
      if (line < 0) continue;
      const I128 candidate = line / 2 * 2 * step + (line % 2 == 1 ? offset : 0);
      const I128 distance = candidate < position ? position - candidate : candidate - position;
      if (best_distance < 0 || distance < best_distance) {
        snapped = candidate;
        best_distance = distance;
      }
    }
  } else if (step != 0) {
    const I128 past = position % step;
    snapped = step - past < past ? position - past + step : position - past;
  }
  snapped += p.shift_ticks;
  if (snapped <= 0) return 0;
  const U128 frames = (static_cast<U128>(snapped) * tick + (U128{1} << 31)) >> 32;
  return static_cast<std::uint64_t>(frames % length);
}

TEST(LoopsQuantizeEvent, EveryPathGivesThePlainArithmeticsResult) {
  std::mt19937_64 random(7);
  std::uniform_int_distribution<int> grids(0, 7);
  std::uniform_int_distribution<int> swings(0, 255);
  std::uniform_int_distribution<int> shifts(-128, 127);
  std::uniform_int_distribution<int> magnitudes(1, 63);
  for (int i = 0; i < 50'000; ++i) {
    // Lengths from a few frames to the whole 64-bit range, so that both the
    // 64-bit and the 128-bit paths are taken.
    const std::uint64_t length = std::uniform_int_distribution<std::uint64_t>(1, (1ull << magnitudes(random)))(random);
    const std::uint64_t spb = i % 7 == 0 ? std::uniform_int_distribution<std::uint64_t>(0, kMax)(random)
                                         : loops::samples_per_beat(4, 4, 1, length);
    const std::uint64_t t = i % 5 == 0 ? std::uniform_int_distribution<std::uint64_t>(0, kMax)(random)
                                       : std::uniform_int_distribution<std::uint64_t>(0, length - 1)(random);
    const QuantizeParams params{static_cast<NoteValue>(grids(random)), static_cast<std::uint8_t>(swings(random)),
                                static_cast<std::int8_t>(shifts(random))};
    SCOPED_TRACE(::testing::Message() << "t=" << t << " length=" << length << " spb=" << spb
                                      << " grid=" << loops::name(params.note_value)
                                      << " swing=" << int(params.swing_percent) << " shift=" << int(params.shift_ticks));
    const std::uint64_t expected = plain_quantize(t, length, spb, params);
    ASSERT_EQ(quantize_event(t, length, spb, params), expected);
    const std::vector<LoopEvent> one = loops::effective_events({{0, t, 127, {}, {}}}, params, {}, length, spb);
    ASSERT_EQ(one.at(0).timestamp_samples, expected);
  }
}

TEST(LoopsSortByTime, GivesTheStableSortsOrderForEveryShapeOfList) {
  // Times only; the pad number records the original position.
  const std::vector<std::vector<std::uint64_t>> lists = {
      {},
      {5},
      {1, 2, 2, 3},
      {4, 5, 9, 0, 0, 5},        // a quantized loop whose last hits wrapped to the start
      {7, 7, 7, 1, 7, 8},        // two runs with equal times across them
      {3, 1, 2, 0},              // no runs at all
      {1, 5, 2, 6, 3, 7, 0, 0},  // many runs
  };
  for (const std::vector<std::uint64_t>& times : lists) {
    SCOPED_TRACE(::testing::PrintToString(times));
    std::vector<LoopEvent> events;
    for (std::size_t i = 0; i < times.size(); ++i) events.push_back({static_cast<std::uint8_t>(i), times[i], 127, {}, {}});
    std::vector<LoopEvent> expected = events;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const LoopEvent& a, const LoopEvent& b) { return a.timestamp_samples < b.timestamp_samples; });
    loops::sort_by_time(events);
    EXPECT_EQ(events, expected);
  }
}

TEST(LoopsQuantizeEvent, SamplesPerBeatOfASlot) {
  EXPECT_EQ(loops::samples_per_beat(4, 4, 1, kBar), kBeat);
  EXPECT_EQ(loops::samples_per_beat(4, 4, 1, 2 * kBar), 2 * kBeat);  // an extended loop: the grid doubles
  EXPECT_EQ(loops::samples_per_beat(3, 4, 1, 66'150), 22'050);
  EXPECT_EQ(loops::samples_per_beat(6, 8, 2, 132'300), 22'050);
  EXPECT_EQ(loops::samples_per_beat(4, 4, 1, 10), 2);  // truncated
  EXPECT_EQ(loops::samples_per_beat(0, 4, 1, kBar), kBar);  // no beats: the whole length
  EXPECT_EQ(loops::samples_per_beat(4, 4, 0, kBar), kBar);
}

TEST(LoopsEffectiveEvents, QuantizesFromTheUnquantizedTimeAndSorts) {
  const std::vector<LoopEvent> events = {
      {1, 12'000, 127, {}, {}},
      {2, 30'000, 100, 4, 700},  // already moved when recorded: 700 is its source time
      {3, 10'000, 90, {}, {}},
  };
  loops::TrackQuantizeParams tracks{};
  tracks[3] = QuantizeParams{NoteValue::Note1_4, 50, 0};  // pad 3's own setting wins
  const std::vector<LoopEvent> quantized =
      loops::effective_events(events, QuantizeParams{NoteValue::Note1_16, 50, 0}, tracks, kBar, kBeat);
  ASSERT_EQ(quantized.size(), 3u);
  EXPECT_EQ(quantized[0], (LoopEvent{2, 0, 100, 4, 700}));
  EXPECT_EQ(quantized[1], (LoopEvent{3, 0, 90, {}, {}}));  // the stable sort keeps pad 2 first
  EXPECT_EQ(quantized[2], (LoopEvent{1, 11'025, 127, {}, {}}));

  // Without any setting the source times come back, sorted.
  const std::vector<LoopEvent> plain = loops::effective_events(events, std::nullopt, {}, kBar, kBeat);
  EXPECT_EQ(plain[0].timestamp_samples, 700u);
  EXPECT_EQ(plain[1].timestamp_samples, 10'000u);
  EXPECT_EQ(plain[2].timestamp_samples, 12'000u);
  EXPECT_TRUE(loops::effective_events({}, QuantizeParams{}, tracks, kBar, kBeat).empty());
}

TEST(LoopsEventsForScheduler, AnUnquantizedSlotHandsOverItsOwnListWithoutAllocating) {
  loops::LoopSlot slot;
  const loops::SharedEvents events = loops::share_events({{0, 12'000, 127, {}, {}}, {1, 40'000, 127, {}, {}}});
  loops::SharedEvents handed;
  {
    test_support::AllocationCounter allocations;
    handed = loops::events_for_scheduler(slot, events, kBar);
    EXPECT_EQ(allocations.disarm(), 0u);
  }
  EXPECT_EQ(handed.get(), events.get());

  // One per-pad override makes a new quantized list; the other pad follows
  // no setting and keeps its time.
  slot.track_quantize_params[0] = QuantizeParams{NoteValue::Note1_16, 50, 0};
  const loops::SharedEvents quantized = loops::events_for_scheduler(slot, events, kBar);
  ASSERT_NE(quantized.get(), events.get());
  EXPECT_EQ((*quantized)[0].timestamp_samples, 11'025u);
  EXPECT_EQ((*quantized)[1].timestamp_samples, 40'000u);
  EXPECT_EQ((*events)[0].timestamp_samples, 12'000u);  // the slot's own list is untouched

  // An extended (two-bar) loop still counts four beats a cycle: its grid doubles.
  slot.track_quantize_params[0] = QuantizeParams{NoteValue::Note1_4, 50, 0};
  const loops::SharedEvents extended = loops::events_for_scheduler(slot, events, 2 * kBar);
  EXPECT_EQ((*extended)[0].timestamp_samples, 0u);  // a beat is 44,100 frames now
}

// A slot keeps the last quantized list it made: asked again with the same
// inputs it hands over that list; any changed input makes a new, correct one.
TEST(LoopsEventsForScheduler, TheKeptListServesOnlyTheInputsItWasMadeFrom) {
  loops::LoopSlot slot;
  slot.loop_quantize_params = QuantizeParams{NoteValue::Note1_16, 50, 0};
  const loops::SharedEvents events = loops::share_events({{0, 12'000, 127, {}, {}}, {1, 40'000, 127, {}, {}}});
  const loops::SharedEvents first = loops::events_for_scheduler(slot, events, kBar);
  {
    test_support::AllocationCounter allocations;
    EXPECT_EQ(loops::events_for_scheduler(slot, events, kBar).get(), first.get());
    EXPECT_EQ(allocations.disarm(), 0u);
  }

  struct Change {
    std::string name;
    std::function<void(loops::LoopSlot&)> apply;
    std::uint64_t length;
  };
  const std::vector<Change> changes = {
      {"another length: the grid doubles", [](loops::LoopSlot&) {}, 2 * kBar},
      {"the loop's grid", [](loops::LoopSlot& s) { s.loop_quantize_params->note_value = NoteValue::Note1_8; }, kBar},
      {"a pad's own grid",
       [](loops::LoopSlot& s) { s.track_quantize_params[0] = QuantizeParams{NoteValue::Note1_4, 50, 0}; }, kBar},
      {"the time signature", [](loops::LoopSlot& s) { s.time_signature.beats_per_bar = 3; }, kBar},
      {"the bars", [](loops::LoopSlot& s) { s.bars = 4; }, kBar},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    loops::LoopSlot changed = slot;
    change.apply(changed);
    const loops::SharedEvents made = loops::events_for_scheduler(changed, events, change.length);
    EXPECT_NE(made.get(), first.get());
    const loops::SharedEvents expected = loops::share_events(
        loops::effective_events(*events, changed.loop_quantize_params, changed.track_quantize_params, change.length,
                                changed.samples_per_beat(change.length)));
    EXPECT_EQ(*made, *expected);
    EXPECT_NE(*made, *first) << "the change moves some hit";
  }

  // Other events with the same content are another list: made anew.
  const loops::SharedEvents copy = loops::share_events(*events);
  const loops::SharedEvents remade = loops::events_for_scheduler(slot, copy, kBar);
  EXPECT_NE(remade.get(), first.get());
  EXPECT_EQ(*remade, *first);
}

}  // namespace
