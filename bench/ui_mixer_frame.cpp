// The mixer layout's frame cost at 200x60 (ui::draw: output history over the
// ten mixer strips, with the rows), ten pads each holding a decoded stereo
// sample, none playing, so every strip shows its sample's still level. Two
// runs, with samples of 1 s and of 60 s: after the first frame the cost must
// not grow with the sample's length (the still level is remembered per
// sample buffer). Also the loop view alone at 200x30 with 1,000 events in a
// playing loop. The budget for each is 15 % of the 33 ms interface tick
// (5 ms); the 60 s run must be within 20 % of the 1 s run.

#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/state.hpp"
#include "support/app_state_fixture.hpp"
#include "tui/buffer.hpp"
#include "tui/frame.hpp"
#include "ui/draw.hpp"
#include "ui/loop_visualizer/loop_events.hpp"

namespace {

constexpr tui::Rect kScreen{0, 0, 200, 60};

audio::decode::DecodedAudio sine_audio(const std::filesystem::path& path, std::size_t seconds) {
  const std::size_t frames = seconds * 44100;
  std::vector<float> samples(frames * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.5f * std::sin(0.01f * static_cast<float>(i));
  audio::decode::DecodedAudio audio;
  audio.path = path;
  audio.samples = std::make_shared<const std::vector<float>>(std::move(samples));
  audio.sample_rate = 44100;
  audio.channels = 2;
  audio.duration = audio::decode::duration_of(frames, 44100);
  audio.peaks = std::make_shared<const std::vector<float>>(256, 0.5f);
  return audio;
}

void BM_MixerFrame(benchmark::State& bench) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  const auto seconds = static_cast<std::size_t>(bench.range(0));
  for (std::size_t pad = 0; pad < 10; ++pad) {
    const std::filesystem::path path = fmt::format("/bench/pad_{}.wav", pad);
    state.services.drum_pads.pad(pad).path = path;
    state.services.drum_pads.pad(pad).name = fmt::format("Pad {}", pad);
    state.services.playback->insert_decoded(path, sine_audio(path, seconds));
  }
  int decoded = 0;
  for (std::size_t pad = 0; pad < 10; ++pad) {
    decoded += state.services.playback->get_decoded(*state.services.drum_pads.pad(pad).path) != nullptr;
  }
  bench.counters["decoded_pads"] = decoded;
  tui::Buffer buffer = tui::Buffer::empty(kScreen);
  auto draw = [&] {
    buffer.reset();
    tui::Frame frame(buffer);
    ui::draw(frame, state);
  };
  draw();  // the first frame reads every sample once
  for (auto _ : bench) {
    draw();
    benchmark::DoNotOptimize(buffer.content().data());
  }
}
BENCHMARK(BM_MixerFrame)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond);

void BM_MixerFrameLoopView1000Events(benchmark::State& bench) {
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  std::vector<loops::LoopEvent> events;
  constexpr std::uint64_t kLength = 4 * 44100;
  for (std::uint64_t i = 0; i < 1000; ++i) {
    events.push_back(loops::LoopEvent{static_cast<std::uint8_t>(i % 10), i * kLength / 1000, 127, std::nullopt, std::nullopt});
  }
  state.services.loops.slots()[0].state = loops::LoopState::Playing{
      .start_position = std::nullopt, .started_at = state.now(), .events = loops::share_events(std::move(events)), .length = kLength};
  tui::Buffer buffer = tui::Buffer::empty(tui::Rect{0, 0, 200, 30});
  for (auto _ : bench) {
    buffer.reset();
    ui::loop_visualizer::draw_loop_events(buffer, buffer.area(), state);
    benchmark::DoNotOptimize(buffer.content().data());
  }
}
BENCHMARK(BM_MixerFrameLoopView1000Events)->Unit(benchmark::kMillisecond);

}  // namespace
