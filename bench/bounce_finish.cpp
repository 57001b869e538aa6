// The bounce's main-thread work, on a 48 kHz bounce with every pad sounding:
//
//   BM_bounce_finish       finish_background_bounce of a 60 s bounce: the
//                          master and ten track files assembled from the
//                          captured blocks, levelled and written; at most
//                          2 % of the bounce's length (1.2 s);
//   BM_bounce_write_wav    write_wav of 60 s of stereo alone; at most 0.2 %
//                          (120 ms);
//   BM_bounce_tick_drain   one interface tick of a running bounce (the drain
//                          of what ten voices' capture taps sent in 33 ms,
//                          the pool's refill, the position in the plan), the
//                          audio rendered outside the timing on a
//                          null-backend output; at most 1 % of the 33 ms
//                          frame.
//
// The names are lower case so that a filter on "bounce" finds them.
// "length_percent" is the share of the bounce's length one iteration takes,
// "frame_percent" the share of the interface frame. Wall time is measured:
// the files go to a temporary HOME, removed at the end.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "app/modals/bounce.hpp"
#include "app/playback_port.hpp"
#include "app/state.hpp"
#include "audio/capture/capture.hpp"
#include "audio/capture/wav.hpp"
#include "audio/engine/null_backend.hpp"
#include "audio/player/output_player.hpp"
#include "support/app_state_fixture.hpp"
#include "support/frame_share.hpp"

namespace {

namespace bounce = app::modals::bounce;
using audio::capture::CapturedChunk;
using bench_support::BenchHome;

constexpr std::uint32_t kRate = 48'000;
constexpr std::uint64_t kBounceSeconds = 60;
constexpr std::uint64_t kBounceFrames = kRate * kBounceSeconds;
constexpr std::size_t kVoices = 10;

// What a finished bounce's capture holds: each channel's 50 ms blocks over
// the whole length, in the order the taps send them, each voice a tone.
std::vector<CapturedChunk> captured_voices() {
  const std::size_t block = audio::capture::chunk_frames(kRate);
  std::vector<CapturedChunk> chunks;
  for (std::uint64_t start = 0; start < kBounceFrames; start += block) {
    for (std::size_t channel = 0; channel < kVoices; ++channel) {
      CapturedChunk chunk{channel, start, std::vector<float>(block * 2)};
      const double hz = 110.0 * static_cast<double>(channel + 1);
      for (std::size_t i = 0; i < block; ++i) {
        const double t = static_cast<double>(start + i) / kRate;
        chunk.samples[2 * i] = chunk.samples[2 * i + 1] =
            static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * hz * t));
      }
      chunks.push_back(std::move(chunk));
    }
  }
  return chunks;
}

// The share of the bounce's length (60 s) one iteration takes.
void report_length_share(benchmark::State& bench) {
  bench.counters["length_percent"] =
      benchmark::Counter(static_cast<double>(kBounceSeconds) / 100.0,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

class NoOpener final : public platform::Opener {
 public:
  core::Result<void> open_url(std::string_view) override { return {}; }
  core::Result<void> open_folder(const std::filesystem::path&) override { return {}; }
};

// An application state in a temporary HOME with the seams of a bounce that
// opens no folder and starts no video.
struct BounceRig {
  BenchHome home;
  test_support::AppStateFixture fixture;
  app::AppState& state = fixture.state();
  app::ServicePlaybackPort playback = app::playback_port(state);
  NoOpener opener;
  bounce::BounceSeams seams{.opener = &opener, .files = &fs::os_file_system(), .launch_video = {}};
};

void BM_bounce_finish(benchmark::State& bench) {
  BounceRig rig;
  app::AppState& state = rig.state;
  const std::vector<CapturedChunk> chunks = captured_voices();

  for (auto _ : bench) {
    bench.PauseTiming();
    app::AppUiState& ui = state.ui;
    ui.bounce_running = true;
    ui.bounce_options = app::BounceOptions{.export_master = true, .export_channels = true, .export_wav = true};
    ui.bounce_sample_rate = kRate;
    ui.bounce_total_samples = kBounceFrames;
    ui.bounce_output_path = rig.home.path() / "bench bounce.wav";
    ui.bounce_chunks = chunks;
    bench.ResumeTiming();

    bounce::finish_background_bounce(state, rig.playback, rig.seams);

    bench.PauseTiming();
    const std::string shown = ui.notification ? ui.notification->text : std::string();
    if (shown.find("+ 10 tracks") == std::string::npos) {
      bench.SkipWithError(("the bounce did not write its eleven files: " + shown).c_str());
      break;
    }
    bench.ResumeTiming();
  }
  report_length_share(bench);
  bounce::BOUNCE_JUST_COMPLETED.exchange(false);
  bounce::FIRST_EXPORT_MILESTONE_NEEDS_SAVE.exchange(false);
}
BENCHMARK(BM_bounce_finish)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_bounce_write_wav(benchmark::State& bench) {
  const BenchHome home;
  std::vector<float> master(kBounceFrames * 2);
  for (std::size_t i = 0; i < master.size(); ++i) {
    master[i] = static_cast<float>(0.5 * std::sin(static_cast<double>(i) * 0.001));
  }
  const std::filesystem::path path = home.path() / "master.wav";
  for (auto _ : bench) {
    if (const auto written = audio::capture::write_wav(path, master, kRate); !written) {
      bench.SkipWithError(written.error().full_message().c_str());
      break;
    }
  }
  report_length_share(bench);
}
BENCHMARK(BM_bounce_write_wav)->Unit(benchmark::kMillisecond)->UseRealTime();

audio::player::SharedSamples stereo_tone(double hz) {
  std::vector<float> samples(std::size_t{kRate} * 2 * 2);
  for (std::size_t frame = 0; frame < kRate * 2; ++frame) {
    const double t = static_cast<double>(frame) / kRate;
    samples[2 * frame] = samples[2 * frame + 1] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * hz * t));
  }
  return std::make_shared<const std::vector<float>>(std::move(samples));
}

