// The render thread never allocates or frees: a minute of rendering on a
// thread of its own, with ten pads, the preview, a capture tap and the
// master bus's performance effects, while the main thread plays, stops and
// adjusts them and triggers, releases and kills every preset.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <thread>
#include <vector>

#include "audio/capture/capture.hpp"
#include "audio/player/output_player.hpp"
#include "audio/player/player_fixture.hpp"
#include "perform_fx/presets.hpp"
#include "perform_fx/transport.hpp"
#include "support/alloc_counter.hpp"

namespace {

using audio::engine::SampleFormat;
using audio::engine::StreamConfig;
using player_test::PlayerFixture;

constexpr std::size_t kBufferFrames = 512;
constexpr std::size_t kRate = 48'000;
constexpr std::size_t kBuffers = 60 * kRate / kBufferFrames;  // one minute
constexpr std::size_t kBuffersPerStep = 8;
// Pads the main thread plays on (a few keep the test quick under the
// sanitizers; each one runs the whole chain).
constexpr std::size_t kPadsInUse = 3;

// 44.1 kHz mono noise-like material, so that every stage has work.
audio::player::SharedSamples material(std::size_t frames, unsigned seed) {
  std::vector<float> samples(frames);
  unsigned state = seed;
  for (float& s : samples) {
    state = state * 1'664'525u + 1'013'904'223u;
    s = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) - 0.5f;
  }
  return player_test::shared(std::move(samples));
}

struct EffectStatuses {
  perform_fx::FxStatusReceiver receiver;
  std::size_t count = 0;
};

// Step n of the performance effects: every preset in turn, a custom and an
// unknown id, a quantized start every third step, releases and kill-alls.
void send_effect_commands(audio::player::OutputPlayer& player, std::size_t step, EffectStatuses& statuses) {
  static const std::vector<perform_fx::PresetId> ids = [] {
    std::vector<perform_fx::PresetId> out;
    for (const auto& preset : perform_fx::presets::BUILT_IN_PRESETS) out.push_back(*perform_fx::PresetId::from(preset.id));
    out.push_back("custom_stutter_1");
    out.push_back("no_such_preset");
    return out;
  }();
  const perform_fx::PresetId& id = ids[(step / 2) % ids.size()];
  perform_fx::FxCommandSender sender = player.fx_command_sender();
  if (step % 2 == 0) {
    perform_fx::FxTrigger trigger =
        perform_fx::default_trigger(id, perform_fx::TransportSnapshot{.sample_rate = kRate});
    if (step % 3 == 0) trigger.start_delay = 3'000;
    ASSERT_TRUE(sender.send(trigger));
  } else {
    ASSERT_TRUE(sender.send(perform_fx::FxRelease{id}));
  }
  if (step % 37 == 0) {
    ASSERT_TRUE(sender.send(perform_fx::FxKillAll{}));
  }
  while (statuses.receiver.statuses.try_recv()) ++statuses.count;
}

TEST(RenderPathAllocations, AMinuteOfRenderingAllocatesNothingOnTheRenderThread) {
  PlayerFixture f(StreamConfig{2, kRate, SampleFormat::I16});
  auto [capture, receiver] = audio::capture::CaptureState::create(kRate, f.clock);
  capture.exchange_active(true);
  audio::player::CaptureSlots slots;
  for (std::size_t pad = 0; pad < slots.size(); ++pad) slots[pad] = capture.handle(pad);
  f.player->set_capture_handles(slots);

  std::vector<audio::player::SharedSamples> samples;
  for (unsigned i = 0; i < 4; ++i) samples.push_back(material(44'100 / (i + 1), i + 1));

  // The two threads run side by side: the main thread's step n overlaps
  // the rendering of buffers n × kBuffersPerStep onwards, and neither runs
  // ahead of the other by more than a step.
  std::atomic<std::size_t> steps_begun{0};
  std::atomic<bool> render_done{false};
  std::size_t render_allocations = 0;
  std::size_t render_frees = 0;
  std::thread render_thread([&] {
    std::vector<std::byte> buffer(kBufferFrames * 2 * sizeof(std::int16_t));
    test_support::AllocationCounter counter;
    for (std::size_t i = 0; i < kBuffers; ++i) {
      const std::size_t step = i / kBuffersPerStep;
      for (std::size_t begun = steps_begun.load(); begun < step; begun = steps_begun.load()) {
        steps_begun.wait(begun);
      }
      if (!f.system->render(kBufferFrames, buffer)) break;
    }
    render_allocations = counter.disarm();
    render_frees = counter.frees();
    render_done.store(true);
    steps_begun.notify_all();
  });

  std::size_t captured_chunks = 0;
  EffectStatuses fx_statuses{f.player->fx_status_receiver()};
  std::size_t step = 0;
  for (; step < kBuffers / kBuffersPerStep && !render_done.load(); ++step) {
    steps_begun.store(step);
    steps_begun.notify_all();
    const std::size_t pad = step % kPadsInUse;
    const bool looped = step % 3 == 0;
    const std::optional<trim::TrimPoints> trim =
        step % 4 == 0 ? std::optional(trim::TrimPoints{100, 20'000}) : std::nullopt;
    ASSERT_TRUE(f.player->play_pad(pad, fmt::format("/pad/{}.wav", step % 7), 1, 44'100, samples[step % 4],
                                   looped, trim));
    if (step % 2 == 0) f.player->stop_pad((pad + 1) % kPadsInUse);
    if (step % 5 == 0) f.player->play_raw({samples[1], 44'100, 1}, step % 10 == 0, std::nullopt);
    const float phase = static_cast<float>(step % 16) / 16.0f;
    f.player->set_pad_gain(pad, 0.5f + phase);
    f.player->set_pad_sat(pad, phase);
    f.player->set_pad_pan(pad, phase * 2.0f - 1.0f);
    f.player->set_pad_width(pad, phase - 0.5f);
    f.player->set_pad_pitch(pad, (phase - 0.5f) * 0.4f);
    f.player->set_pad_hpf(pad, 20.0f + phase * 400.0f);
    f.player->set_pad_lpf(pad, 20'000.0f - phase * 15'000.0f);
    f.player->set_pad_reverb(pad, phase);
    f.player->set_pad_duck_source(pad, (pad + 1) % kPadsInUse);
    f.player->set_pad_muted(pad, step % 11 == 0);
    f.player->cleanup_duck_reductions();
    f.player->poll_audio_health();
    captured_chunks += receiver.drain().size();
    send_effect_commands(*f.player, step, fx_statuses);
  }
  steps_begun.store(kBuffers);
  steps_begun.notify_all();
  render_thread.join();

  EXPECT_EQ(render_allocations, 0u);
  EXPECT_EQ(render_frees, 0u);
  EXPECT_GT(fx_statuses.count, 0u) << "the master bus reported nothing";
  EXPECT_EQ(f.played_frames(), kBuffers * kBufferFrames);
  EXPECT_GT(captured_chunks, 0u) << "the taps captured nothing";
}

}  // namespace
