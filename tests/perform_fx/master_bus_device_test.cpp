// The performance effects heard on a real stream: the output player's
// master bus on PortAudio → the PulseAudio null sink of scripts/test-services,
// recorded from a private sink's monitor.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "audio/player/output_player.hpp"
#include "perform_fx/transport.hpp"
#include "support/device_wait.hpp"
#include "support/null_sink_monitor.hpp"
#include "support/test_services.hpp"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test_support::sine;
using test_support::wait_until;

// Each pass waits for silence, triggers one effect (none in the first), plays the same tone and
// keeps its loudest tenth of a second, so the results differ only by the effect.
TEST(PerformFxDevice, TheMonitorHearsTheDuckAndTheKillAndTheStatusNamesThem) {
  VELKO_REQUIRE_TEST_SERVICES();
  test_support::PrivateSink sink;
  ASSERT_TRUE(sink.ready()) << "pactl could not load a null sink";
  test_support::MonitorInput monitor;
  ASSERT_TRUE(monitor.open()) << "the default input cannot be recorded";
  auto created = audio::player::OutputPlayer::create(std::nullopt, settings::AudioHostChoice::Auto);
  ASSERT_TRUE(created) << created.error().full_message();
  audio::player::OutputPlayer& player = **created;
  const std::uint32_t rate = player.stream_config().sample_rate;
  // A full second must have passed on both the playing and the recording side. That also keeps now
  // - tenth below from wrapping under zero.
  ASSERT_TRUE(wait_until(
      [&] { return player.session_clock().played_frames->load() >= rate && monitor.frames() >= monitor.rate(); },
      15s))
      << "the private sink does not run";

  perform_fx::FxStatusReceiver status = player.fx_status_receiver();
  std::vector<double> heard;
  std::vector<std::string> active;
  // The dry pass comes first because heard[0] is the reference for the duck's ratio.
  const std::vector<std::optional<perform_fx::PresetId>> presets = {
      std::nullopt, perform_fx::PresetId("soft_duck"), perform_fx::PresetId("motor_kill")};
  for (const std::optional<perform_fx::PresetId>& preset : presets) {
    SCOPED_TRACE(preset ? preset->str() : "dry");
    const std::size_t tenth = static_cast<std::size_t>(monitor.rate()) / 10;
    ASSERT_TRUE(wait_until(
        [&] {
          // The last tenth of a second must be near silence, or the tail of the previous tone
          // would count as this pass's level.
          const std::size_t now = monitor.frames();
          return monitor.loudest_rms(now - tenth, now, tenth) < 0.005;
        },
        10s))
        << "the monitor never falls quiet";
    if (preset) {
      // Sent before the pad starts: the loudest window decides, so even a short undamped beginning
      // would hide the effect.
      ASSERT_TRUE(player.fx_command_sender().send(
          perform_fx::default_trigger(*preset, perform_fx::TransportSnapshot{.sample_rate = rate})));
    }
    // Taken before play_pad, so the window holds the tone from its onset.
    const std::size_t start = monitor.frames();
    ASSERT_TRUE(player.play_pad(3, "tone", 1, rate, sine(440.0, 0.3f, 2.0, rate), false, std::nullopt));
    const std::size_t second = static_cast<std::size_t>(monitor.rate());
    // Three and a half seconds of recording, 168,000 frames at 48 kHz, leave room for the delay
    // through the sink.
    const std::size_t to = start + 3 * second + second / 2;
    std::optional<perform_fx::FxStatus> last;
    ASSERT_TRUE(wait_until(
        [&] {
          while (auto record = status.statuses.try_recv()) last = perform_fx::to_status(*record);
          return monitor.frames() >= to;
        },
        15s));
    heard.push_back(monitor.loudest_rms(start, to, second / 10));
    active.push_back(last && !last->active.empty() ? last->active.front().preset_id : "");
    // Clears the effect before the next pass, whose status would otherwise still list it.
    ASSERT_TRUE(player.fx_command_sender().send(perform_fx::FxKillAll{}));
    player.stop_pad(3);
  }
  // A sine peaking at 0.3 has an RMS of about 0.21, so 0.1 tolerates some loss.
  EXPECT_GT(heard[0], 0.1) << "the dry tone";
  // The duck's -12 dB is a factor of 10^(-12/20), about 0.251; dividing by the dry level cancels
  // the gain of the route.
  EXPECT_NEAR(heard[1] / heard[0], 0.251, 0.05) << "soft_duck heard at " << heard[1] << " against " << heard[0];
  EXPECT_LT(heard[2], 0.02) << "motor_kill lets the tone through";
  EXPECT_EQ(active, (std::vector<std::string>{"", "soft_duck", "motor_kill"}));
}

}  // namespace