void BM_bounce_tick_drain(benchmark::State& bench) {
  BounceRig rig;
  app::AppState& state = rig.state;

  auto system = audio::engine::NullAudioSystem::create();
  const audio::engine::StreamConfig config{2, kRate, audio::engine::SampleFormat::F32};
  system->set_devices({audio::engine::NullDevice{"null", true, config, {}}});
  auto created =
      audio::player::OutputPlayer::create(system->backend(), std::nullopt, settings::AudioHostChoice::Auto);
  if (!created) {
    bench.SkipWithError(created.error().full_message().c_str());
    return;
  }
  audio::player::OutputPlayer& player = **created;

  // The bounce as start_bounce leaves it, with a plan far longer than the
  // run, so no tick finishes it or launches a scene.
  auto [capture, receiver] =
      audio::capture::CaptureState::create(kRate, state.shared_clock(), bounce::kCapturePoolBlocks);
  capture.exchange_active(true);
  audio::player::CaptureSlots slots{};
  for (std::size_t pad = 0; pad < slots.size(); ++pad) slots[pad] = capture.handle(pad);
  player.set_capture_handles(std::move(slots));
  for (std::size_t pad = 0; pad < kVoices; ++pad) {
    const auto played =
        player.play_pad(pad, "tone.wav", 2, kRate, stereo_tone(110.0 * static_cast<double>(pad + 1)), true, std::nullopt);
    if (!played) {
      bench.SkipWithError(played.error().full_message().c_str());
      return;
    }
  }
  app::AppUiState& ui = state.ui;
  ui.bounce_capture = std::move(capture);
  ui.bounce_chunk_rx = std::move(receiver);
  ui.bounce_running = true;
  ui.bounce_started_at = state.now();
  ui.bounce_sample_rate = kRate;
  ui.bounce_playlist = {app::BouncePlanEntry{0, kRate * 3'600, 1}};
  ui.bounce_total_samples = kRate * 3'600;

  constexpr auto kTick = std::chrono::milliseconds(33);
  constexpr std::size_t kTickFrames = kRate * 33 / 1000;
  std::vector<std::byte> buffer(kTickFrames * 2 * sizeof(float));
  for (auto _ : bench) {
    bench.PauseTiming();
    // The output plays the tick's 33 ms, and the clock moves on by as much.
    system->render(kTickFrames, buffer);
    rig.fixture.fake_clock()->advance(kTick);
    bench.ResumeTiming();
    bounce::advance_bounce(state, rig.playback, rig.seams);
  }
  if (!ui.bounce_running || ui.bounce_chunks.empty() || ui.bounce_chunk_rx->lost_blocks() > 0) {
    bench.SkipWithError("the taps' blocks did not all reach the bounce");
  }
  bench.counters["blocks_per_tick"] =
      static_cast<double>(ui.bounce_chunks.size()) / static_cast<double>(bench.iterations());
  bench_support::report_frame_share(bench);
  bounce::cleanup_bounce(state, rig.playback);
}
// One minute of ticks: the bounce's chunks grow as in a one-minute bounce.
BENCHMARK(BM_bounce_tick_drain)->Iterations(1'800)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
