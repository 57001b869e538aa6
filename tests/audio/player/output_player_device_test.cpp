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
#include "support/test_services.hpp"

namespace {

using namespace std::chrono_literals;
using audio::player::OutputPlayer;
using Clock = std::chrono::steady_clock;

audio::player::SharedSamples sine(double hz, float amp, double seconds, std::uint32_t rate) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
  for (std::size_t f = 0; f < samples.size(); ++f) {
    samples[f] =
        amp * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(f) / rate));
  }
  return std::make_shared<const std::vector<float>>(std::move(samples));
}

// Waits (polling) until `done` holds or the deadline passes; true when it held.
template <typename Predicate>
bool wait_until(Predicate done, std::chrono::seconds limit) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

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

// Records the default input (the null sink's monitor).
class MonitorInput {
 public:
  MonitorInput() : library_(audio::engine::PortAudioLibrary::acquire()) {
    if (!library_) return;
    const PaDeviceIndex device = Pa_GetDefaultInputDevice();
    const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
    if (info == nullptr) return;
    rate_ = info->defaultSampleRate;
    samples_.resize(static_cast<std::size_t>(rate_) * 2 * 20);
    PaStreamParameters parameters{};
    parameters.device = device;
    parameters.channelCount = 2;
    parameters.sampleFormat = paFloat32;
    parameters.suggestedLatency = info->defaultLowInputLatency;
    if (Pa_OpenStream(&stream_, &parameters, nullptr, rate_, paFramesPerBufferUnspecified, paNoFlag,
                      &MonitorInput::on_input, this) != paNoError) {
      stream_ = nullptr;
      return;
    }
    if (Pa_StartStream(stream_) != paNoError) close();
  }
  ~MonitorInput() { close(); }

  bool open() const { return stream_ != nullptr; }
  double rate() const { return rate_; }
  std::size_t frames() const { return written_.load() / 2; }

  // The loudest RMS of any `window` frames within [from, to): the level of
  // a tone that lies somewhere in that span, wherever the output's latency
  // put it.
  double loudest_rms(std::size_t from, std::size_t to, std::size_t window) const {
    to = std::min(to, frames());
    if (to < from + window) return 0.0;
    double sum = 0.0;
    const auto energy = [&](std::size_t frame) {
      return double(samples_[2 * frame]) * samples_[2 * frame] +
             double(samples_[2 * frame + 1]) * samples_[2 * frame + 1];
    };
    for (std::size_t f = from; f < from + window; ++f) sum += energy(f);
    double loudest = sum;
    for (std::size_t f = from + window; f < to; ++f) {
      sum += energy(f) - energy(f - window);
      loudest = std::max(loudest, sum);
    }
    return std::sqrt(std::max(loudest, 0.0) / (2.0 * static_cast<double>(window)));
  }

 private:
  void close() {
    if (stream_ == nullptr) return;
    Pa_AbortStream(stream_);
    Pa_CloseStream(stream_);
    stream_ = nullptr;
  }

  static int on_input(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<MonitorInput*>(user);
    const std::size_t written = self->written_.load();
    const std::size_t count = std::min<std::size_t>(frames * 2, self->samples_.size() - written);
    if (input != nullptr) {
      const float* in = static_cast<const float*>(input);
      std::copy(in, in + count, self->samples_.begin() + static_cast<std::ptrdiff_t>(written));
    }
    self->written_.store(written + count);
    return paContinue;
  }

  core::Result<audio::engine::PortAudioLibrary> library_;
  PaStream* stream_ = nullptr;
  double rate_ = 44'100.0;
  std::vector<float> samples_;
  std::atomic<std::size_t> written_{0};
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// A null sink of this test's own, made the default sink and (through its
// monitor) the default source of this process, so that what other tests
// play at the same time does not reach the monitor.
class PrivateSink {
 public:
  PrivateSink() : name_(fmt::format("velko_monitor_{}", getpid())) {
    auto loaded = platform::run_process(
        pactl({"load-module", "module-null-sink", "sink_name=" + name_, "rate=48000", "channels=2"}));
    if (!loaded || !loaded->succeeded()) return;
    module_ = loaded->standard_output;
    while (!module_.empty() && (module_.back() == '\n' || module_.back() == ' ')) module_.pop_back();
    sink_.emplace("PULSE_SINK", name_.c_str());
    source_.emplace("PULSE_SOURCE", (name_ + ".monitor").c_str());
  }
  ~PrivateSink() {
    source_.reset();
    sink_.reset();
    if (!module_.empty()) static_cast<void>(platform::run_process(pactl({"unload-module", module_})));
  }
  PrivateSink(const PrivateSink&) = delete;
  PrivateSink& operator=(const PrivateSink&) = delete;

  bool ready() const { return !module_.empty(); }

 private:
  static platform::Command pactl(std::vector<std::string> arguments) {
    platform::Command command;
    command.program = "pactl";
    command.arguments = std::move(arguments);
    return command;
  }

  std::string name_;
  std::string module_;
  std::optional<ScopedEnv> sink_;
  std::optional<ScopedEnv> source_;
};

TEST(OutputPlayerDevice, TheMonitorHearsThePadAtItsLevelWithGainAndMute) {
  VELKO_REQUIRE_TEST_SERVICES();
  struct Case {
    std::string name;
    float gain;
    bool muted;
    double expected_rms;
  };
  const std::vector<Case> cases = {
      {"a 0.3 sine", 1.0f, false, 0.3 / std::numbers::sqrt2},
      {"gain 2", 2.0f, false, 0.6 / std::numbers::sqrt2},
      {"muted", 1.0f, true, 0.0},
  };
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
    player->set_pad_gain(2, c.gain);
    player->set_pad_muted(2, c.muted);
    const std::size_t start = monitor.frames();
    ASSERT_TRUE(player->play_pad(2, "tone", 1, rate, sine(440.0, 0.3f, 2.0, rate), false, std::nullopt));
    // The two-second tone reaches the monitor after the output's and the
    // input's latency, which a busy sound server may raise to several
    // hundred milliseconds: the level is that of its loudest second within
    // the tone and a margin of 1.5 s.
    const std::size_t second = static_cast<std::size_t>(monitor.rate());
    const std::size_t to = start + 3 * second + second / 2;
    float meter = 0.0f;
    ASSERT_TRUE(wait_until(
        [&] {
          meter = std::max(meter, player->pad_amplitude(2));
          return monitor.frames() >= to;
        },
        15s));
    const double rms = monitor.loudest_rms(start, to, second);
    EXPECT_NEAR(rms, c.expected_rms, 0.02 + c.expected_rms * 0.1);
    EXPECT_GT(meter, 0.2f) << "the meter must move even while muted";
    player->stop_pad(2);
  }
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
