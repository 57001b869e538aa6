// The recorder over a ten-minute 48 kHz stereo take: one recording tick
// (a tick's worth of input arriving, the meters, the 512-bin waveform) and
// one recorder frame of the finished take at 200x60 (its review waveform),
// each against 3 % of the 33 ms interface tick. And the input callback over
// scripted 512-frame buffers with delivery on, against 1 % of a buffer's
// real-time length (10.7 ms at 48 kHz).

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "app/modals/recording_view.hpp"
#include "audio/recording/service.hpp"
#include "support/frame_share.hpp"
#include "support/null_input.hpp"
#include "tui/buffer.hpp"
#include "ui/audio_recording/audio_recording.hpp"

namespace {

constexpr std::uint32_t kRate = 48'000;
constexpr std::size_t kTakeSeconds = 600;
// 33 ms of stereo input.
constexpr std::size_t kTickFrames = kRate * 33 / 1000;

std::vector<float> tone(std::size_t frames, std::size_t channels) {
  std::vector<float> samples(frames * channels);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>((i * 7919) % 2000) / 2000.0f - 0.5f;
  return samples;
}

struct TenMinuteTake {
  TenMinuteTake()
      : inputs(test_support::NullInputs::create({{"Pair", 2, kRate}})),
        service(std::filesystem::temp_directory_path() / "velko-bench-recordings", inputs.devices()) {
    service.arm(audio::recording::trigger::Manual{}, now);
    const std::vector<float> second = tone(kRate, 2);
    for (std::size_t s = 0; s < kTakeSeconds; ++s) {
      // Half a second per buffer keeps within the input's pool of blocks.
      inputs.system->capture(std::span<const float>(second).first(second.size() / 2));
      inputs.system->capture(std::span<const float>(second).last(second.size() / 2));
      service.tick(meters, now);
    }
  }

  test_support::NullInputs inputs;
  audio::recording::RecordingService service;
  audio::recording::RecorderMeters meters;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
};

void BM_recording_tick_of_a_ten_minute_take(benchmark::State& state) {
  TenMinuteTake take;
  const std::vector<float> tick_input = tone(kTickFrames, 2);
  for (auto _ : state) {
    take.inputs.system->capture(tick_input);
    benchmark::DoNotOptimize(take.service.tick(take.meters, take.now));
  }
  state.counters["take_seconds"] = static_cast<double>(take.service.take().size()) / (2.0 * kRate);
  bench_support::report_frame_share(state);
}
BENCHMARK(BM_recording_tick_of_a_ten_minute_take)->Unit(benchmark::kMicrosecond);

void BM_recording_review_frame_of_a_ten_minute_take(benchmark::State& state) {
  TenMinuteTake take;
  take.service.stop_recording(take.now + std::chrono::seconds(kTakeSeconds));
  app::modals::record::RecordingViewState view;
  tui::Buffer buffer = tui::Buffer::empty({0, 0, 200, 60});
  for (auto _ : state) {
    ui::audio_recording::draw_audio_recording_view(buffer, buffer.area(), view, take.service.state());
    benchmark::ClobberMemory();
  }
  bench_support::report_frame_share(state);
}
BENCHMARK(BM_recording_review_frame_of_a_ten_minute_take)->Unit(benchmark::kMicrosecond);

void BM_recording_input_callback(benchmark::State& state) {
  auto inputs = test_support::NullInputs::create({{"Quad", 4, kRate}});
  auto input = inputs.devices().open(std::nullopt, audio::input::StereoChannels{3, 4});
  if (!input) {
    state.SkipWithError("no null input");
    return;
  }
  (*input)->set_recording(true);
  const std::vector<float> buffer = tone(512, 4);
  std::size_t buffers = 0;
  for (auto _ : state) {
    inputs.system->capture(buffer);
    if (++buffers % 16 == 0) {
      state.PauseTiming();
      (*input)->drain([](std::span<const float> block) { benchmark::DoNotOptimize(block.data()); });
      state.ResumeTiming();
    }
  }
  // The share of a buffer's real-time length one callback takes.
  state.counters["buffer_percent"] = benchmark::Counter(
      512.0 / kRate / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_recording_input_callback)->Unit(benchmark::kMicrosecond);

}  // namespace
