// The render graph in blocks against the same graph pulled one sample at a
// time: a mixer with voices of pad chains and plain buffers in other
// formats (so every voice is converted), a voice that moves from one source
// to the next in another format, a pad stopped, a voice stopped and one
// added between blocks, and blocks of odd sizes. The block path must give
// the same samples and allocate nothing. (Where a voice ends inside a block
// the sample-wise mixer drops it at once and adds the others in another
// order, so sums may differ in their last bit.)
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/effects/chain.hpp"
#include "audio/effects/params.hpp"
#include "audio/effects/sample_buffers.hpp"
#include "audio/effects/test_signals.hpp"
#include "audio/engine/mixer.hpp"
#include "audio/engine/reaper.hpp"
#include "audio/engine/test_sources.hpp"
#include "audio/engine/voice.hpp"
#include "audio/player/arc_samples_buffer.hpp"
#include "support/alloc_counter.hpp"

namespace {

using audio::effects::EffectParams;
using audio::engine::Mixer;
using audio::engine::MixerSource;
using audio::engine::Reaper;
using audio::engine::Voice;

std::shared_ptr<const std::vector<float>> shared(std::vector<float> samples) {
  return std::make_shared<const std::vector<float>>(std::move(samples));
}

// One graph: the mixer, its voices and the pads' cells.
struct Graph {
  Graph() {
    auto [handle, source] = Mixer::create(2, 48'000, *reaper);
    mixer.emplace(std::move(handle));
    mix = std::move(source);
    for (std::size_t pad = 0; pad < 3; ++pad) {
      EffectParams& p = params[pad];
      p.set_sat(pad == 1 ? 0.4f : 0.0f);
      p.set_pan(0.2f * static_cast<float>(pad) - 0.2f);
      p.set_width(0.3f);
      p.set_pitch(pad == 0 ? 0.07f : -0.05f * static_cast<float>(pad));
      p.set_hpf(120.0f);
      p.set_lpf(6000.0f);
      p.set_reverb(0.35f);
    }
  }

  template <typename Buffer>
  std::unique_ptr<audio::engine::Source> chain(std::size_t pad, Buffer buffer) {
    stops[pad] = std::make_shared<std::atomic<bool>>(false);
    return EffectParams::build_effect_chain(params[pad], std::move(buffer), meters, meters.cell(pad), stops[pad]);
  }

  // The voices every run starts with.
  void start() {
    voices.emplace_back(*mixer);
    voices.back().append(chain(0, audio::effects::Repeating(audio::player::ArcSamplesBuffer(
                                      2, 44'100, shared(test_signals::noise(7000, 2, 0.5f, 1))))));
    voices.emplace_back(*mixer);
    voices.back().append(chain(1, audio::player::ArcSamplesBuffer(
                                      1, 48'000, shared(test_signals::sine(9000, 1, 330.0, 48'000, 0.6f)))));
    voices.emplace_back(*mixer);
    voices.back().append(std::make_unique<audio::engine::StageSource<audio::effects::Repeating<audio::effects::SamplesBuffer>>>(
        audio::effects::Repeating(audio::effects::SamplesBuffer(1, 22'050, test_signals::noise(3001, 1, 0.3f, 2)))));
    // A voice that moves on to a source in another format.
    voices.emplace_back(*mixer);
    voices.back().append(engine_test::vector_source(test_signals::noise(2501, 1, 0.4f, 3), 1, 32'000));
    voices.back().append(chain(2, audio::player::ArcSamplesBuffer(
                                      2, 44'100, shared(test_signals::noise(12000, 2, 0.4f, 4)))));
  }

  // What changes before block `block`, at the same sample in both runs.
  void between_blocks(std::size_t block) {
    if (block == 40) stops[0]->store(true);
    if (block == 55) voices[2].stop();
    if (block == 60) {
      voices.emplace_back(*mixer);
      voices.back().append(chain(0, audio::player::ArcSamplesBuffer(
                                        2, 96'000, shared(test_signals::noise(20000, 2, 0.5f, 5)))));
    }
    if (block == 70) params[2].set_reverb(0.0f);
  }

  std::unique_ptr<Reaper> reaper = std::make_unique<Reaper>();
  std::optional<Mixer> mixer;
  std::unique_ptr<MixerSource> mix;
  std::array<EffectParams, 3> params;
  audio::metering::SharedMeters meters;
  std::array<audio::effects::StopFlag, 3> stops;
  std::vector<Voice> voices;
};

constexpr std::array<std::size_t, 6> kBlocks{1024, 512, 2, 1, 777, 128};
constexpr std::size_t kBlockCount = 120;

TEST(AudioEngineBlockFill, TheGraphGivesTheSameSamplesInBlocksAsOneAtATime) {
  Graph by_sample;
  Graph by_block;
  by_sample.start();
  by_block.start();
  std::vector<float> sampled;
  std::vector<float> blocked;
  std::vector<float> block(1024);
  std::size_t allocations = 0;
  for (std::size_t b = 0; b < kBlockCount; ++b) {
    by_sample.between_blocks(b);
    by_block.between_blocks(b);
    const std::size_t size = kBlocks[b % kBlocks.size()];
    for (std::size_t i = 0; i < size; ++i) sampled.push_back(by_sample.mix->next().value_or(-9.0f));
    const std::span<float> part(block.data(), size);
    std::size_t got = 0;
    {
      test_support::AllocationCounter counter;
      got = by_block.mix->fill(part);
      allocations += counter.disarm() + counter.frees();
    }
    std::fill(part.begin() + static_cast<std::ptrdiff_t>(got), part.end(), -9.0f);
    blocked.insert(blocked.end(), part.begin(), part.end());
    by_sample.reaper->reap();
    by_block.reaper->reap();
  }
  ASSERT_EQ(sampled.size(), blocked.size());
  float largest = 0.0f;
  std::size_t worst = 0;
  for (std::size_t i = 0; i < sampled.size(); ++i) {
    const float difference = std::fabs(sampled[i] - blocked[i]);
    if (difference > largest) {
      largest = difference;
      worst = i;
    }
  }
  EXPECT_LE(largest, 1e-6f) << "at sample " << worst << ": " << sampled[worst] << " vs " << blocked[worst];
  EXPECT_EQ(allocations, 0u);
  // The run played something in every voice's format.
  EXPECT_GT(*std::max_element(blocked.begin(), blocked.end()), 0.1f);
}

}  // namespace
