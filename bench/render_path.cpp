// The whole render path of the output player on a 48 kHz stereo s16
// null-backend stream: ten looped pad voices of 44.1 kHz stereo samples (so
// every voice is resampled) with every stage engaged (gain 1.2, sat 0.5,
// ducking keyed on the next pad, pan 0.3, width 0.5, pitch 0.1, hpf 200,
// lpf 5000, reverb 0.5; fade, meter and mute always run), the preview voice,
// the master bus's block cycle with its two costliest performance effects
// running (vinyl_sim and daft_flanger), the session clock and the s16
// conversion, pulled in buffers as a device pulls them. The "budget_percent"
// counter is the share of a buffer's real-time length (512 / 48000 s =
// 10.67 ms for 512 frames) that rendering it takes; a Release build must
// stay at or below 3 % with 512-frame buffers and 5 % with 64-frame ones.
//
//   BM_RenderPathBuffer/taps:0/frames:512   as above;
//   BM_RenderPathBuffer/taps:1/frames:512   the same during a bounce: every
//                                pad voice behind a capture tap, its blocks
//                                drained as the interface tick drains them
//                                (outside the timing). It must stay within
//                                2 points of the case without taps;
//   BM_RenderPathBuffer/taps:0/frames:64    small buffers, for low latency.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "app/modals/bounce.hpp"
#include "audio/capture/capture.hpp"
#include "audio/engine/null_backend.hpp"
#include "audio/player/output_player.hpp"
#include "perform_fx/transport.hpp"

namespace {

constexpr std::uint32_t kOutputRate = 48'000;
constexpr std::uint32_t kSampleRate = 44'100;

audio::player::SharedSamples stereo_tone(double hz) {
  std::vector<float> samples;
  samples.reserve(std::size_t{kSampleRate} * 2 * 2);
  for (std::size_t frame = 0; frame < std::size_t{kSampleRate} * 2; ++frame) {
    const double t = static_cast<double>(frame) / kSampleRate;
    samples.push_back(static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * hz * t)));
    samples.push_back(static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * hz * 1.5 * t)));
  }
  return std::make_shared<const std::vector<float>>(std::move(samples));
}

void BM_RenderPathBuffer(benchmark::State& state) {
  auto system = audio::engine::NullAudioSystem::create();
  const audio::engine::StreamConfig config{2, kOutputRate, audio::engine::SampleFormat::I16};
  system->set_devices({audio::engine::NullDevice{"null", true, config, {}}});
  auto created =
      audio::player::OutputPlayer::create(system->backend(), std::nullopt, settings::AudioHostChoice::Auto);
  if (!created) {
    state.SkipWithError(created.error().full_message().c_str());
    return;
  }
  audio::player::OutputPlayer& player = **created;
  const bool tapped = state.range(0) != 0;
  const auto buffer_frames = static_cast<std::size_t>(state.range(1));
  // The bounce's capture, with the program's pool; the handles must be in
  // place before the voices start.
  auto [capture, receiver] =
      audio::capture::CaptureState::create(kOutputRate, nullptr, app::modals::bounce::kCapturePoolBlocks);
  if (tapped) {
    audio::player::CaptureSlots slots{};
    for (std::size_t pad = 0; pad < slots.size(); ++pad) slots[pad] = capture.handle(pad);
    player.set_capture_handles(std::move(slots));
    capture.exchange_active(true);
  }
  for (std::size_t pad = 0; pad < 10; ++pad) {
    player.set_pad_gain(pad, 1.2f);
    player.set_pad_sat(pad, 0.5f);
    player.set_pad_duck_source(pad, (pad + 1) % 10);
    player.set_pad_pan(pad, 0.3f);
    player.set_pad_width(pad, 0.5f);
    player.set_pad_pitch(pad, 0.1f);
    player.set_pad_hpf(pad, 200.0f);
    player.set_pad_lpf(pad, 5'000.0f);
    player.set_pad_reverb(pad, 0.5f);
    const auto played =
        player.play_pad(pad, "tone.wav", 2, kSampleRate, stereo_tone(110.0 * (pad + 1)), true, std::nullopt);
    if (!played) state.SkipWithError(played.error().full_message().c_str());
  }
  player.play_raw({stereo_tone(440.0), kSampleRate, 2}, true, std::nullopt);
  for (const perform_fx::PresetId& id : {perform_fx::PresetId("vinyl_sim"), perform_fx::PresetId("daft_flanger")}) {
    (void)player.fx_command_sender().send(
        perform_fx::default_trigger(id, perform_fx::TransportSnapshot{.sample_rate = kOutputRate}));
  }

  std::vector<std::byte> buffer(buffer_frames * 2 * sizeof(std::int16_t));
  // Into the steady state: every voice has joined and faded in.
  for (std::size_t frames = 0; frames < 20 * 512; frames += buffer_frames) system->render(buffer_frames, buffer);

  double seconds = 0.0;
  std::uint64_t chunks = 0;
  std::uint64_t rendered = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    system->render(buffer_frames, buffer);
    benchmark::DoNotOptimize(buffer.data());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    seconds += elapsed.count();
    // The interface tick's drain (every 33 ms, about three buffers), which
    // refills the taps' pool; it runs on the main thread, so it is not timed.
    rendered += buffer_frames;
    if (tapped && rendered >= 1536) {
      rendered = 0;
      chunks += receiver.drain().size();
    }
  }
  const double budget = static_cast<double>(buffer_frames) / kOutputRate;
  state.counters["budget_percent"] = 100.0 * seconds / static_cast<double>(state.iterations()) / budget;
  if (tapped) {
    chunks += receiver.drain().size();
    state.counters["captured_blocks"] = static_cast<double>(chunks);
    state.counters["lost_blocks"] = static_cast<double>(receiver.lost_blocks());
  }
}
BENCHMARK(BM_RenderPathBuffer)
    ->ArgNames({"taps", "frames"})
    ->Args({0, 512})
    ->Args({1, 512})
    ->Args({0, 64})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
