// What a hit on a trimmed pad costs the main thread: `OutputPlayer::play_pad`
// for a 4-minute 44.1 kHz stereo sample trimmed to its middle 2 minutes, on
// a 48 kHz null-backend stream. The voice plays the trimmed region in place,
// so the hit must stay at or below 50 µs whatever the region's length.
// Between hits the stream renders (outside the timing), so that each
// replaced voice fades out and is reaped as in the program.
//
//   BM_TrimmedPadHit/looped:0   a one-shot hit;
//   BM_TrimmedPadHit/looped:1   a looped hit (each one starts the loop anew:
//                               the pad is stopped between hits).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

#include "audio/engine/null_backend.hpp"
#include "audio/player/output_player.hpp"
#include "trim/points.hpp"

namespace {

constexpr std::uint32_t kOutputRate = 48'000;
constexpr std::uint32_t kSampleRate = 44'100;

audio::player::SharedSamples four_minute_song() {
  std::vector<float> samples(std::size_t{kSampleRate} * 240 * 2);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = 0.25f * std::sin(static_cast<float>(i) * 0.01f);
  return std::make_shared<const std::vector<float>>(std::move(samples));
}

void BM_TrimmedPadHit(benchmark::State& state) {
  auto system = audio::engine::NullAudioSystem::create();
  const audio::engine::StreamConfig config{2, kOutputRate, audio::engine::SampleFormat::F32};
  system->set_devices({audio::engine::NullDevice{"null", true, config, {}}});
  auto created =
      audio::player::OutputPlayer::create(system->backend(), std::nullopt, settings::AudioHostChoice::Auto);
  if (!created) {
    state.SkipWithError(created.error().full_message().c_str());
    return;
  }
  audio::player::OutputPlayer& player = **created;
  const bool looped = state.range(0) != 0;
  const audio::player::SharedSamples song = four_minute_song();
  const trim::TrimPoints middle{std::uint64_t{kSampleRate} * 60, std::uint64_t{kSampleRate} * 180};
  std::vector<std::byte> buffer(2048 * 2 * sizeof(float));

  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const auto played = player.play_pad(0, "song.wav", 2, kSampleRate, song, looped, middle);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (!played) state.SkipWithError(played.error().full_message().c_str());
    state.SetIterationTime(elapsed.count());
    seconds += elapsed.count();
    if (looped) player.stop_pad(0);
    system->render(2048, buffer);
  }
  state.counters["hit_us"] = 1e6 * seconds / static_cast<double>(state.iterations());
}
BENCHMARK(BM_TrimmedPadHit)->ArgName("looped")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
