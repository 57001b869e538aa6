// The block chain against the per-sample chain it replaced (kept in
// tests/audio/reference): ten pads rendered side by side in both, block
// after block in the order the mixer pulls them, with the same input, the
// same settings changed between blocks and stops raised between blocks.
// Mono and stereo, 44.1 and 48 kHz, one-shot and looped, whole and trimmed
// samples (a copied region in the old chain, a view in the new one), block
// sizes odd and even, down to one sample, so that pairs, fades, pitch steps
// and reverb tails end inside blocks. The outputs must agree sample for
// sample, and so must the meter and duck-reduction cells after each block.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio/effects/chain.hpp"
#include "audio/effects/params.hpp"
#include "audio/effects/test_signals.hpp"
#include "audio/player/arc_samples_buffer.hpp"
#include "audio/reference/arc_samples_buffer.hpp"
#include "audio/reference/chain.hpp"
#include "audio/reference/sample_buffers.hpp"

namespace {

using audio::effects::EffectParams;
using audio::effects::StopFlag;

constexpr std::size_t kPads = 10;

// One pad's sound: its material and how the pad plays it.
struct PadSound {
  std::uint16_t channels;
  std::uint32_t rate;
  std::vector<float> samples;
  bool looped;
  std::optional<std::pair<std::size_t, std::size_t>> trim;  // start and end frame
};

// Fills `out`; fewer samples than asked means the chain ended.
using BlockPull = std::function<std::size_t(std::span<float>)>;

// Ten pads with their cells, meters and chains: one world per chain kind.
struct World {
  std::array<EffectParams, kPads> params;
  audio::metering::SharedMeters meters;
  std::array<StopFlag, kPads> stops;
  std::array<BlockPull, kPads> chains;
  std::array<bool, kPads> ended{};
  std::array<std::vector<float>, kPads> output;

