// A whole bounce through the real parts, deterministically: the output
// player on the null backend renders 512-frame blocks on the test's thread
// while a fake clock moves by each block; a loop-scheduler core fed with the
// output's played frames sends its hits to handle_loop_trigger; the engine
// tick follows every block and the interface tick (on_tick, which advances
// and finishes the bounce) every 33 ms. The files are read back; with the
// video option, the MP4 that the job makes of the master on its own thread is
// read back with ffprobe.

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/engine_tick.hpp"
#include "app/loop_trigger.hpp"
#include "app/modals/bounce.hpp"
#include "app/modals/bounce_files.hpp"
#include "app/pads/prefetch.hpp"
#include "app/playback_port.hpp"
#include "app/state.hpp"
#include "audio/capture/wav.hpp"
#include "audio/engine/null_backend.hpp"
#include "audio/player/output_player.hpp"
#include "core/channel.hpp"
#include "loops/recorder.hpp"
#include "loops/scheduler.hpp"
#include "playback/service.hpp"
#include "playback/stem_side.hpp"
#include "playback/workers.hpp"
#include "support/app_state_fixture.hpp"
#include "support/fake_clock.hpp"
#include "support/temp_home.hpp"
#include "video/encoder_choice.hpp"
#include "video/export_fixture.hpp"

namespace {

namespace bounce = app::modals::bounce;
namespace stdfs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::UnorderedElementsAre;

constexpr std::uint32_t kRate = 48'000;
constexpr std::size_t kBlock = 512;
constexpr std::uint64_t kLoopFrames = kRate;      // a one-second loop
constexpr std::uint64_t kHitSpacing = kRate / 2;  // hits at 0 and 0.5 s
constexpr std::size_t kToneFrames = kRate / 10;   // each hit sounds 0.1 s
constexpr std::uint64_t kBounceFrames = 2 * kLoopFrames;  // the scene's two repeats

class NoOpener final : public platform::Opener {
 public:
  core::Result<void> open_url(std::string_view) override { return {}; }
  core::Result<void> open_folder(const stdfs::path& folder) override {
    opened.push_back(folder);
    return {};
  }
  std::vector<stdfs::path> opened;
};

// The program's playback service, its output player on the null backend.
std::unique_ptr<playback::PlaybackService> null_output_playback(std::shared_ptr<audio::engine::NullAudioSystem> system) {
  playback::PlaybackDependencies deps;
  deps.online_processors = [] { return std::optional<long>(2); };
  deps.decode = playback::shipping_decode_function();
  deps.make_player = [system]() -> core::Result<std::unique_ptr<audio::player::AudioPlayer>> {
    auto made = audio::player::OutputPlayer::create(system->backend(), std::nullopt, settings::AudioHostChoice::Auto);
    if (!made) return std::unexpected(made.error());
    return std::unique_ptr<audio::player::AudioPlayer>(std::move(*made));
  };
  deps.make_stems = playback::unavailable_stem_side;
  deps.cache_budget_bytes = std::size_t{1} << 26;
  return std::make_unique<playback::PlaybackService>(std::move(deps));
}

// A 0.1 s, 1 kHz tone at half scale.
std::vector<float> tone() {
  std::vector<float> samples(kToneFrames * 2);
  for (std::size_t frame = 0; frame < kToneFrames; ++frame) {
    const double t = static_cast<double>(frame) / kRate;
    samples[2 * frame] = samples[2 * frame + 1] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * 1'000.0 * t));
  }
  return samples;
}

// The 16-bit samples of a bounce file, read back after checking its header
// against the format the bounce writes.
std::vector<std::int16_t> read_wav(const stdfs::path& path) {
  const std::optional<std::string> bytes = test_support::read_file(path);
  EXPECT_TRUE(bytes) << path;
  if (!bytes || bytes->size() < 44) return {};
  const auto u32 = [&](std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes->data() + at, 4);
    return value;
  };
  const auto u16 = [&](std::size_t at) {
    std::uint16_t value = 0;
    std::memcpy(&value, bytes->data() + at, 2);
    return value;
  };
  EXPECT_EQ(bytes->substr(0, 4), "RIFF");
  EXPECT_EQ(bytes->substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u16(22), 2u);
  EXPECT_EQ(u32(24), kRate);
  EXPECT_EQ(u16(34), 16u);
  EXPECT_EQ(u32(40), bytes->size() - 44);
  EXPECT_EQ(u32(4), bytes->size() - 8);
  std::vector<std::int16_t> samples((bytes->size() - 44) / 2);
  std::memcpy(samples.data(), bytes->data() + 44, samples.size() * 2);
  return samples;
}

