// The performance effects through the whole output player on the null
// backend: the player's command sender reaches the master bus and its
// status receiver hears back, on mono and stereo streams at 44.1 and 48 kHz.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "audio/player/player_fixture.hpp"
#include "perform_fx/transport.hpp"

namespace {

using player_test::PlayerFixture;

TEST(RenderPathPerformFx, APadThroughTheSoftDuckOnEveryStreamShape) {
  for (const std::uint16_t channels : {1, 2}) {
    for (const std::uint32_t rate : {44'100u, 48'000u}) {
      SCOPED_TRACE(testing::Message() << channels << " channels at " << rate);
      auto play = [&](bool ducked) {
        auto f = std::make_unique<PlayerFixture>(
            audio::engine::StreamConfig{channels, rate, audio::engine::SampleFormat::F32});
        EXPECT_TRUE(f->player->play_pad(0, "dc", 1, rate, player_test::shared(std::vector<float>(rate, 0.5f)),
                                        false, std::nullopt));
        if (ducked) {
          perform_fx::FxTrigger trigger =
              perform_fx::default_trigger("soft_duck", perform_fx::TransportSnapshot{.sample_rate = rate});
          trigger.attack_ms = 0;
          EXPECT_TRUE(f->player->fx_command_sender().send(trigger));
        }
        return f;
      };
      auto dry = play(false);
      auto wet = play(true);
      ASSERT_TRUE(dry->player && wet->player);
      const std::vector<float> dry_out = dry->render(rate / 5);  // a fifth of a second
      const std::vector<float> out = wet->render(rate / 5);
      ASSERT_EQ(out.size(), static_cast<std::size_t>(rate / 5) * channels);
      // The duck holds the pad at a quarter (−12 dB) on every channel.
      for (std::size_t i = out.size() - 2 * channels; i < out.size(); ++i) {
        ASSERT_GT(dry_out[i], 0.1f);
        EXPECT_NEAR(out[i] / dry_out[i], 0.251189f, 1e-4f) << i;
      }
      PlayerFixture& f = *wet;

      std::optional<perform_fx::FxStatusRecord> last;
      perform_fx::FxStatusReceiver status = f.player->fx_status_receiver();
      while (auto record = status.statuses.try_recv()) last = *record;
      ASSERT_TRUE(last) << "no status after a fifth of a second";
      EXPECT_EQ(perform_fx::to_status(*last).active,
                (std::vector<perform_fx::ActiveFxStatus>{{"soft_duck", 1.0f, 0}}));
    }
  }
}

}  // namespace
