// The output player's render side on the null backend: what reaches the
// device, the session clock, stream errors and disconnects, the health
// poll, and the capture taps of pad voices.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "analytics/service/service.hpp"
#include "audio/capture/capture.hpp"
#include "audio/player/output_player.hpp"
#include "audio/player/player_fixture.hpp"
#include "logging/capture.hpp"
#include "support/analytics_recorder.hpp"

namespace {

using audio::engine::SampleFormat;
using audio::engine::StreamConfig;
using logging::Level;
using namespace std::chrono_literals;
using player_test::PlayerFixture;
using player_test::shared;

const std::filesystem::path kTone = "/samples/tone.wav";

audio::player::SharedSamples mono_dc(std::size_t frames, float level) {
  return shared(std::vector<float>(frames, level));
}

// The clock counts frames, not samples: six channels must still give 48,000 for one second, not
// 288,000.
TEST(RenderPathClock, CountsEveryPlayedFrameAtAnyChannelCount) {
  for (const std::uint16_t channels : {1, 2, 6}) {
    SCOPED_TRACE(channels);
    PlayerFixture f(StreamConfig{channels, 48'000, SampleFormat::F32});
    EXPECT_EQ(f.played_frames(), 0u);
    // 441 does not divide 48,000, so after 108 full buffers the last one holds 372 frames. A clock
    // that added a fixed buffer size would end at 48,069.
    f.render(48'000, 441);
    EXPECT_EQ(f.played_frames(), 48'000u);
    // The same whether or not anything sounds.
    ASSERT_TRUE(f.player->play_pad(0, kTone, 1, 44'100, mono_dc(44'100, 0.3f), true, std::nullopt));
    f.render(48'000, 512);
    EXPECT_EQ(f.played_frames(), 96'000u);
  }
}

TEST(RenderPathOutput, AMonoPadReachesEveryChannelAtItsLevel) {
  PlayerFixture f;
  ASSERT_TRUE(f.player->play_pad(3, kTone, 1, 48'000, mono_dc(48'000, 0.3f), false, std::nullopt));
  const std::vector<float> out = f.render(1'024);
  // After the 128-frame fade-in every frame is 0.3 on both channels.
  for (std::size_t frame = 200; frame < 1'024; ++frame) {
    ASSERT_EQ(out[2 * frame], 0.3f) << frame;
    ASSERT_EQ(out[2 * frame + 1], 0.3f) << frame;
  }
}

// The meter reads after the gain but ignores the mute: gain 2 gives output and meter 0.6, while
// the muted pad gives output 0 and meter 0.3.
TEST(RenderPathOutput, GainScalesAndMuteSilencesWhileTheMeterStillMoves) {
  struct Case {
    std::string name;
    float gain;
    bool muted;
    float expected;
  };
  for (const Case& c : std::vector<Case>{
           {"unity", 1.0f, false, 0.3f}, {"gain 2", 2.0f, false, 0.6f}, {"muted", 1.0f, true, 0.0f}}) {
    SCOPED_TRACE(c.name);
    PlayerFixture f;
    f.player->set_pad_gain(3, c.gain);
    f.player->set_pad_muted(3, c.muted);
    ASSERT_TRUE(f.player->play_pad(3, kTone, 1, 48'000, mono_dc(48'000, 0.3f), false, std::nullopt));
    const std::vector<float> out = f.render(9'600);
    // 2,000 is an index into interleaved samples, so the search starts at frame 1,000 and skips
    // the fade-in.
    EXPECT_NEAR(player_test::peak(out, 2'000), c.expected, 1e-6f);
    EXPECT_NEAR(f.player->pad_amplitude(3), 0.3f * c.gain, 1e-6f);
  }
}

TEST(RenderPathOutput, ConvertsTheMixToTheDeviceFormat) {
  PlayerFixture f(StreamConfig{2, 48'000, SampleFormat::I16});
  ASSERT_TRUE(f.player->play_pad(0, kTone, 1, 48'000, mono_dc(48'000, 0.5f), false, std::nullopt));
  const std::vector<std::int16_t> out = f.system->render_as<std::int16_t>(512);
  ASSERT_EQ(out.size(), 1'024u);
  EXPECT_EQ(out[0], 0);           // the fade-in starts at 0
  // Index 1,000 of the stereo output is the left sample of frame 500, well past the 128-frame
  // fade-in, where 0.5 × 32,768 = 16,384.
  EXPECT_EQ(out[1'000], 16'384);  // 0.5 at full scale
}

// Compares raw bytes, as silence is not a zero byte in every format: U8 rests at 128.
TEST(RenderPathOutput, RendersSilenceInEveryDeviceFormat) {
  for (const SampleFormat format : audio::engine::kAllSampleFormats) {
    SCOPED_TRACE(std::string(audio::engine::format_name(format)));
    PlayerFixture f(StreamConfig{2, 48'000, format});
    const std::vector<std::byte> out = f.system->render(64);
    std::vector<std::byte> silence(64 * 2 * audio::engine::sample_bytes(format));
    audio::engine::write_silence(format, 64 * 2, silence.data());
    EXPECT_EQ(out, silence);
  }
}

TEST(RenderPathOutput, AFailedBufferIsSilenceOfTheFormatAndCountsOneError) {
  PlayerFixture f(StreamConfig{2, 48'000, SampleFormat::U8});
  ASSERT_TRUE(f.player->play_pad(0, kTone, 1, 48'000, mono_dc(48'000, 0.5f), true, std::nullopt));
  // A first good buffer carries the pad past its fade-in, so the silence that follows comes from
  // the failure and not from a pad still at zero.
  f.system->render(512);
  f.system->fail_next_renders(1);
  const std::vector<std::uint8_t> out = f.system->render_as<std::uint8_t>(512);
  ASSERT_EQ(out.size(), 1'024u);
  EXPECT_EQ(out, std::vector<std::uint8_t>(1'024, 128));
  EXPECT_EQ(f.player->poll_audio_health().stream_error_count, 1u);
}

// The counter follows each failure, while logging and analytics speak up once: three failed
// buffers give a count of 3, one log record and one exception.
TEST(RenderPathErrors, TheFirstStreamErrorIsLoggedAndReportedOnce) {
  PlayerFixture f;
  logging::CaptureSink logs;
  test_support::AnalyticsRecorder analytics;
  f.system->fail_next_renders(3);
  for (int i = 0; i < 3; ++i) f.system->render(256);
  EXPECT_EQ(f.player->poll_audio_health().stream_error_count, 3u);
  // Polling again returns the same total, so the count is cumulative and reading it does not reset
  // it.
  EXPECT_EQ(f.player->poll_audio_health().stream_error_count, 3u);

  std::size_t records = 0;
  for (const logging::Record& record : logs.records()) {
    if (record.message.starts_with("Audio stream error: ")) {
      ++records;
      EXPECT_EQ(record.level, Level::Error);
      EXPECT_EQ(record.target, "velko_sampler::audio::player");
    }
  }
  EXPECT_EQ(records, 1u);
  const auto exceptions = analytics.take_exceptions();
  ASSERT_EQ(exceptions.size(), 1u);
  EXPECT_EQ(exceptions[0].exception_type, "AudioStreamError");
  EXPECT_EQ(exceptions[0].properties.at("operation"), "output_stream");
  EXPECT_EQ(exceptions[0].properties.at("component"), "player");
}

TEST(RenderPathErrors, ADisconnectStopsTheClockForGoodAndCallsStillWork) {
  struct Case {
    std::string name;
    bool reported_by_the_platform;  // else the stream just stops and the poll notices
  };
  for (const Case& c :
       std::vector<Case>{{"disconnect listener", true}, {"stream stopped by itself", false}}) {
    SCOPED_TRACE(c.name);
    PlayerFixture f;
    logging::CaptureSink logs;
    ASSERT_TRUE(f.player->play_pad(0, kTone, 1, 48'000, mono_dc(48'000, 0.5f), true, std::nullopt));
    f.render(4'800);
    if (c.reported_by_the_platform) {
      f.system->disconnect();
    } else {
      f.system->stop_silently();
    }
    EXPECT_EQ(f.player->poll_audio_health().stream_error_count, 1u);
    // The second poll sees the same dead stream and must not count it again.
    EXPECT_EQ(f.player->poll_audio_health().stream_error_count, 1u);
    EXPECT_EQ(logs.at_or_above(Level::Error).size(), 1u);
    // The fixture's render stops at the first empty buffer, so an empty result means that nothing
    // was rendered after the loss, and the clock stays at the 4,800 frames from before.
    EXPECT_TRUE(f.render(4'800).empty());
    EXPECT_EQ(f.played_frames(), 4'800u);
    // Still accepting calls, never reopened.
    EXPECT_TRUE(f.player->play_pad(1, kTone, 1, 48'000, mono_dc(480, 0.5f), false, std::nullopt));
    f.player->stop_pad(0);
    EXPECT_EQ(f.system->open_attempts().size(), 1u);
  }
}

// The health poll sets time on the fake clock against playback progress; the test moves the two
// apart by advancing the clock with or without rendering.
TEST(RenderPathHealth, AVoiceThatStopsAdvancingCountsAStall) {
  PlayerFixture f;
  ASSERT_TRUE(f.player->play_pad(0, kTone, 1, 48'000, mono_dc(48'000, 0.5f), true, std::nullopt));
  f.render(480);
  // The first poll after the start only takes a sample.
  EXPECT_EQ(f.player->poll_audio_health(), (audio::player::AudioHealth{0, 0, 0}));
  EXPECT_TRUE(f.player->session_clock().any_pad_sounding->load());

  // Played as fast as the wall clock: no lag beyond the 5 ms steps.
  f.clock->advance(40ms);
  f.render(1'920);
  audio::player::AudioHealth health = f.player->poll_audio_health();
  EXPECT_LE(health.max_lag_ms, 5u);
  EXPECT_EQ(health.stall_count, 0u);

  // The device takes nothing for 40 ms.
  f.clock->advance(40ms);
  health = f.player->poll_audio_health();
  // The clock moved 40 ms and playback 0 ms, so the whole 40 ms is lag, enough to count as a stall
  // where up to 5 ms was not.
  EXPECT_EQ(health.max_lag_ms, 40u);
  EXPECT_EQ(health.stall_count, 1u);

  // A silent pad measures nothing and clears the flag.
  f.player->stop_pad(0);
  f.clock->advance(40ms);
  health = f.player->poll_audio_health();
  EXPECT_EQ(health.max_lag_ms, 0u);
  // The stall total stays at 1: it is a running count, while the lag goes back to 0.
  EXPECT_EQ(health.stall_count, 1u);
  EXPECT_FALSE(f.player->session_clock().any_pad_sounding->load());
}

// ---- Capture taps --------------------------------------------------------------

audio::player::CaptureSlots handles_of(const audio::capture::CaptureState& state) {
  audio::player::CaptureSlots slots;
  for (std::size_t pad = 0; pad < slots.size(); ++pad) slots[pad] = state.handle(pad);
  return slots;
}

// A voice takes its tap when it starts. Pad 0 starts before the handles are set and pad 5 after,
// so chunks of pad 5 alone arrive; they are stereo at 48 kHz although the device is mono and the
// pad is 24 kHz.
TEST(CapturePlayer, OnlyVoicesStartedAfterTheHandlesAreTappedInStereoAtTheOutputRate) {
  PlayerFixture f(StreamConfig{1, 48'000, SampleFormat::F32});
  auto [state, receiver] = audio::capture::CaptureState::create(48'000, f.clock);
  state.exchange_active(true);
  ASSERT_TRUE(f.player->play_pad(0, kTone, 1, 48'000, mono_dc(48'000, 0.5f), true, std::nullopt));
  f.player->set_capture_handles(handles_of(state));
  ASSERT_TRUE(f.player->play_pad(5, kTone, 1, 24'000, mono_dc(24'000, 0.25f), true, std::nullopt));
  f.render(4'800);

  const std::vector<audio::capture::CapturedChunk> chunks = receiver.drain();
  // A chunk is 2,400 frames or 50 ms, so 4,800 rendered frames fill two, each with 2,400 × 2 =
  // 4,800 samples.
  ASSERT_EQ(chunks.size(), 2u);  // 100 ms of pad 5 only
  for (const audio::capture::CapturedChunk& chunk : chunks) {
    EXPECT_EQ(chunk.channel, 5u);
    EXPECT_EQ(chunk.samples.size(), 4'800u);
  }
  EXPECT_EQ(chunks[1].start_frame, 2'400u);
  EXPECT_NEAR(chunks[1].samples[1], 0.25f, 1e-6f);  // the right channel of the mono pad

  // Clearing the slots affects voices started from here on; the voice already sounding keeps its
  // tap until it is reaped.
  f.player->set_capture_handles({});
  f.player->stop_pad(5);
  ASSERT_TRUE(f.player->play_pad(5, kTone, 1, 24'000, mono_dc(24'000, 0.25f), true, std::nullopt));
  f.render(4'800);
  f.player->poll_audio_health();  // reaps the old voice: its tap sends its last block
  // Only that last block arrives: the new voice has no tap.
  const std::vector<audio::capture::CapturedChunk> rest = receiver.drain();
  ASSERT_EQ(rest.size(), 1u);
  EXPECT_EQ(rest[0].channel, 5u);
  // The old voice's numbering runs on after its two full blocks: 2 × 2,400 = 4,800.
  EXPECT_EQ(rest[0].start_frame, 4'800u);
}

// The capture state is declared outside the inner scope, so it outlives the player and can still
// receive what the taps send as the player is destroyed.
TEST(CapturePlayer, DroppingThePlayerWhilePadsSoundSendsTheTapsRemainder) {
  auto [state, receiver] =
      audio::capture::CaptureState::create(48'000, std::make_shared<test_support::FakeClock>());
  state.exchange_active(true);
  std::size_t chunks_before = 0;
  {
    PlayerFixture f;
    f.player->set_capture_handles(handles_of(state));
    for (std::size_t pad = 0; pad < 3; ++pad) {
      // 88,200 interleaved samples are 44,100 stereo frames, one second; looping as well keeps
      // every voice sounding when the player goes.
      ASSERT_TRUE(f.player->play_pad(pad, kTone, 2, 44'100, shared(std::vector<float>(88'200, 0.1f)), true,
                                     std::nullopt));
    }
    f.render(3'072);  // twelve whole master blocks
    chunks_before = receiver.drain().size();
    EXPECT_EQ(chunks_before, 3u);  // one whole block of each pad
  }
  const std::vector<audio::capture::CapturedChunk> rest = receiver.drain();
  // Each tap had sent one block of 2,400 frames and still held 672 of the 3,072, so the rest is
  // one short chunk per pad with 2 × 672 = 1,344 samples.
  ASSERT_EQ(rest.size(), 3u);
  for (const audio::capture::CapturedChunk& chunk : rest) {
    EXPECT_EQ(chunk.start_frame, 2'400u);
    EXPECT_EQ(chunk.samples.size(), 2u * (3'072 - 2'400));
  }
}

}  // namespace
