// The recording service on the sound server of scripts/test-services: the
// default input is the monitor of a private null sink, into which paplay
// plays a tone while a take runs.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "audio/capture/wav.hpp"
#include "audio/input/devices.hpp"
#include "audio/recording/service.hpp"
#include "platform/process.hpp"
#include "support/null_sink_monitor.hpp"
#include "support/temp_home.hpp"

namespace {

namespace states = audio::recording::states;

std::vector<float> tone(std::uint32_t rate, double seconds, float amplitude) {
  std::vector<float> samples;
  const auto frames = static_cast<std::size_t>(rate * seconds);
  for (std::size_t f = 0; f < frames; ++f) {
    const float s = amplitude * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * static_cast<double>(f) / rate));
    samples.push_back(s);
    samples.push_back(s);
  }
  return samples;
}

TEST(audio_input_Device, RecordsWhatThePrivateSinkPlays) {
  test_support::TempHome home;
  test_support::PrivateSink sink;
  ASSERT_TRUE(sink.ready()) << "pactl could not load a null sink";
  const std::filesystem::path tone_file = home.path() / "tone.wav";
  ASSERT_TRUE(audio::capture::write_wav(tone_file, tone(48'000, 1.0, 0.5f), 48'000));

  audio::recording::RecordingService service(home.path() / "recordings", audio::input::InputDevices::portaudio());
  ASSERT_TRUE(service.ensure_input());
  ASSERT_GT(service.sample_rate(), 0u);
  ASSERT_TRUE(service.arm(audio::recording::trigger::Manual{}, std::chrono::steady_clock::now()));

  // The tone plays on a thread of the test's own while this one ticks as
  // the interface would, so the input's blocks keep returning to its pool.
  std::atomic<bool> done{false};
  bool played = false;
  std::jthread player([&] {
    platform::SystemProcessRunner runner;
    platform::Command play;
    play.program = "paplay";
    play.arguments = {tone_file.string()};
    const auto ran = runner.run(play);
    played = ran && ran->succeeded();
    done.store(true);
  });
  audio::recording::RecorderMeters meters;
  while (!done.load()) {
    service.tick(meters, std::chrono::steady_clock::now());
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
  }
  player.join();
  ASSERT_TRUE(played);
  service.tick(meters, std::chrono::steady_clock::now());
  service.stop_recording(std::chrono::steady_clock::now());
  const auto* recorded = std::get_if<states::Recorded>(&service.state());
  ASSERT_NE(recorded, nullptr);
  // About a second of stereo input, with the tone in it.
  EXPECT_GT(recorded->samples->size(), static_cast<std::size_t>(service.sample_rate()));
  float peak = 0.0f;
  for (const float s : *recorded->samples) peak = std::max(peak, std::fabs(s));
  EXPECT_GT(peak, 0.3f);
  EXPECT_EQ(service.input()->lost_blocks(), 0u);
}

}  // namespace
