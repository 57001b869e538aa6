// One pad effect chain with every stage engaged (sat 0.5, ducking keyed at
// 0.5, pan 0.3, width 0.5, pitch 0.1, hpf 200, lpf 5000, reverb 0.5), stereo
// at 48 kHz over a looped shared buffer, pulled in 512-frame blocks as the
// output callback pulls it. The "budget_percent" counter is the share of a
// block's real-time length (512 / 48000 s = 10.67 ms) that one block takes;
// a Release build should stay at or below 2 %.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "audio/effects/params.hpp"
#include "audio/effects/sample_buffers.hpp"
#include "audio/metering/shared_meters.hpp"
#include "audio/player/arc_samples_buffer.hpp"
#include "core/float_env.hpp"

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
    if (chain->fill(block) != block.size()) state.SkipWithError("the looped chain ended");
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

// The same chain with one stage engaged at a time (the gain, fade, meter and
// mute stages always run): stage:0 engages none, so that each stage's own
// cost per block is its case minus stage:0. The stages by number: 1 sat,
// 2 ducking, 3 pan, 4 width, 5 pitch, 6 high-pass, 7 low-pass, 8 reverb.
void BM_PadChainStage(benchmark::State& state) {
  using audio::effects::EffectParams;
  EffectParams params;
  audio::metering::SharedMeters meters;
  meters.set_level(1, 0.5f);
  switch (state.range(0)) {
    case 1: params.set_sat(0.5f); break;
    case 2: params.set_duck_source(1); break;
    case 3: params.set_pan(0.3f); break;
    case 4: params.set_width(0.5f); break;
    case 5: params.set_pitch(0.1f); break;
    case 6: params.set_hpf(200.0f); break;
    case 7: params.set_lpf(5000.0f); break;
    case 8: params.set_reverb(0.5f); break;
    default: break;
  }
  audio::player::ArcSamplesBuffer buffer(kChannels, kRate,
                                         std::make_shared<const std::vector<float>>(two_second_tone()));
  audio::effects::PadChain chain = EffectParams::build_effect_chain(
      params, audio::effects::Repeating(std::move(buffer)), meters, meters.cell(0),
      std::make_shared<std::atomic<bool>>(false));
  std::vector<float> block(kBlockFrames * kChannels);
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (chain->fill(block) != block.size()) state.SkipWithError("the looped chain ended");
    benchmark::DoNotOptimize(block.data());
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(elapsed.count());
    seconds += elapsed.count();
  }
  const double budget = static_cast<double>(kBlockFrames) / kRate;
  state.counters["budget_percent"] =
      100.0 * seconds / static_cast<double>(state.iterations()) / budget;
}
BENCHMARK(BM_PadChainStage)->ArgName("stage")->DenseRange(0, 8)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A chain with the filters and the reverb engaged (hpf 200, lpf 5000,
// reverb 0.5) fed 0.2 s of sound and then 10 s of silence, in 512-frame
// blocks: the filters' sections and the reverb's combs decay through the
// subnormal range, which x86 arithmetic handles many times slower. With
// flush:1 the blocks run as the render callback runs them, with
// flush-to-zero and denormals-are-zero on; the last second of silence must
// then cost per block within 20 % of the first ("last_to_first_percent" at
// most 120). flush:0 shows the cost without.
void BM_DenormalTail(benchmark::State& state) {
  using audio::effects::EffectParams;
  const bool flush = state.range(0) != 0;
  EffectParams params;
  params.set_hpf(200.0f);
  params.set_lpf(5000.0f);
  params.set_reverb(0.5f);
  audio::metering::SharedMeters meters;
  std::vector<float> samples = two_second_tone();
  samples.resize(std::size_t{kRate} / 5 * kChannels);
  const std::size_t sound_samples = samples.size();
  samples.resize(sound_samples + std::size_t{kRate} * 10 * kChannels, 0.0f);
  const auto shared = std::make_shared<const std::vector<float>>(std::move(samples));

  std::vector<float> block(kBlockFrames * kChannels);
  const std::size_t second = std::size_t{kRate} * kChannels;
  double first = 0.0;
  double last = 0.0;
  std::size_t first_blocks = 0;
  std::size_t last_blocks = 0;
  for (auto _ : state) {
    audio::effects::PadChain chain = EffectParams::build_effect_chain(
        params, audio::player::ArcSamplesBuffer(kChannels, kRate, shared), meters, meters.cell(0),
        std::make_shared<std::atomic<bool>>(false));
    double total = 0.0;
    for (std::size_t done = 0; done + block.size() <= shared->size(); done += block.size()) {
      const auto start = std::chrono::steady_clock::now();
      {
        std::optional<core::FlushDenormals> flushed;
        if (flush) flushed.emplace();
        chain->fill(block);
      }
      benchmark::DoNotOptimize(block.data());
      const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
      total += elapsed.count();
      if (done < sound_samples) continue;
      const std::size_t silent = done - sound_samples;
      if (silent < second) {
        first += elapsed.count();
        ++first_blocks;
      } else if (silent >= 9 * second && silent < 10 * second) {
        last += elapsed.count();
        ++last_blocks;
      }
    }
    state.SetIterationTime(total);
  }
  const double first_per_block = first / static_cast<double>(std::max<std::size_t>(first_blocks, 1));
  const double last_per_block = last / static_cast<double>(std::max<std::size_t>(last_blocks, 1));
  state.counters["first_second_us_per_block"] = 1e6 * first_per_block;
  state.counters["last_second_us_per_block"] = 1e6 * last_per_block;
  state.counters["last_to_first_percent"] = 100.0 * last_per_block / first_per_block;
}
BENCHMARK(BM_DenormalTail)->ArgName("flush")->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
