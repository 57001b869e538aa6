// The engine tick's transport and the loop replay, against their shares of
// the 2 ms engine period ("tick_percent"):
//   - bench_engine_tick_idle: ten playing loops and ten scenes, nothing due:
//     at most 1 % (20 µs);
//   - bench_engine_tick_cued_starts: ten cued, quantized loops of 1,000
//     events each start in one tick and are sent through the update
//     channel; their quantized lists were made when they were cued, as the
//     cue key does: at most 10 %;
//   - bench_engine_tick_cued_starts_unprepared: the same with lists that
//     were never made before (a loop cued by other means, or edited while
//     cued), so the tick quantizes all 10,000 events itself: no limit, for
//     reference;
//   - bench_loop_trigger: handle_loop_trigger for 32 hits of a playing loop
//     with a playback port that sounds at once: at most 5 %.
// Setting each iteration up is left out of the time. Run with
// --benchmark_repetitions=10 for the medians.

#include "app/engine_tick.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "app/fake_playback.hpp"
#include "app/loop_trigger.hpp"
#include "app/state.hpp"
#include "core/channel.hpp"
#include "loops/quantize_service.hpp"
#include "support/app_state_fixture.hpp"

namespace {

using loops::LoopEvent;
using loops::LoopState;

constexpr double kEnginePeriodSeconds = 0.002;
constexpr std::uint64_t kLength = 88'200;

loops::SharedEvents events_of_size(std::size_t count) {
  std::vector<LoopEvent> events;
  for (std::size_t i = 0; i < count; ++i) {
    events.push_back(
        LoopEvent{static_cast<std::uint8_t>(i % 10), (i * 7'919) % kLength, 127, std::nullopt, std::nullopt});
  }
  loops::sort_by_time(events);
  return loops::share_events(std::move(events));
}

// Times `body` alone in each iteration, after `prepare`.
template <typename Prepare, typename Body>
void run_timed(benchmark::State& bench, Prepare prepare, Body body) {
  double seconds = 0.0;
  for (auto _ : bench) {
    prepare();
    const auto start = std::chrono::steady_clock::now();
    body();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    bench.SetIterationTime(elapsed.count());
    seconds += elapsed.count();
  }
  bench.counters["tick_percent"] = 100.0 * seconds / static_cast<double>(bench.iterations()) / kEnginePeriodSeconds;
}

// An application state on the system clock whose loop bridge sends into a
// channel that each iteration's preparation empties.
struct TransportRig {
  TransportRig() {
    auto [sender, receiver] = core::channel<loops::SchedulerUpdate>();
    updates = std::move(receiver);
    state().services.loops.bridge().connect(std::move(sender));
  }
  app::AppState& state() { return fixture.state(); }
  void drain() {
    while (updates.try_recv()) {
    }
  }

  test_support::AppStateFixture fixture{test_support::AppStateOptions{.clock = std::make_shared<core::SystemClock>()}};
  transport_test::FakePlayback playback;
  core::Receiver<loops::SchedulerUpdate> updates = core::channel<loops::SchedulerUpdate>().second;
};

void bench_engine_tick_idle(benchmark::State& bench) {
  TransportRig rig;
  app::AppState& state = rig.state();
  const loops::SharedEvents events = events_of_size(4);
  for (loops::LoopSlot& slot : state.services.loops.slots()) {
    slot.state = LoopState::Playing{0, state.now(), events, kLength, false};
  }
  for (std::size_t i = 0; i < scenes::kSceneCount; ++i) {
    state.services.scenes.scenes[i].loop_mask[i] = true;
    state.services.scenes.scenes[i].state = scenes::SceneRunState::Stopped{};
  }
  run_timed(
      bench, [] {}, [&] { app::advance_transport(state, rig.playback); });
}
BENCHMARK(bench_engine_tick_idle)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Ten slots cued for now with quantized loops of 1,000 events; `prepared`
// makes each slot's list at cue time, otherwise every cue brings a list
// never quantized before.
void run_cued_starts(benchmark::State& bench, bool prepared) {
  TransportRig rig;
  app::AppState& state = rig.state();
  const loops::SharedEvents events = events_of_size(1'000);
  for (loops::LoopSlot& slot : state.services.loops.slots()) {
    slot.loop_quantize_params = loops::QuantizeParams{};
  }
  run_timed(
      bench,
      [&] {
        rig.drain();
        const loops::Instant due = state.now();
        for (loops::LoopSlot& slot : state.services.loops.slots()) {
          const loops::SharedEvents cued = prepared ? events : loops::share_events(*events);
          slot.state = LoopState::Cued{kLength, cued, due};
          if (prepared) (void)loops::events_for_scheduler(slot, cued, kLength);
        }
      },
      [&] { app::advance_transport(state, rig.playback); });
}

void bench_engine_tick_cued_starts(benchmark::State& bench) { run_cued_starts(bench, /*prepared=*/true); }
BENCHMARK(bench_engine_tick_cued_starts)->UseManualTime()->Unit(benchmark::kMicrosecond);

void bench_engine_tick_cued_starts_unprepared(benchmark::State& bench) { run_cued_starts(bench, /*prepared=*/false); }
BENCHMARK(bench_engine_tick_cued_starts_unprepared)->UseManualTime()->Unit(benchmark::kMicrosecond);

void bench_loop_trigger(benchmark::State& bench) {
  TransportRig rig;
  app::AppState& state = rig.state();
  for (std::size_t pad = 0; pad < drum_pads::kPadCount; ++pad) {
    state.services.drum_pads.pad(pad).path = "/samples/kit/pad_" + std::to_string(pad) + ".wav";
  }
  state.services.loops.slots()[4].state = LoopState::Playing{0, state.now(), events_of_size(32), kLength, false};
  std::vector<loops::LoopTriggerCommand> hits;
  for (std::uint8_t i = 0; i < 32; ++i) {
    hits.emplace_back(loops::LoopTriggerCommand::Event{4, static_cast<std::uint8_t>(i % 10), 127, std::nullopt});
  }
  rig.playback.plays.reserve(64);
  run_timed(
      bench, [&] { rig.playback.plays.clear(); },
      [&] {
        for (const loops::LoopTriggerCommand& hit : hits) app::handle_loop_trigger(state, rig.playback, hit);
      });
}
BENCHMARK(bench_loop_trigger)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
