// The loop scheduler's pass and the quantizer's effective events, against
// their budgets:
//   - one pass over ten loops of 1,000 events, with no hit due and with one
//     hit due per loop; the "period_percent" counter is the share of the
//     1 ms pass period one pass takes, whose median should stay below 2 %
//     (20 µs);
//   - effective_events of 10,000 events, which should stay below 1 ms (half
//     an engine tick); "tick_percent" is its share of the 2 ms tick.
// Run with --benchmark_repetitions=10 for the medians.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "core/channel.hpp"
#include "loops/quantize.hpp"
#include "loops/scheduler.hpp"
#include "loops/state.hpp"

namespace {

using loops::LoopEvent;
using loops::LoopTriggerCommand;
using loops::SchedulerCore;
using loops::SchedulerUpdate;

constexpr std::size_t kLoops = 10;
constexpr std::size_t kEvents = 1'000;
constexpr double kPassPeriodSeconds = 0.001;
constexpr double kEngineTickSeconds = 0.002;

// Ten loops whose events lie `spacing` frames apart in cycles of
// `length` frames, all registered at frame 0.
SchedulerCore ten_loops(std::uint64_t spacing, std::uint64_t length) {
  SchedulerCore core;
  const SchedulerCore::Emit ignore = [](LoopTriggerCommand) { return true; };
  for (std::size_t slot = 0; slot < kLoops; ++slot) {
    std::vector<LoopEvent> events;
    for (std::size_t i = 0; i < kEvents; ++i) {
      events.push_back(LoopEvent{static_cast<std::uint8_t>(slot), i * spacing, 127, std::nullopt, std::nullopt});
    }
    (void)core.apply(SchedulerUpdate::Register{loops::share_events(std::move(events)), slot, length, std::nullopt}, 0,
                     ignore);
  }
  return core;
}

void report_period_share(benchmark::State& state, double seconds) {
  state.counters["period_percent"] =
      100.0 * seconds / static_cast<double>(state.iterations()) / kPassPeriodSeconds;
}

void BM_LoopSchedulerPassNoHitDue(benchmark::State& state) {
  // Events 1,000 frames apart; the clock stands between two of them.
  SchedulerCore core = ten_loops(1'000, kEvents * 1'000);
  std::size_t sent = 0;
  const SchedulerCore::Emit count = [&sent](LoopTriggerCommand) {
    ++sent;
    return true;
  };
  (void)core.pass(500, count);
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(core.pass(500, count));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    seconds += elapsed.count();
  }
  report_period_share(state, seconds);
}
BENCHMARK(BM_LoopSchedulerPassNoHitDue)->UseManualTime()->Unit(benchmark::kMicrosecond);

// One event every frame; the clock moves one frame per pass, so each pass
// sends one hit per loop (and a cycle start every 1,000 passes), through the
// real trigger channel, which the "main loop" drains outside the timing.
void BM_LoopSchedulerPassOneHitDuePerLoop(benchmark::State& state) {
  SchedulerCore core = ten_loops(1, kEvents);
  auto [sender, receiver] = core::channel<LoopTriggerCommand>();
  const SchedulerCore::Emit send = [&sender](LoopTriggerCommand command) { return sender.send(std::move(command)); };
  std::uint64_t now = 0;
  (void)core.pass(now, send);
  double seconds = 0.0;
  for (auto _ : state) {
    ++now;
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(core.pass(now, send));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    seconds += elapsed.count();
    while (receiver.try_recv()) {
    }
  }
  report_period_share(state, seconds);
}
BENCHMARK(BM_LoopSchedulerPassOneHitDuePerLoop)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_LoopsEffectiveEvents10k(benchmark::State& state) {
  std::vector<LoopEvent> events;
  for (std::uint64_t i = 0; i < 10'000; ++i) {
    // Times out of order, so the sort has work to do.
    events.push_back(LoopEvent{static_cast<std::uint8_t>(i % 10), (i * 7'919) % 88'200, 127, std::nullopt, std::nullopt});
  }
  loops::TrackQuantizeParams tracks{};
  tracks[3] = loops::QuantizeParams{loops::NoteValue::Triplet1_16, 50, 2};
  const loops::QuantizeParams loop{loops::NoteValue::Note1_16, 66, -1};
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(loops::effective_events(events, loop, tracks, 88'200, 22'050));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    seconds += elapsed.count();
  }
  state.counters["tick_percent"] = 100.0 * seconds / static_cast<double>(state.iterations()) / kEngineTickSeconds;
}
BENCHMARK(BM_LoopsEffectiveEvents10k)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
