// The output player on real devices: PortAudio → ALSA's pulse plugin →
// the PulseAudio null sink of scripts/test-services (whose monitor is the
// default input), and the JACK dummy server.
#include <gtest/gtest.h>
#include <portaudio.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/engine/portaudio_backend.hpp"
#include "audio/player/output_player.hpp"
#include "platform/process.hpp"
#include "support/device_wait.hpp"
#include "support/null_sink_monitor.hpp"
#include "support/test_services.hpp"

namespace {

using namespace std::chrono_literals;
using audio::player::OutputPlayer;
using Clock = std::chrono::steady_clock;

using test_support::sine;
using test_support::wait_until;

std::unique_ptr<OutputPlayer> open_default(settings::AudioHostChoice host = settings::AudioHostChoice::Auto) {
  auto player = OutputPlayer::create(std::nullopt, host);
  if (!player) {
    ADD_FAILURE() << player.error().full_message();
    return nullptr;
  }
  return std::move(*player);
}

TEST(OutputPlayerDevice, APadToneAdvancesTheClockAtTheDeviceRateWithoutErrors) {
  VELKO_REQUIRE_TEST_SERVICES();
  std::unique_ptr<OutputPlayer> player = open_default();
  ASSERT_NE(player, nullptr);
  const std::uint32_t rate = player->stream_config().sample_rate;
  const auto frames = player->session_clock().played_frames;
  ASSERT_TRUE(player->play_pad(0, "tone", 1, rate, sine(440.0, 0.3f, 3.0, rate), false, std::nullopt));

  // From a fifth of a second in (once the device has filled its buffer) to
  // a second and a fifth: about one second of wall time.
  ASSERT_TRUE(wait_until([&] { return frames->load() >= rate / 5; }, 10s)) << "the device pulls no frames";
  const auto start = Clock::now();
  ASSERT_TRUE(wait_until([&] { return frames->load() >= rate / 5 + rate; }, 10s));
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // Counting samples instead of frames would take half the time. A sound
  // server without real-time priority on a busy machine may fall behind,
  // so slower is allowed more room than faster.
  EXPECT_GT(seconds, 0.85);
  EXPECT_LT(seconds, 1.6);
  EXPECT_EQ(player->poll_audio_health().stream_error_count, 0u);
}

using test_support::MonitorInput;
using test_support::PrivateSink;
using test_support::ScopedEnv;

TEST(OutputPlayerDevice, TheMonitorHearsThePadAtItsLevelWithGainAndMute) {
  VELKO_REQUIRE_TEST_SERVICES();
  struct Case {
    std::string name;
    float gain;
    bool muted;
  };
  const std::vector<Case> cases = {
      {"a 0.3 sine", 1.0f, false},
      {"gain 2", 2.0f, false},
      {"muted", 1.0f, true},
  };
  std::vector<double> heard;
  PrivateSink sink;
  ASSERT_TRUE(sink.ready()) << "pactl could not load a null sink";
  MonitorInput monitor;
  ASSERT_TRUE(monitor.open()) << "the default input cannot be recorded";
  std::unique_ptr<OutputPlayer> player = open_default();
  ASSERT_NE(player, nullptr);
  const std::uint32_t rate = player->stream_config().sample_rate;
  // A fresh sink takes a while to run: both streams must flow first.
  ASSERT_TRUE(wait_until(
      [&] {
        return player->session_clock().played_frames->load() >= rate && monitor.frames() >= monitor.rate();
      },
      15s))
      << "the private sink does not run";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous case's tone may still be on its way through the server:
    // each case starts on a quiet monitor.
    const std::size_t tenth = static_cast<std::size_t>(monitor.rate()) / 10;
    ASSERT_TRUE(wait_until(
        [&] {
          const std::size_t now = monitor.frames();
          return monitor.loudest_rms(now - tenth, now, tenth) < 0.005;
        },
        10s))
        << "the monitor never falls quiet";
    player->set_pad_gain(2, c.gain);
    player->set_pad_muted(2, c.muted);
    const std::size_t start = monitor.frames();
    ASSERT_TRUE(player->play_pad(2, "tone", 1, rate, sine(440.0, 0.3f, 2.0, rate), false, std::nullopt));
    // The two-second tone reaches the monitor after the output's and the
    // input's latency, which a busy sound server may raise to several
    // hundred milliseconds, and on a loaded machine the server drops
    // stretches of it: the level is that of its loudest tenth of a second
    // within the tone and a margin of 1.5 s.
    const std::size_t second = static_cast<std::size_t>(monitor.rate());
    const std::size_t to = start + 3 * second + second / 2;
    float meter = 0.0f;
    ASSERT_TRUE(wait_until(
        [&] {
          meter = std::max(meter, player->pad_amplitude(2));
          return monitor.frames() >= to;
        },
        15s));
    heard.push_back(monitor.loudest_rms(start, to, second / 10));
    EXPECT_GT(meter, 0.2f) << "the meter must move even while muted";
    player->stop_pad(2);
  }
  // A 0.3 sine has an RMS of 0.3/√2. The sound server's own volume
  // handling may lower what its monitor hears, so the plain tone's level
  // has room below; gain 2 doubles it and the mute silences it.
  const double tone = 0.3 / std::numbers::sqrt2;
  EXPECT_GT(heard[0], 0.5 * tone);
  EXPECT_LT(heard[0], 1.1 * tone);
  EXPECT_NEAR(heard[1] / heard[0], 2.0, 0.3) << "gain 2 heard at " << heard[1] << " against " << heard[0];
  EXPECT_LT(heard[2], 0.02) << "the muted pad is heard";
  EXPECT_EQ(player->poll_audio_health().stream_error_count, 0u);
}

