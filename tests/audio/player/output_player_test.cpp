// The output player on the null backend: construction (host, device and
// configuration choice), the pad and preview operations, and their queries.
#include "audio/player/output_player.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analytics/service/service.hpp"
#include "audio/player/player_fixture.hpp"
#include "logging/capture.hpp"
#include "support/analytics_recorder.hpp"

namespace {

using audio::engine::NullDevice;
using audio::engine::SampleFormat;
using audio::engine::StreamConfig;
using audio::player::OutputPlayer;
using logging::Level;
using player_test::PlayerFixture;
using player_test::shared;
using settings::AudioHostChoice;

// The two configurations differ in sample rate, so a stream opened with the wrong device's
// configuration can be told apart.
const StreamConfig kPulseConfig{2, 44'100, SampleFormat::F32};
const StreamConfig kNullConfig{2, 48'000, SampleFormat::F32};

// Three devices are listed, but only two of them can play: "capture only" is there to be asked for
// by name and turned down. The default is set by name, apart from the order of the list.
std::shared_ptr<audio::engine::NullAudioSystem> two_devices() {
  auto system = audio::engine::NullAudioSystem::create();
  system->set_devices({NullDevice{"default", true, kNullConfig, {}},
                       NullDevice{"pulse", true, kPulseConfig, {}},
                       NullDevice{"capture only", false, kNullConfig, {}}});
  system->set_default_device("default");
  return system;
}

// One row of the device choice. `warned` stands for both the log warning and the analytics event,
// which must appear together or not at all.
struct DeviceCase {
  std::string name;
  std::optional<std::string> configured;
  bool list_fails;
  std::string expected_device;
  std::string expected_info;
  bool warned;
};

TEST(OutputPlayerConstruction, ChoosesTheNamedDeviceByteForByteElseTheDefault) {
  const std::vector<DeviceCase> cases = {
      {"no name", std::nullopt, false, "default", "Audio output: system default", false},
      {"exact name", "pulse", false, "pulse", "Audio output: pulse", false},
      {"letter case differs", "PULSE", false, "default", "Audio output: system default", true},
      {"no such device", "hdmi", false, "default", "Audio output: system default", true},
      {"a device without output", "capture only", false, "default", "Audio output: system default", true},
      {"the list cannot be read", "pulse", true, "default", "Audio output: system default", true},
  };
  for (const DeviceCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto system = two_devices();
    system->set_device_list_fails(c.list_fails);
    // The log and analytics recorders have to exist before the player does, because the choice of
    // device is reported during create().
    logging::CaptureSink logs;
    test_support::AnalyticsRecorder analytics;
    analytics::service::identify("user-1", "user@example.com");
    // Clears what the recorder holds so far, so that the events counted below come from creating
    // the player.
    analytics.take();

    auto player = OutputPlayer::create(system->backend(), c.configured, AudioHostChoice::Auto);
    ASSERT_TRUE(player.has_value()) << player.error().full_message();
    EXPECT_EQ(system->stream_device(), c.expected_device);
    EXPECT_TRUE(logs.has(Level::Info, c.expected_info));
    // Built for every case, because the check below also requires that the warning is absent when
    // the choice succeeded.
    const std::string warning =
        fmt::format("Output device '{}' not found, using default", c.configured.value_or(""));
    EXPECT_EQ(logs.has(Level::Warn, warning), c.warned);
    const auto events = analytics.take_tracks();
    if (c.warned) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].name(), "output_device_not_found");
      // Reading the optional is valid here: each case that warns has a configured name. The event
      // carries the name that was asked for, not the device used instead.
      EXPECT_EQ(events[0].properties().at("device_name"), *c.configured);
    } else {
      EXPECT_TRUE(events.empty());
    }
  }
}

