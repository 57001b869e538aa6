// The program's playback port over the real playback service: stopping a
// pad cuts its voice and drops its waiting hit, so a decode that arrives
// later starts nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "app/playback_port.hpp"
#include "playback/fakes.hpp"
#include "playback/service.hpp"

namespace {

using ::testing::ElementsAre;

TEST(loop_trigger_playback_port, stopping_a_pad_cuts_its_voice_and_drops_its_waiting_hit) {
  playback_test::DecodeScript script;
  script.set_hold(true);
  auto player = std::make_unique<playback_test::FakePlayer>();
  playback_test::FakePlayer& fake = *player;
  auto held = std::make_shared<std::unique_ptr<playback_test::FakePlayer>>(std::move(player));
  playback::PlaybackDependencies deps;
  deps.online_processors = [] { return std::optional<long>(2); };
  deps.decode = script.function();
  deps.make_player = [held]() -> core::Result<std::unique_ptr<audio::player::AudioPlayer>> {
    return std::unique_ptr<audio::player::AudioPlayer>(std::move(*held));
  };
  deps.make_stems = playback::unavailable_stem_side;
  deps.cache_budget_bytes = 1 << 20;
  playback::PlaybackService service(std::move(deps));
  app::ServicePlaybackPort port(service);

  const auto played = port.play_pad(3, "/samples/kick.wav", false, std::nullopt, std::nullopt,
                                    audio::stems::StemType::All);
  ASSERT_TRUE(played);
  EXPECT_FALSE(*played);  // waits for its decode
  ASSERT_EQ(service.pending_pad_plays().count(3), 1u);

  port.stop_pad(3);
  EXPECT_THAT(fake.pad_stops, ElementsAre(3));
  EXPECT_EQ(service.pending_pad_plays().count(3), 0u);
  EXPECT_EQ(port.session_position(), 0u);  // a player that is not the OutputPlayer has no session clock
}

}  // namespace