TEST(OutputPlayerDevice, OpensTheJackHostOnTheDummyServer) {
  VELKO_REQUIRE_TEST_SERVICES();
  std::unique_ptr<OutputPlayer> player = open_default(settings::AudioHostChoice::Jack);
  ASSERT_NE(player, nullptr);
  EXPECT_EQ(player->stream_config().sample_rate, 48'000u);
  const auto frames = player->session_clock().played_frames;
  EXPECT_TRUE(wait_until([&] { return frames->load() >= 48'000; }, 10s)) << "JACK pulls no frames";
}

// Runs `body` with standard error going to a file; returns what was written.
template <typename Body>
std::string capture_stderr(Body body) {
  std::fflush(stderr);
  char path[] = "/tmp/velko-stderr-XXXXXX";
  const int file = mkstemp(path);
  const int saved = dup(STDERR_FILENO);
  dup2(file, STDERR_FILENO);
  body();
  std::fflush(stderr);
  dup2(saved, STDERR_FILENO);
  close(saved);
  std::string text;
  lseek(file, 0, SEEK_SET);
  char buffer[4096];
  for (ssize_t n; (n = read(file, buffer, sizeof buffer)) > 0;)
    text.append(buffer, static_cast<std::size_t>(n));
  close(file);
  unlink(path);
  return text;
}

TEST(OutputPlayerDevice, WithoutASoundServerConstructionFailsWithoutAWordOnStderr) {
  VELKO_REQUIRE_TEST_SERVICES();
  // Neither PulseAudio nor JACK (whose ALSA device would be the default).
  const ScopedEnv no_pulse("PULSE_SERVER", "unix:/nonexistent");
  const ScopedEnv no_jack("JACK_DEFAULT_SERVER", "velko-no-such-server");
  core::Result<std::unique_ptr<OutputPlayer>> player = core::fail("not run");
  const std::string written =
      capture_stderr([&] { player = OutputPlayer::create(std::nullopt, settings::AudioHostChoice::Auto); });

  EXPECT_EQ(written, "");
  ASSERT_FALSE(player.has_value());
  EXPECT_EQ(player.error().message(), "No default output device available");
}

}  // namespace