TEST(OutputPlayerConstruction, LogsTheHostAndFallsBackWhenItIsMissing) {
  struct HostCase {
    std::string name;
    AudioHostChoice choice;
    std::vector<AudioHostChoice> present;
    AudioHostChoice used;
    std::string info;
    bool warned;
  };
  const std::vector<HostCase> cases = {
      {"auto",
       AudioHostChoice::Auto,
       {AudioHostChoice::Alsa},
       AudioHostChoice::Auto,
       "Audio host: Auto",
       false},
      {"alsa present",
       AudioHostChoice::Alsa,
       {AudioHostChoice::Alsa},
       AudioHostChoice::Alsa,
       "Audio host: ALSA",
       false},
      {"jack missing",
       AudioHostChoice::Jack,
       {AudioHostChoice::Alsa},
       AudioHostChoice::Auto,
       "Audio host: JACK",
       true},
  };
  for (const HostCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto system = two_devices();
    system->set_present_hosts(c.present);
    logging::CaptureSink logs;
    auto player = OutputPlayer::create(system->backend(), std::nullopt, c.choice);
    ASSERT_TRUE(player.has_value());
    // The info line names the host that was asked for, even when another is used: the missing JACK
    // case logs "Audio host: JACK" and then runs on Auto.
    EXPECT_TRUE(logs.has(Level::Info, c.info));
    EXPECT_EQ(system->host_used(), c.used);
    bool warned = false;
    // The records are walked by hand because the warning's target is checked along with its text.
    // A missing host is only a warning; the player is still created.
    for (const logging::Record& record : logs.records()) {
      if (record.message == "Audio host Jack not available on this platform, using default") {
        warned = true;
        EXPECT_EQ(record.target, "velko_sampler::settings::config");
      }
    }
    EXPECT_EQ(warned, c.warned);
  }
}

