// The channel editor overlay's cost at 200x60: the overlay alone, drawn over
// a CREATE frame that was drawn once beforehand (each iteration starts from
// a copy of it), for a looping pad with a ducking source and a full 240-tick
// history with trigger and cycle marks. Budget: 6 % of the 33 ms interface
// tick (about 2 ms). The "stem_probes" counter counts every stem-side call
// other than the cached tool flag during the timed frames; it must stay 0.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>

#include "app/state.hpp"
#include "support/app_state_fixture.hpp"
#include "support/counting_stem_side.hpp"
#include "tui/buffer.hpp"
#include "tui/frame.hpp"
#include "ui/channel_detail/channel_detail.hpp"
#include "ui/draw.hpp"

namespace {

constexpr tui::Rect kScreen{0, 0, 200, 60};

void fill_history(mixer::ChannelOutputBuffer& history, std::size_t channel) {
  std::array<float, 10> levels{};
  std::array<float, 10> ducks{};
  for (std::size_t tick = 0; tick < 240; ++tick) {
    levels[channel] = 0.5f + 0.5f * std::sin(0.1f * static_cast<float>(tick));
    ducks[channel] = tick % 16 < 4 ? 0.6f : 0.0f;
    history.record_tick(levels, ducks);
    if (tick % 30 == 0) history.push_trigger_mark(channel);
    if (tick % 60 == 0) history.push_cycle_mark(channel);
  }
}

void BM_ChannelOverlay(benchmark::State& bench) {
  auto probes = std::make_shared<int>(0);
  test_support::AppStateFixture fixture(test_support::counting_stem_options(probes));
  app::AppState& state = fixture.state();
  const std::filesystem::path loop = "/bench/Samples/Loops/drum_loop_120.wav";
  state.services.drum_pads.pad(2).path = loop;
  state.services.drum_pads.pad(2).name = "Drum Loop";
  state.services.drum_pads.pad(5).path = "/bench/Samples/kick.wav";
  state.services.drum_pads.pad(5).name = "Kick";
  state.services.sample_types.set_loop_mode(loop, true);
  state.services.mixer.channels[2].duck_source = 5;
  state.services.mixer.channels[2].sync = mixer::SyncMultiple::X2;
  state.services.mixer.names[2] = "Break";
  state.services.mixer.peak_levels[2] = 0.7f;
  state.services.mixer.peak_times[2] = state.now();
  state.ui.pad_levels[2] = 0.6f;
  fill_history(state.services.output_buffer, 2);

  tui::Buffer below = tui::Buffer::empty(kScreen);
  {
    tui::Frame frame(below);
    ui::draw(frame, state);
  }
  state.ui.channel_detail = mixer::ChannelDetailState{
      .channel = 2, .selected = mixer::ChannelDetailControl::Pan, .editing_name = false};

  tui::Buffer buffer = below;
  const int probes_before = *probes;
  for (auto _ : bench) {
    buffer = below;
    tui::Frame frame(buffer);
    ui::channel_detail::draw_channel_detail_overlay(frame, state);
    benchmark::DoNotOptimize(buffer);
  }
  bench.counters["stem_probes"] = *probes - probes_before;
}
BENCHMARK(BM_ChannelOverlay)->Unit(benchmark::kMillisecond);

}  // namespace