// The first frame at or after `from` with a sample that is not 0 (the end
// when there is none).
std::uint64_t first_sound(const std::vector<std::int16_t>& samples, std::uint64_t from) {
  for (std::uint64_t frame = from; frame * 2 + 1 < samples.size(); ++frame) {
    if (samples[frame * 2] != 0 || samples[frame * 2 + 1] != 0) return frame;
  }
  return samples.size() / 2;
}

// The loudest sample of frames [from, to).
int peak(const std::vector<std::int16_t>& samples, std::uint64_t from, std::uint64_t to) {
  int loudest = 0;
  for (std::uint64_t i = from * 2; i < std::min<std::uint64_t>(to * 2, samples.size()); ++i) {
    loudest = std::max(loudest, std::abs(static_cast<int>(samples[i])));
  }
  return loudest;
}

// The program's state with a 0.1 s tone on pad 1, in a one-second loop
// hitting it twice, in a scene of two repeats that stops the chain; its
// output on the null backend.
class bounce_null_backend : public ::testing::Test {
 protected:
  void SetUp() override {
    kick_ = home_.path() / "tone.wav";
    ASSERT_TRUE(audio::capture::write_wav(kick_, tone(), kRate));
    system_->set_devices({audio::engine::NullDevice{
        "null", true, audio::engine::StreamConfig{2, kRate, audio::engine::SampleFormat::F32}, {}}});
    test_support::AppStateOptions options;
    options.clock = clock_;
    options.make_playback = [system = system_] { return null_output_playback(system); };
    fixture_.emplace(std::move(options));
    app::AppState& state = fixture_->state();
    ASSERT_NE(state.services.playback->player(), nullptr);
    state.services.opener = opener_;

    // The loop manager on the fake clock, its updates going to the scheduler
    // core that bounce() feeds.
    state.services.loops = loops::LoopManager(clock_, kRate);
    auto [updates_tx, updates_rx] = core::channel<loops::SchedulerUpdate>();
    updates_rx_.emplace(std::move(updates_rx));
    state.services.loops.bridge().connect(std::move(updates_tx));
    state.services.drum_pads.pad(0) = {kick_, "tone.wav", std::nullopt, false};
    state.services.loops.slots()[0].state = loops::LoopState::Stopped{
        loops::share_events({loops::LoopEvent{0, 0, 100, std::nullopt, std::nullopt},
                             loops::LoopEvent{0, kHitSpacing, 100, std::nullopt, std::nullopt}}),
        kLoopFrames};
    scenes::SceneSlot& scene = state.services.scenes.scenes[0];
    scene.loop_mask[0] = true;
    scene.repeats = 2;
    scene.after_behavior = scenes::SceneAfterBehavior::Stop;

    // The pad's sample decoded before the bounce, as the start-up prefetch
    // leaves it.
    app::pads::prefetch_drum_pads(state);
    const auto decode_deadline = std::chrono::steady_clock::now() + 20s;
    while (!state.services.playback->get_decoded(kick_) && std::chrono::steady_clock::now() < decode_deadline) {
      state.tick_playback();
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(state.services.playback->get_decoded(kick_)) << "the pad's sample was not decoded";
  }

  app::AppState& state() { return fixture_->state(); }

  // Bounces the scene into the master and its tracks (and the video when
  // asked): the output renders block after block, the scheduler and the
  // engine tick follow each, the interface tick runs every 33 ms, until the
  // bounce has finished. Sets master_ and blocks_.
  void bounce(bool generate_video) {
    app::AppState& state = this->state();
    bounce::open_bounce_modal(state, 0);
    ASSERT_TRUE(state.ui.bounce_modal);
    state.ui.bounce_modal->export_master = true;
    state.ui.bounce_modal->export_channels = true;
    state.ui.bounce_modal->export_wav = true;
    state.ui.bounce_modal->generate_video = generate_video;
    state.ui.bounce_modal->open_folder_after = false;
    master_ = state.ui.bounce_modal->output_path;
    app::ServicePlaybackPort playback = app::playback_port(state);
    bounce::start_bounce(state, playback);
    ASSERT_TRUE(state.ui.bounce_running);

    loops::SchedulerCore scheduler;
    const loops::SchedulerCore::Emit deliver = [&state](loops::LoopTriggerCommand command) {
      app::handle_loop_trigger(state, command);
      return true;
    };
    std::vector<std::byte> buffer(kBlock * 2 * sizeof(float));
    const auto block_length = loops::duration_of_frames(kBlock, kRate);
    auto since_interface_tick = std::chrono::steady_clock::duration::zero();
    // The chain, its tail and some room: the bounce must have finished well
    // before.
    const std::size_t most_blocks = (kBounceFrames + kRate) / kBlock;
    for (blocks_ = 0; state.ui.bounce_running && blocks_ < most_blocks; ++blocks_) {
      ASSERT_TRUE(system_->render(kBlock, buffer));
      clock_->advance(block_length);
      const std::uint64_t played = state.services.playback->session_position();
      while (auto update = updates_rx_->try_recv()) (void)scheduler.apply(std::move(*update), played, deliver);
      (void)scheduler.pass(played, deliver);
      state.handle_playback_events(state.services.playback->tick());
      app::advance_transport(state);
      since_interface_tick += block_length;
      if (since_interface_tick >= 33ms) {
        since_interface_tick -= 33ms;
        state.on_tick();
      }
    }
    ASSERT_FALSE(state.ui.bounce_running) << "the bounce did not finish within " << blocks_ << " blocks";
  }

  test_support::TempHome home_;
  stdfs::path kick_;
  std::shared_ptr<audio::engine::NullAudioSystem> system_ = audio::engine::NullAudioSystem::create();
  std::shared_ptr<test_support::FakeClock> clock_ = std::make_shared<test_support::FakeClock>();
  std::optional<test_support::AppStateFixture> fixture_;
  std::shared_ptr<NoOpener> opener_ = std::make_shared<NoOpener>();
  std::optional<core::Receiver<loops::SchedulerUpdate>> updates_rx_;
  stdfs::path master_;
  std::size_t blocks_ = 0;
};

TEST_F(bounce_null_backend, a_two_repeat_scene_lands_in_the_master_and_its_track_on_the_hits_frames) {
  ASSERT_NO_FATAL_FAILURE(bounce(/*generate_video=*/false));
  app::AppState& state = this->state();
  // It finished once its tail had passed: 2 s of chain plus 0.25 s.
  EXPECT_GE(blocks_ * kBlock, kBounceFrames + kRate / 4);
  ASSERT_TRUE(state.ui.notification);
  EXPECT_EQ(state.ui.notification->text.rfind("Exported ", 0), 0u) << state.ui.notification->text;
  EXPECT_NE(state.ui.notification->text.find("+ 1 tracks"), std::string::npos) << state.ui.notification->text;
  EXPECT_TRUE(opener_->opened.empty());

  const stdfs::path& master = master_;
  const std::vector<std::int16_t> mix = read_wav(master);
  const std::vector<std::int16_t> track = read_wav(bounce::track_path(master, 1));
  ASSERT_EQ(mix.size(), kBounceFrames * 2) << "the files hold exactly the chain's frames";
  EXPECT_EQ(track, mix) << "one sounding pad: its track is the master";
  for (std::size_t channel = 2; channel <= 10; ++channel) {
    EXPECT_FALSE(stdfs::exists(bounce::track_path(master, channel))) << channel;
  }

  // Four hits, half a second apart, each a 0.1 s tone, silence between. The
  // scene is launched by the start, its loop begins playing with the second
  // block (the engine tick after the first), and each hit sounds from the
  // first block that begins at or after its time: the scheduler sees the
  // played frames move in whole blocks.
  constexpr std::uint64_t kLoopStart = kBlock;
  std::uint64_t search_from = 0;
  for (std::uint64_t hit = 0; hit < 4; ++hit) {
    SCOPED_TRACE(hit);
    const std::uint64_t due = kLoopStart + hit * kHitSpacing;
    const std::uint64_t block = (due + kBlock - 1) / kBlock;
    const std::uint64_t sounds = first_sound(mix, search_from);
    EXPECT_EQ(sounds / kBlock, block) << "first sounding frame " << sounds;
    EXPECT_GT(peak(mix, sounds, sounds + kToneFrames), 8'000) << "the hit sounds";
    const std::uint64_t quiet_from = sounds + kToneFrames + kBlock;
    const std::uint64_t quiet_to = std::min(block * kBlock + kHitSpacing - kBlock, kBounceFrames);
    EXPECT_EQ(peak(mix, quiet_from, quiet_to), 0) << "silence until the next hit";
    search_from = quiet_from;
  }
}

TEST_F(bounce_null_backend, the_video_option_writes_an_mp4_of_the_master_that_ffprobe_reads) {
  ASSERT_NO_FATAL_FAILURE(bounce(/*generate_video=*/true));
  app::AppState& state = this->state();
  ASSERT_TRUE(state.ui.video_result_rx) << "no video job was started";
  // The interface tick follows the job on its thread until its one result.
  const auto deadline = std::chrono::steady_clock::now() + 300s;
  while (state.ui.video_result_rx && std::chrono::steady_clock::now() < deadline) {
    clock_->advance(33ms);
    state.on_tick();
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(state.ui.video_result_rx) << "the video job sent no result";
  ASSERT_TRUE(state.ui.notification);
  const stdfs::path video = bounce::video_path(master_);
  EXPECT_EQ(state.ui.notification->text, "Video exported: ~/" + stdfs::relative(video, home_.path()).string());

  // Two seconds at 48 kHz: 60 pictures on either encoder, the master as the sound.
  const bool through_ffmpeg = video::detected_encoder() == video::VideoEncoder::Ffmpeg;
  const std::string streams = video_test::probe_streams(video);
  EXPECT_THAT(streams, HasSubstr(fmt::format("codec_name=h264\nprofile={}\nwidth=1080\nheight=1080\nr_frame_rate=30/1\n",
                                             through_ffmpeg ? "High" : "Constrained Baseline")));
  EXPECT_THAT(streams, HasSubstr("nb_frames=60\n"));
  EXPECT_THAT(streams, HasSubstr("codec_name=aac\nprofile=LC\nsample_rate=48000\nchannels=2\n"));
  // Beside the master and its track, nothing else is left: no partial file,
  // no temporary sound file.
  std::vector<std::string> names;
  for (const auto& entry : stdfs::directory_iterator(master_.parent_path())) names.push_back(entry.path().filename().string());
  EXPECT_THAT(names, UnorderedElementsAre(master_.filename().string(), bounce::track_path(master_, 1).filename().string(),
                                          video.filename().string()));
  const std::string wav_prefix = fmt::format("velko_bounce_{}", ::getpid());
  for (const auto& entry : stdfs::directory_iterator(stdfs::temp_directory_path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(wav_prefix)) << entry.path();
  }
}

}  // namespace
