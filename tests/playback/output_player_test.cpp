// The service on H's output player: the null backend for the down-casts and
// the session clock, and PulseAudio's null sink for a pad hit end to end.
#include <gtest/gtest.h>

#include <chrono>

#include "audio/engine/null_backend.hpp"
#include "audio/player/output_player.hpp"
#include "audio/wav/pcm16.hpp"
#include "core/notifier.hpp"
#include "playback/service.hpp"
#include "support/temp_home.hpp"
#include "support/test_services.hpp"

namespace {

using namespace std::chrono_literals;

TEST(PlaybackServiceOutputPlayer, SessionClockComesFromTheOutputPlayer) {
  test_support::TempHome home;
  auto system = audio::engine::NullAudioSystem::create();
  playback::PlaybackDependencies deps;
  deps.decode = playback::shipping_decode_function();
  // OutputPlayer::create returns a Result of the derived type, while the factory must return one
  // of the AudioPlayer base, so the error is passed on by hand and the pointer converted. The
  // system is captured by value, so the factory keeps its own handle to it.
  deps.make_player = [system]() -> core::Result<std::unique_ptr<audio::player::AudioPlayer>> {
    auto made = audio::player::OutputPlayer::create(system->backend(), std::nullopt, settings::AudioHostChoice::Auto);
    if (!made) return std::unexpected(made.error());
    return std::unique_ptr<audio::player::AudioPlayer>(std::move(*made));
  };
  deps.cache_budget_bytes = 1 << 24;
  playback::PlaybackService service(std::move(deps));
  ASSERT_NE(service.player(), nullptr);
  EXPECT_EQ(service.session_position(), 0u);
  // The test does the rendering itself, so the clock moves by exactly the frames asked for: 0
  // before, 480 after one render of 480.
  ASSERT_FALSE(system->render(480).empty());
  EXPECT_EQ(service.session_position(), 480u);
  service.set_capture_handles({});  // reaches the output player without failing
}

TEST(PlaybackServiceE2e, UncachedHitSoundsAfterTheTick) {
  VELKO_REQUIRE_TEST_SERVICES();
  test_support::TempHome home;
  const auto file = home.path() / "kick.wav";
  std::vector<float> samples(2 * 22050, 0.5f);
  ASSERT_TRUE(audio::wav::write_pcm16(file, samples, 2, 44100).has_value());

  auto service = playback::PlaybackService::create(nullptr, std::nullopt, settings::AudioHostChoice::Auto);
  ASSERT_NE(service->player(), nullptr) << "no output device on the test services";
  auto notifier = std::make_shared<core::Notifier>();
  service->attach_notifier(notifier);

  auto played = service->play_pad(0, file, false, std::nullopt, std::nullopt, audio::stems::StemType::All);
  ASSERT_TRUE(played.has_value()) << played.error().full_message();
  // False without an error means the hit was accepted but waits for its decode; the loop below has
  // to tick before it can sound.
  EXPECT_FALSE(*played);

  const auto deadline = std::chrono::steady_clock::now() + 30s;
  bool decoded = false;
  while (!decoded && std::chrono::steady_clock::now() < deadline) {
    for (const auto& event : service->tick()) decoded |= std::holds_alternative<playback::event::DecodeComplete>(event);
    // Skipped once the decode is reported, as no further wake-up need come; the deadline bounds
    // the wait if none arrives.
    if (!decoded) notifier->wait_until(deadline);
  }
  ASSERT_TRUE(decoded);
  // No further tick is needed: the one that reports DecodeComplete also starts the waiting pad.
  EXPECT_TRUE(service->player()->is_pad_playing(0));
  EXPECT_TRUE(service->is_path_playing_anywhere(file));
}

}  // namespace
