// The MIDI path's costs:
//   - the input callback (handle_midi_message) on a 3-byte message, against
//     the 960 µs such a message takes on a MIDI cable ("cable_percent", at
//     most 1 %);
//   - the interface tick's drain of 2,000 monitor messages plus a 200x60
//     frame of the monitor under the All filter, against the 33 ms period
//     ("period_percent", at most 3 %);
//   - a 200x60 frame of the action menu with 131 mappings (every action
//     bound), against the same period (at most 2 %);
//   - the latency from an RtMidiOut port on the test services' JACK server
//     (1,024-frame periods at 48 kHz) to the dispatch of the event on the
//     main thread: median at most 2 periods (42.7 ms), 95th percentile
//     printed. It needs `scripts/test-services start` and the environment
//     of its test-services.env.
// The percentages are inverted rates, which the library prints with an "s"
// after them.

#include <rtmidi/RtMidi.h>
#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "app/midi.hpp"
#include "core/clock.hpp"
#include "feature_flags/cache.hpp"
#include "midi/rtmidi_backend.hpp"
#include "midi/service.hpp"
#include "support/app_state_fixture.hpp"
#include "tui/buffer.hpp"
#include "tui/frame.hpp"
#include "ui/draw.hpp"

namespace {

using namespace std::chrono_literals;

constexpr double kCableMicroseconds = 960.0;
constexpr double kPeriodMicroseconds = 33'000.0;

void bench_midi_handle_message(benchmark::State& state) {
  auto [events_tx, events_rx] = core::channel<midi::MidiEvent>();
  auto [monitor_tx, monitor_rx] = core::channel<midi::monitor::MonitorEvent>();
  const midi::service::ConnectionState port{std::move(events_tx), std::move(monitor_tx), "velko-kbd:out"};
  const std::uint8_t note[] = {0x99, 36, 100};
  std::uint64_t time_us = 0;
  for (auto _ : state) {
    midi::service::handle_midi_message(time_us++, note, port);
    // The main thread takes them as it would.
    benchmark::DoNotOptimize(events_rx.try_recv());
    benchmark::DoNotOptimize(monitor_rx.try_recv());
  }
  state.counters["cable_percent"] = benchmark::Counter(
      kCableMicroseconds * 1e-6 / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(bench_midi_handle_message);

void draw_frame(app::AppState& state, tui::Buffer& buffer) {
  buffer.reset();
  tui::Frame frame(buffer);
  ui::draw(frame, state);
  benchmark::DoNotOptimize(buffer);
}

void bench_midi_drain_and_monitor_frame(benchmark::State& state) {
  const feature_flags::ScopedFlags flags(feature_flags::FlagMap{{"midi", true}});
  test_support::AppStateFixture fixture;
  app::AppState& app_state = fixture.state();
  app_state.ui.tab = app::AppTab::Midi;
  app_state.ui.midi_show_mappings = false;
  app_state.ui.midi_monitor.filter = midi::monitor::MonitorFilter::All;
  auto [tx, rx] = core::channel<midi::monitor::MonitorEvent>();
  app_state.services.midi_monitor_rx.emplace(std::move(rx));
  const std::vector<std::uint8_t> kinds[] = {{0x90, 60, 100}, {0xB1, 74, 127}, {0xF8}, {0xE0, 0, 64}};
  std::vector<midi::monitor::MonitorEvent> batch;
  for (std::uint64_t i = 0; i < 2000; ++i) batch.push_back(midi::monitor::describe("velko-kbd:out", i * 1000, kinds[i % 4]));
  tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, 200, 60});
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& event : batch) tx.send(event);
    state.ResumeTiming();
    app::midi::drain_midi_monitor(app_state);
    draw_frame(app_state, buffer);
  }
  state.counters["period_percent"] = benchmark::Counter(
      kPeriodMicroseconds * 1e-6 / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(bench_midi_drain_and_monitor_frame)->Unit(benchmark::kMicrosecond);

void bench_midi_action_menu_with_131_mappings(benchmark::State& state) {
  const feature_flags::ScopedFlags flags(feature_flags::FlagMap{{"midi", true}});
  test_support::AppStateFixture fixture;
  app::AppState& app_state = fixture.state();
  auto& table = app_state.ui.settings.midi.mappings;
  std::uint8_t number = 0;
  auto next_control = [&number] {
    const midi::MidiControl control{static_cast<std::uint8_t>(number / 128), midi::MidiMessageType::NoteOn,
                                    static_cast<std::uint8_t>(number % 128)};
    ++number;
    return control;
  };
  table.set(next_control(), midi::TransportAction{});
  for (std::uint8_t i = 0; i < 10; ++i) {
    table.set(next_control(), midi::PadAction{i});
    table.set(next_control(), midi::LoopSlotAction{i});
    table.set(next_control(), midi::SceneSlotAction{i});
    for (std::uint8_t c = 0; c < 10; ++c) table.set(next_control(), midi::PadChopAction{i, c});
  }
  app_state.ui.tab = app::AppTab::Midi;
  app_state.ui.midi_learn = midi::MidiLearnState{
      midi::learn::Choosing{midi::MidiControl{15, midi::MidiMessageType::ControlChange, 1}, midi::LearnCursor{3, 4, 5}},
      table, 0};
  tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, 200, 60});
  for (auto _ : state) draw_frame(app_state, buffer);
  state.counters["mappings"] = static_cast<double>(table.size());
  state.counters["period_percent"] = benchmark::Counter(
      kPeriodMicroseconds * 1e-6 / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(bench_midi_action_menu_with_131_mappings)->Unit(benchmark::kMicrosecond);

void bench_midi_jack_latency(benchmark::State& state) {
  if (std::getenv("JACK_DEFAULT_SERVER") == nullptr) {
    state.SkipWithError("no JACK server: run scripts/test-services start and load test-services.env");
    return;
  }
  const std::string client = fmt::format("velko-bench-{}", ::getpid());
  RtMidiOut out(RtMidi::UNIX_JACK, client);
  out.openVirtualPort("out");
  auto backend = midi::make_rtmidi_backend(midi::MidiApi::Jack, std::make_shared<core::SystemClock>());
  midi::service::MidiService service = midi::service::MidiService::start(*backend);
  auto events = service.take_event_receiver();
  test_support::AppStateFixture fixture;
  app::AppState& app_state = fixture.state();
  // The dispatch finds the control bound to a loop slot, as a user's would.
  app_state.ui.settings.midi.mappings.set(midi::MidiControl{0, midi::MidiMessageType::NoteOn, 60},
                                          midi::LoopSlotAction{0});
  std::vector<double> latencies_ms;
  for (auto _ : state) {
    std::vector<unsigned char> note{0x90, 60, 100};
    const auto sent = std::chrono::steady_clock::now();
    out.sendMessage(&note);
    std::optional<midi::MidiEvent> event;
    while (auto received = events->recv_timeout(2s)) {
      if (received->number == 60) {
        event = *received;
        break;
      }
    }
    if (!event) {
      state.SkipWithError("no event arrived within 2 s");
      return;
    }
    app::midi::handle_midi_event(app_state, *event);
    latencies_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sent).count());
    std::this_thread::sleep_for(7ms);  // off the period grid, so that sends fall anywhere in a cycle
  }
  std::ranges::sort(latencies_ms);
  const auto at = [&](double fraction) {
    return latencies_ms[std::min(latencies_ms.size() - 1, static_cast<std::size_t>(fraction * latencies_ms.size()))];
  };
  state.counters["median_ms"] = at(0.5);
  state.counters["p95_ms"] = at(0.95);
  state.counters["limit_ms"] = 2 * 1024.0 / 48.0;
}
BENCHMARK(bench_midi_jack_latency)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