  void start(std::size_t pad) {
    stops[pad] = std::make_shared<std::atomic<bool>>(false);
    ended[pad] = false;
  }
};

std::shared_ptr<const std::vector<float>> shared(const std::vector<float>& samples) {
  return std::make_shared<const std::vector<float>>(samples);
}

// The per-sample chain over the old buffers: a trimmed region is a copy.
void build_reference(World& world, std::size_t pad, const PadSound& sound) {
  world.start(pad);
  auto over = [&](auto buffer) {
    auto chain = std::make_shared<decltype(reference_chain::assemble_pad_chain(
        world.params[pad], std::move(buffer), world.meters, world.meters.cell(pad), world.stops[pad]))>(
        reference_chain::assemble_pad_chain(world.params[pad], std::move(buffer), world.meters,
                                            world.meters.cell(pad), world.stops[pad]));
    world.chains[pad] = [chain](std::span<float> out) {
      for (std::size_t i = 0; i < out.size(); ++i) {
        if (!chain->pull(out[i])) return i;
      }
      return out.size();
    };
  };
  if (sound.trim) {
    const auto [start, end] = *sound.trim;
    std::vector<float> region(sound.samples.begin() + static_cast<std::ptrdiff_t>(start * sound.channels),
                              sound.samples.begin() + static_cast<std::ptrdiff_t>(end * sound.channels));
    reference_chain::SamplesBuffer buffer(sound.channels, sound.rate, std::move(region));
    if (sound.looped) {
      over(reference_chain::Repeating(std::move(buffer)));
    } else {
      over(std::move(buffer));
    }
    return;
  }
  reference_chain::ArcSamplesBuffer buffer(sound.channels, sound.rate, shared(sound.samples));
  if (sound.looped) {
    over(reference_chain::Repeating(std::move(buffer)));
  } else {
    over(std::move(buffer));
  }
}

// The block chain as the player builds it: a trimmed region is a view.
void build_blocks(World& world, std::size_t pad, const PadSound& sound) {
  world.start(pad);
  std::size_t first = 0;
  std::size_t count = sound.samples.size();
  if (sound.trim) {
    first = sound.trim->first * sound.channels;
    count = (sound.trim->second - sound.trim->first) * sound.channels;
  }
  audio::player::ArcSamplesBuffer buffer(sound.channels, sound.rate, shared(sound.samples), first, count);
  auto over = [&](auto source) {
    auto chain = std::make_shared<decltype(audio::effects::assemble_pad_chain(
        world.params[pad], std::move(source), world.meters, world.meters.cell(pad), world.stops[pad]))>(
        audio::effects::assemble_pad_chain(world.params[pad], std::move(source), world.meters,
                                           world.meters.cell(pad), world.stops[pad]));
    world.chains[pad] = [chain](std::span<float> out) { return chain->process(out); };
  };
  if (sound.looped) {
    over(audio::effects::Repeating(std::move(buffer)));
  } else {
    over(std::move(buffer));
  }
}

// One round: every pad that still sounds renders `block` samples, pad 0
// first, as the mixer pulls its voices.
void render_round(World& world, std::size_t block) {
  std::vector<float> out(block);
  for (std::size_t pad = 0; pad < kPads; ++pad) {
    if (!world.chains[pad] || world.ended[pad]) continue;
    const std::size_t got = world.chains[pad](out);
    world.output[pad].insert(world.output[pad].end(), out.begin(),
                             out.begin() + static_cast<std::ptrdiff_t>(got));
    if (got < block) world.ended[pad] = true;
  }
}

std::vector<PadSound> ten_sounds() {
  using test_signals::noise;
  using test_signals::sine;
  std::vector<PadSound> sounds;
  sounds.push_back({2, 44100, noise(30000, 2, 0.6f, 1), true, std::nullopt});
  sounds.push_back({1, 48000, sine(20000, 1, 220.0, 48000, 0.7f), false, std::nullopt});
  sounds.push_back({2, 48000, noise(40000, 2, 0.5f, 3), false, std::pair<std::size_t, std::size_t>{1000, 21001}});
  sounds.push_back({1, 44100, noise(25000, 1, 0.5f, 4), true, std::pair<std::size_t, std::size_t>{333, 4444}});
  sounds.push_back({2, 48000, sine(48000, 2, 440.0, 48000, 0.5f), true, std::nullopt});
  sounds.push_back({2, 44100, noise(60000, 2, 0.8f, 6), true, std::nullopt});
  sounds.push_back({1, 48000, noise(30000, 1, 0.9f, 7), true, std::pair<std::size_t, std::size_t>{0, 7001}});
  sounds.push_back({2, 44100, sine(30000, 2, 97.0, 44100, 0.9f), false, std::nullopt});
  sounds.push_back({2, 48000, noise(10000, 2, 0.4f, 9), true, std::pair<std::size_t, std::size_t>{5, 9000}});
  sounds.push_back({2, 44100, noise(100, 2, 0.5f, 10), false, std::nullopt});
  return sounds;
}

// The pads' settings at the start: every stage engaged on most pads, keys
// on other pads only (a pad keyed on its own meter hears it a block later in
// the block chain).
void initial_settings(World& world) {
  for (std::size_t pad = 0; pad < kPads; ++pad) {
    EffectParams& p = world.params[pad];
    p.set_gain(1.0f + 0.05f * static_cast<float>(pad));
    p.set_sat(pad % 3 == 0 ? 0.0f : 0.2f + 0.07f * static_cast<float>(pad));
    p.set_duck_source(pad % 4 == 1 ? std::nullopt : std::optional<std::size_t>((pad + 3) % kPads));
    p.set_pan(-0.8f + 0.17f * static_cast<float>(pad));
    p.set_width(-1.0f + 0.2f * static_cast<float>(pad));
    p.set_pitch(pad % 2 == 0 ? 0.0f : -0.2f + 0.05f * static_cast<float>(pad));
    p.set_hpf(pad % 3 == 1 ? 20.0f : 150.0f + 30.0f * static_cast<float>(pad));
    p.set_lpf(pad % 3 == 2 ? 20000.0f : 3000.0f + 500.0f * static_cast<float>(pad));
    p.set_reverb(pad % 5 == 4 ? 0.0f : 0.3f + 0.06f * static_cast<float>(pad));
  }
}

// What changes before round `round`, the same in both worlds: settings move
// across their thresholds, stages switch on and off, pads stop and restart.
void between_blocks(World& world, std::size_t round, const std::vector<PadSound>& sounds,
                    void (*build)(World&, std::size_t, const PadSound&)) {
  auto& p = world.params;
  switch (round % 40) {
    case 3: p[0].set_pitch(0.13f); p[2].set_sat(0.0f); break;
    case 5: p[2].set_sat(0.6f); p[4].set_pitch(-0.24f); p[1].set_reverb(0.9f); break;
    case 7: p[3].set_hpf(20.55f); p[5].set_lpf(19999.5f); p[6].set_duck_attack(0.05f); break;
    case 9: p[3].set_hpf(800.0f); p[5].set_lpf(400.0f); p[6].set_duck_release(0.02f); p[7].set_muted(true); break;
    case 11: p[0].set_pitch(0.0f); p[8].set_width(1.0f); p[8].set_pan(-1.0f); p[7].set_muted(false); break;
    case 13: p[4].set_hpf(4000.04f); p[4].set_lpf(4000.08f); p[9].set_sat(0.001f); break;
    case 15: world.stops[4]->store(true); break;
    case 17: p[6].set_duck_source(2); p[6].set_duck_ratio(20.0f); p[6].set_duck_threshold(0.0f); break;
    case 19: build(world, 4, sounds[4]); p[4].set_reverb(0.001f); break;
    case 21: p[5].set_sat(0.30f); p[5].set_sat(0.3005f); p[1].set_gain(0.5f); break;
    case 23: p[0].set_duck_amount(2.0f); p[2].set_duck_source(std::nullopt); break;
    case 25: world.stops[0]->store(true); p[8].set_reverb(0.0f); break;
    case 27: build(world, 9, sounds[9]); p[9].set_pitch(0.24f); break;
    case 29: build(world, 0, sounds[0]); p[3].set_reverb(0.0f); break;
    case 31: p[1].set_reverb(0.0005f); p[6].set_duck_attack(0.0025f); break;
    case 33: world.stops[8]->store(true); build(world, 7, sounds[7]); break;
    case 35: p[5].set_pitch(0.0f); p[5].set_width(0.0f); break;
    case 37: build(world, 8, sounds[8]); break;
    default: break;
  }
}

// Block sizes in samples, taken in turn: odd sizes split stereo pairs and
// frames, one-sample blocks are the single-sample path.
constexpr std::array<std::size_t, 9> kBlockSizes{512, 509, 1, 64, 1023, 2, 3, 256, 777};

struct Comparison {
  std::size_t compared = 0;
  std::size_t differing = 0;
  float largest = 0.0f;
  std::string first;
};

TEST(EffectsBlockReferenceTest, TenPadsRenderTheSameSamplesAsThePerSampleChain) {
  const std::vector<PadSound> sounds = ten_sounds();
  World reference;
  World blocks;
  initial_settings(reference);
  initial_settings(blocks);
  for (std::size_t pad = 0; pad < kPads; ++pad) {
    build_reference(reference, pad, sounds[pad]);
    build_blocks(blocks, pad, sounds[pad]);
  }

  // About ten seconds of output of the looped pads.
  std::size_t rendered = 0;
  std::size_t mismatched_cells = 0;
  for (std::size_t round = 0; rendered < 10 * 48000 * 2; ++round) {
    between_blocks(reference, round, sounds, build_reference);
    between_blocks(blocks, round, sounds, build_blocks);
    const std::size_t block = kBlockSizes[round % kBlockSizes.size()];
    render_round(reference, block);
    render_round(blocks, block);
    rendered += block;
    for (std::size_t pad = 0; pad < kPads; ++pad) {
      if (reference.meters.level(pad) != blocks.meters.level(pad) ||
          reference.params[pad].duck_reduction() != blocks.params[pad].duck_reduction() ||
          reference.ended[pad] != blocks.ended[pad]) {
        ++mismatched_cells;
      }
    }
  }

  EXPECT_EQ(mismatched_cells, 0u);
  for (std::size_t pad = 0; pad < kPads; ++pad) {
    SCOPED_TRACE("pad " + std::to_string(pad));
    const std::vector<float>& old_out = reference.output[pad];
    const std::vector<float>& new_out = blocks.output[pad];
    ASSERT_EQ(old_out.size(), new_out.size());
    Comparison c;
    for (std::size_t i = 0; i < old_out.size(); ++i) {
      ++c.compared;
      const float difference = std::fabs(old_out[i] - new_out[i]);
      if (old_out[i] != new_out[i]) {
        if (c.differing++ == 0) {
          c.first = "sample " + std::to_string(i) + ": " + std::to_string(old_out[i]) + " vs " +
                    std::to_string(new_out[i]);
        }
      }
      c.largest = std::max(c.largest, difference);
    }
    EXPECT_LE(c.largest, 1e-6f) << c.first;
    // The arithmetic is the same, so the samples are identical.
    EXPECT_EQ(c.differing, 0u) << c.first;
    EXPECT_GT(c.compared, 0u);
    float peak = 0.0f;
    for (const float sample : new_out) peak = std::max(peak, std::fabs(sample));
    EXPECT_GT(peak, 0.01f);
  }
}

}  // namespace