TEST(OutputPlayerConstruction, TriesTheOtherConfigurationsWhenTheDefaultRefuses) {
  auto system = audio::engine::NullAudioSystem::create();
  const StreamConfig s16{2, 48'000, SampleFormat::I16};
  const StreamConfig s8{2, 48'000, SampleFormat::I8};
  // The device's own configuration comes first, then the alternatives in the order listed. The
  // first two are refused, so the third must be the one that opens.
  system->set_devices({NullDevice{"null", true, kNullConfig, {s16, s8}}});
  system->refuse(kNullConfig);
  system->refuse(s16);
  auto player = OutputPlayer::create(system->backend(), std::nullopt, AudioHostChoice::Auto);
  ASSERT_TRUE(player.has_value()) << player.error().full_message();
  EXPECT_EQ(system->open_attempts(), (std::vector<StreamConfig>{kNullConfig, s16, s8}));
  EXPECT_EQ((*player)->stream_config(), s8);
  // Four stereo frames are 8 samples, and so 8 bytes in this format; output still written as
  // 32-bit floats would take 32.
  EXPECT_EQ(system->render(4).size(), 4u * 2);  // one byte a sample
}

// Each case breaks a fresh system in one way before create() runs. The compared message names the
// step, not the underlying cause: "no configuration" in the second case does not appear in it.
TEST(OutputPlayerConstruction, FailsNamingTheStepThatFailed) {
  struct FailCase {
    std::string name;
    std::function<void(audio::engine::NullAudioSystem&)> set_up;
    std::optional<std::string> device;
    std::string message;
  };
  const std::vector<FailCase> cases = {
      {"no default device", [](auto& s) { s.set_default_device(std::nullopt); }, std::nullopt,
       "No default output device available"},
      {"the named device's configuration cannot be read",
       [](auto& s) {
         // The named device is found, so its unreadable configuration is an error. Only a name
         // that cannot be matched falls back to the default device.
         s.set_devices({NullDevice{"null", true, kNullConfig, {}},
                        NullDevice{"broken", true, core::fail("no configuration"), {}}});
       },
       "broken", "Failed to get the default output configuration"},
      {"no configuration opens",
       [](auto& s) {
         // The alternative has to be refused as well, or the player would open with it and
         // creation would succeed.
         s.set_devices({NullDevice{"null", true, kNullConfig, {kPulseConfig}}});
         s.refuse(kNullConfig);
         s.refuse(kPulseConfig);
       },
       std::nullopt, "Failed to open the output stream"},
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto system = audio::engine::NullAudioSystem::create();
    c.set_up(*system);
    auto player = OutputPlayer::create(system->backend(), c.device, AudioHostChoice::Auto);
    ASSERT_FALSE(player.has_value());
    EXPECT_EQ(player.error().message(), c.message);
    EXPECT_FALSE(system->stream_open());  // no partial player survives
  }
}

// ---- Pads ------------------------------------------------------------------

const std::filesystem::path kKick = "/samples/kick.wav";
const std::filesystem::path kLoop = "/samples/loop.wav";

// Interleaved stereo at a constant level: any change in the output then comes from the player and
// not from the material.
audio::player::SharedSamples stereo_dc(std::size_t frames, float level = 0.5f) {
  return shared(std::vector<float>(frames * 2, level));
}

TEST(OutputPlayerPads, PadsAboveNineAreIgnored) {
  PlayerFixture f;
  // Playing on a pad out of range reports success although nothing starts, so a caller cannot
  // learn from the result that the pad was ignored. The queries answer as for an idle pad.
  EXPECT_TRUE(f.player->play_pad(10, kKick, 2, 48'000, stereo_dc(100), false, std::nullopt).has_value());
  EXPECT_FALSE(f.player->is_pad_playing(10));
  EXPECT_EQ(f.player->pad_amplitude(10), 0.0f);
  EXPECT_EQ(f.player->pad_position(10), std::nullopt);
  EXPECT_EQ(f.player->pad_playing_path(10), nullptr);
  f.player->set_pad_gain(10, 2.0f);
  f.player->stop_pad(10);
  EXPECT_EQ(f.player->get_pad_duck_reduction(10), 0.0f);
}

TEST(OutputPlayerPads, ALoopedHitOnTheSameSampleTogglesIt) {
  PlayerFixture f;
  // Every hit brings a newly made buffer, so the toggle can only be recognising the path, not the
  // shared samples. Nothing is rendered between hits: the state has to change within the call. A
  // failing ASSERT here leaves only the lambda, not the test.
  const auto hit = [&](const std::filesystem::path& path, bool looped) {
    ASSERT_TRUE(f.player->play_pad(0, path, 2, 48'000, stereo_dc(48'000), looped, std::nullopt).has_value());
  };
  hit(kLoop, true);
  EXPECT_TRUE(f.player->is_pad_playing(0));
  // std::filesystem::path compares element by element, so the doubled slash makes no difference.
  hit("/samples//loop.wav", true);  // the same path, spelled differently
  EXPECT_FALSE(f.player->is_pad_playing(0));
  EXPECT_EQ(f.player->pad_playing_path(0), nullptr);
  hit(kLoop, true);
  EXPECT_TRUE(f.player->is_pad_playing(0));
  // Another path replaces the loop.
  hit(kKick, true);
  ASSERT_NE(f.player->pad_playing_path(0), nullptr);
  EXPECT_EQ(*f.player->pad_playing_path(0), kKick);
  // Without looped every hit restarts.
  hit(kKick, false);
  hit(kKick, false);
  EXPECT_TRUE(f.player->is_pad_playing(0));
  // A looped hit on a sounding one-shot of the same path stops it, starting nothing.
  hit(kKick, true);
  EXPECT_FALSE(f.player->is_pad_playing(0));
}

TEST(OutputPlayerPads, StopPadEndsTheVoiceAtOnceWithAFadeOut) {
  PlayerFixture f;
  // Pad 1 ducks under pad 0, so that it has a reduction to clear.
  f.player->set_pad_duck_source(1, 0);
  // With a threshold of 0 the tone on pad 0 is enough to duck pad 1, whatever the default
  // threshold is.
  f.player->set_pad_duck_threshold(1, 0.0f);
  ASSERT_TRUE(f.player->play_pad(0, kKick, 2, 48'000, stereo_dc(48'000, 0.9f), true, std::nullopt));
  ASSERT_TRUE(f.player->play_pad(1, kLoop, 2, 48'000, stereo_dc(48'000, 0.5f), true, std::nullopt));
  // Whole master blocks (256 frames), so that nothing is rendered ahead.
  f.render(38 * 256);
  // Both readings must have risen first; otherwise the zeros expected after the stop would prove
  // nothing.
  ASSERT_GT(f.player->pad_amplitude(1), 0.0f);
  ASSERT_GT(f.player->get_pad_duck_reduction(1), 0.0f);

  f.player->stop_pad(0);
  f.player->stop_pad(1);
  // No audio is rendered between the stop and these queries, so stop_pad itself has to clear the
  // state. Waiting for the fade to end would leave the pad reported as playing.
  EXPECT_FALSE(f.player->is_pad_playing(1));
  EXPECT_EQ(f.player->pad_playing_path(1), nullptr);
  EXPECT_EQ(f.player->pad_amplitude(1), 0.0f);
  EXPECT_EQ(f.player->get_pad_duck_reduction(1), 0.0f);

  // The released voices fade out instead of stopping dead: the next
  // samples fall off gradually, then the output is silent.
  const std::vector<float> out = player_test::left(f.render(2'000));
  // Two pads are fading together. Ten frames in, their sum is still clearly audible, by frame 200
  // it is nearly gone, and from frame 1,000 on it must be exactly 0.
  EXPECT_GT(out[10], 0.3f);
  EXPECT_LT(out[200], 0.05f);
  EXPECT_EQ(player_test::peak(out, 1'000), 0.0f);
}

TEST(OutputPlayerPads, AOneShotThatPlayedOutKeepsItsPath) {
  PlayerFixture f;
  ASSERT_TRUE(
      f.player->play_pad(2, kKick, 1, 48'000, shared(std::vector<float>(480, 0.5f)), false, std::nullopt));
  // The sample is 480 frames long, 10 ms at 48 kHz, so it ends well inside this render. The
  // position stops at those 10 ms instead of following the 2,048 rendered frames, and the path
  // stays, whereas stop_pad clears it.
  f.render(2'048);
  EXPECT_FALSE(f.player->is_pad_playing(2));
  ASSERT_NE(f.player->pad_playing_path(2), nullptr);
  EXPECT_EQ(*f.player->pad_playing_path(2), kKick);
  EXPECT_EQ(f.player->pad_position(2), std::chrono::milliseconds(10));
}

TEST(OutputPlayerPads, ABufferWithoutChannelsOrRateStartsNothing) {
  PlayerFixture f;
  ASSERT_TRUE(f.player->play_pad(4, kLoop, 2, 48'000, stereo_dc(48'000), true, std::nullopt));
  // The buffer is checked before the pad's current voice is touched, so a rejected hit leaves the
  // pad as it was.
  EXPECT_FALSE(f.player->play_pad(4, kKick, 0, 48'000, stereo_dc(100), false, std::nullopt).has_value());
  EXPECT_FALSE(f.player->play_pad(4, kKick, 2, 0, stereo_dc(100), false, std::nullopt).has_value());
  // The loop already on the pad is untouched.
  EXPECT_TRUE(f.player->is_pad_playing(4));
  EXPECT_EQ(*f.player->pad_playing_path(4), kLoop);
}

TEST(OutputPlayerPads, APadPlaysItsTrimmedRegion) {
  PlayerFixture f;
  std::vector<float> ramp;
  // Each value tells which frame it came from: 0.6 is frame 600. The last frame played is 699,
  // since the end of a trim is exclusive.
  for (int frame = 0; frame < 1'000; ++frame) ramp.push_back(static_cast<float>(frame) / 1'000.0f);
  ASSERT_TRUE(f.player->play_pad(0, kKick, 1, 48'000, shared(ramp), false, trim::TrimPoints{600, 700}));
  const std::vector<float> out = player_test::left(f.render(1'024));
  // 100 frames from 0.6 on (with the fade-in over the first 128 frames, so
  // the last frames show the level), then silence.
  EXPECT_NEAR(out[99], 0.699f * std::sin(99.0f / 128.0f * 1.5707964f), 1e-4f);
  // The region is shorter than the 128-frame fade-in, so its last frame is still below full level:
  // 0.699 times about 0.937, or roughly 0.655.
  EXPECT_EQ(player_test::peak(out, 100), 0.0f);
}

// The trim counts frames, while `expected` lists interleaved samples: with two channels, a start
// of 2 skips the first four values.
struct SliceCase {
  std::string name;
  trim::TrimPoints trim;
  std::vector<float> expected;
};

// What a buffer plays, to its end.
std::vector<float> played(audio::player::ArcSamplesBuffer buffer) {
  std::vector<float> out;
  float sample = 0.0f;
  while (buffer.pull(sample)) out.push_back(sample);
  return out;
}

TEST(OutputPlayerPads, ThePlayedRegionCapsTheTrimAtTheSampleAndSharesIt) {
  const auto samples = std::make_shared<const std::vector<float>>(
      std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7});  // 4 stereo frames
  // An end past the sample is capped at its 4 frames. A region with nothing in it becomes one
  // frame of zeros instead of an empty buffer; the zeros are not read from the sample, whose frame
  // 2 would give 4 and 5.
  const std::vector<SliceCase> cases = {
      {"whole", {std::nullopt, std::nullopt}, *samples},
      {"start only", {2, std::nullopt}, {4, 5, 6, 7}},
      {"end only", {std::nullopt, 1}, {0, 1}},
      {"end past the sample", {1, 99}, {2, 3, 4, 5, 6, 7}},
      {"start at end: one silent frame", {2, 2}, {0, 0}},
      {"start after end: one silent frame", {3, 1}, {0, 0}},
      {"start past the sample", {9, std::nullopt}, {0, 0}},
  };
  for (const SliceCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(played(OutputPlayer::played_region(2, 44100, samples, c.trim)), c.expected);
  }
  EXPECT_EQ(played(OutputPlayer::played_region(2, 44100, samples, std::nullopt)), *samples);
  // Without channels there is no frame to fall back on, so the buffer is empty rather than one
  // silent frame.
  EXPECT_TRUE(played(OutputPlayer::played_region(0, 44100, samples, trim::TrimPoints{})).empty());

  // A trimmed region reads the shared samples in place.
  const auto before = samples.use_count();
  // One more owner and no copy of the data. The size counts samples, not frames: frames 1 and 2 in
  // stereo make 4.
  const audio::player::ArcSamplesBuffer region = OutputPlayer::played_region(2, 44100, samples, trim::TrimPoints{1, 3});
  EXPECT_EQ(samples.use_count(), before + 1);
  EXPECT_EQ(region.size(), 4u);
}

// ---- Preview ---------------------------------------------------------------

TEST(OutputPlayerPreview, DecodedAudioSetsThePathAndRawAudioDoesNot) {
  PlayerFixture f;
  audio::decode::DecodedAudio decoded;
  decoded.path = kLoop;
  decoded.samples = stereo_dc(4'800);
  decoded.sample_rate = 48'000;
  decoded.channels = 2;
  ASSERT_TRUE(f.player->play_decoded(decoded, false, std::nullopt).has_value());
  ASSERT_NE(f.player->playing_path(), nullptr);
  EXPECT_EQ(*f.player->playing_path(), kLoop);
  EXPECT_TRUE(f.player->is_playing());
  EXPECT_FALSE(f.player->is_finished());

  // Starting raw audio replaces the preview that is still sounding and clears the path it had set.
  f.player->play_raw({stereo_dc(480), 48'000, 2}, false, std::nullopt);
  EXPECT_EQ(f.player->playing_path(), nullptr);
  f.render(1'024);
  // Playing out and being stopped end in different states. After 480 frames the preview is
  // finished and keeps its position of 10 ms; stop() then resets both, so a stopped preview never
  // counts as finished.
  EXPECT_FALSE(f.player->is_playing());
  EXPECT_TRUE(f.player->is_finished());
  EXPECT_EQ(f.player->position(), std::chrono::milliseconds(10));

  f.player->stop();
  EXPECT_FALSE(f.player->is_playing());
  EXPECT_FALSE(f.player->is_finished());
  EXPECT_EQ(f.player->position(), std::nullopt);

  decoded.channels = 0;
  // Audio without channels is refused with an error, and the preview stays idle.
  EXPECT_FALSE(f.player->play_decoded(decoded, false, std::nullopt).has_value());
  EXPECT_FALSE(f.player->is_playing());
}

TEST(OutputPlayerPreview, StopEndsThePreviewAtItsNextControlPointWithoutAFade) {
  PlayerFixture f;
  // Looped and one second long, so the silence measured later can only come from stop().
  f.player->play_raw({stereo_dc(48'000, 0.5f), 48'000, 2}, true, std::nullopt);
  const std::vector<float> before = player_test::left(f.render(512));
  EXPECT_EQ(before[300], 0.5f);  // no fade-in either: the preview has no effects
  f.player->stop();
  const std::vector<float> after = player_test::left(f.render(512));
  // Full level up to the control point (every 240 frames), then silence.
  std::size_t loud = 0;
  while (loud < after.size() && after[loud] == 0.5f) ++loud;
  // The stop may fall anywhere between two control points, so up to one whole interval can still
  // sound. Counted from the first frame, 512 frames are rendered by now and the next point is at
  // 720, 208 frames away.
  EXPECT_LE(loud, 240u);
  // Starting at the first frame that differs from 0.5 also catches a fade, whose falling values
  // would make this peak more than 0.
  EXPECT_EQ(player_test::peak(after, loud), 0.0f);
}

TEST(OutputPlayerPreview, DecodedAudioPlaysACopyOfTheSamples) {
  PlayerFixture f;
  auto samples = std::make_shared<std::vector<float>>(960, 0.25f);
  audio::decode::DecodedAudio decoded;
  decoded.path = kLoop;
  decoded.samples = samples;
  decoded.sample_rate = 48'000;
  decoded.channels = 2;
  ASSERT_TRUE(f.player->play_decoded(decoded, false, std::nullopt).has_value());
  EXPECT_EQ(samples.use_count(), 2);  // this test's and the record's: the player holds none
  std::fill(samples->begin(), samples->end(), 0.75f);  // the caller's buffer changes
  // Rendering comes after the buffer was overwritten, so hearing 0.25 shows that the copy was made
  // during play_decoded and not when the samples were first needed.
  const std::vector<float> out = f.render(256);
  EXPECT_EQ(out[100], 0.25f);
}

// A fetched preview is large: its voice reads the shared samples in place
// (its trimmed region too) and lets go of them once the preview has ended.
TEST(OutputPlayerPreview, FetchedAudioIsReadInPlaceAndReleasedWhenThePreviewEnds) {
  PlayerFixture f;
  std::vector<float> frames;
  // Both channels of a frame get the same value, and frame i, counted from 0, holds (i + 1) / 10.
  // The trim from 2 to 5 therefore plays 0.3, 0.4 and 0.5.
  for (int i = 1; i <= 8; ++i) frames.insert(frames.end(), 2, static_cast<float>(i) / 10.0f);
  const audio::player::SharedSamples samples = shared(std::move(frames));
  f.player->play_raw({samples, 48'000, 2}, true, trim::TrimPoints{2, 5});
  // One owner is this test, the other the preview: play_raw shares the samples where play_decoded
  // copies them.
  EXPECT_EQ(samples.use_count(), 2);
  const std::vector<float> heard = player_test::left(f.render(7));
  // Seven frames cover the three-frame region twice and begin it again, so the loop must return to
  // the trim's start and not to the start of the sample.
  EXPECT_EQ(heard, (std::vector<float>{0.3f, 0.4f, 0.5f, 0.3f, 0.4f, 0.5f, 0.3f}));

  f.player->stop();
  // The voice lets go of the samples only once rendering has reached a control point after the
  // stop. 512 frames are more than one 240-frame interval, so at least one is passed.
  f.render(512);
  EXPECT_FALSE(f.player->is_playing());
  EXPECT_EQ(samples.use_count(), 1);
}

}  // namespace
