// One pad effect chain with every stage engaged (sat 0.5, ducking keyed at
// 0.5, pan 0.3, width 0.5, pitch 0.1, hpf 200, lpf 5000, reverb 0.5), stereo
// at 48 kHz over a looped shared buffer, pulled in 512-frame blocks as the
// output callback pulls it. The "budget_percent" counter is the share of a
// block's real-time length (512 / 48000 s = 10.67 ms) that one block takes;
// a Release build should stay at or below 2 %.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/effects/params.hpp"
#include "audio/effects/sample_buffers.hpp"
#include "audio/metering/shared_meters.hpp"
#include "audio/player/arc_samples_buffer.hpp"

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::uint16_t kChannels = 2;
constexpr std::size_t kBlockFrames = 512;

std::vector<float> two_second_tone() {
  std::vector<float> samples;
  samples.reserve(std::size_t{kRate} * 2 * kChannels);
  for (std::size_t frame = 0; frame < std::size_t{kRate} * 2; ++frame) {
    const double t = static_cast<double>(frame) / kRate;
    samples.push_back(static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * 220.0 * t)));
    samples.push_back(static_cast<float>(0.4 * std::sin(2.0 * std::numbers::pi * 330.0 * t)));
  }
  return samples;
}

void BM_PadChainBlock(benchmark::State& state) {
  using audio::effects::EffectParams;
  EffectParams params;
  params.set_sat(0.5f);
  params.set_duck_source(1);
  params.set_pan(0.3f);
  params.set_width(0.5f);
  params.set_pitch(0.1f);
  params.set_hpf(200.0f);
  params.set_lpf(5000.0f);
  params.set_reverb(0.5f);
  audio::metering::SharedMeters meters;
  meters.set_level(1, 0.5f);

  audio::player::ArcSamplesBuffer buffer(kChannels, kRate,
                                         std::make_shared<const std::vector<float>>(two_second_tone()));
  audio::effects::PadChain chain = EffectParams::build_effect_chain(
      params, audio::effects::Repeating(std::move(buffer)), meters, meters.cell(0),
      std::make_shared<std::atomic<bool>>(false));

  std::vector<float> block(kBlockFrames * kChannels);
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (float& sample : block) sample = chain->next().value_or(0.0f);
    benchmark::DoNotOptimize(block.data());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    seconds += elapsed.count();
  }
  const double budget = static_cast<double>(kBlockFrames) / kRate;
  state.counters["budget_percent"] =
      100.0 * seconds / static_cast<double>(state.iterations()) / budget;
}
BENCHMARK(BM_PadChainBlock)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
