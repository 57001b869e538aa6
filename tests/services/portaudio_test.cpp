// PortAudio reaches the PulseAudio null sink that scripts/test-services
// starts, through ALSA's default device and its pulse plugin.
#include <gtest/gtest.h>
#include <portaudio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "support/test_services.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr double kSampleRate = 48000;
constexpr int kChannels = 2;

// Pa_Initialize probes ALSA's devices, which loads ALSA plugins whose own
// start-up code keeps a few allocations for good; those are not ours to report.
PaError initialize_portaudio() {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler library_start_up;
#endif
  return Pa_Initialize();
}

class PortAudioSession {
 public:
  PortAudioSession() : error_(initialize_portaudio()) {}
  ~PortAudioSession() {
    if (error_ == paNoError) Pa_Terminate();
  }
  PortAudioSession(const PortAudioSession&) = delete;
  PortAudioSession& operator=(const PortAudioSession&) = delete;
  PaError error() const { return error_; }

 private:
  PaError error_;
};

// Counts the frames the device pulls, writing silence, until one second of
// steady-clock time has passed since `start`; then ends the stream. The
// finished callback wakes the test.
struct OneSecondStream {
  Clock::time_point start;
  std::atomic<std::uint64_t> frames{0};

  std::mutex mutex;
  std::condition_variable finished_changed;
  bool finished = false;

  static int on_audio(const void*, void* output, unsigned long frame_count,
                      const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
    auto* self = static_cast<OneSecondStream*>(user);
    std::memset(output, 0, frame_count * kChannels * sizeof(float));
    self->frames.fetch_add(frame_count, std::memory_order_relaxed);
    return Clock::now() - self->start >= 1s ? paComplete : paContinue;
  }

  static void on_finished(void* user) {
    auto* self = static_cast<OneSecondStream*>(user);
    std::lock_guard lock(self->mutex);
    self->finished = true;
    self->finished_changed.notify_all();
  }

  bool wait_finished(std::chrono::seconds limit) {
    std::unique_lock lock(mutex);
    return finished_changed.wait_for(lock, limit, [this] { return finished; });
  }
};

// About 48,000 frames in one second: far fewer means the stream stalled at its
// start (what the keep-alive stream prevents), far more that nothing paces it.
TEST(ServicesPortAudio, OneSecondOnTheNullSinkDeliversAbout48000Frames) {
  VELKO_REQUIRE_TEST_SERVICES();
  PortAudioSession session;
  ASSERT_EQ(session.error(), paNoError) << Pa_GetErrorText(session.error());

  const PaDeviceIndex device = Pa_GetDefaultOutputDevice();
  ASSERT_NE(device, paNoDevice) << "no default output device";
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(Pa_GetHostApiInfo(info->hostApi)->type, paALSA) << info->name;

  PaStreamParameters parameters{};
  parameters.device = device;
  parameters.channelCount = kChannels;
  parameters.sampleFormat = paFloat32;
  parameters.suggestedLatency = info->defaultLowOutputLatency;

  OneSecondStream counter;
  PaStream* stream = nullptr;
  PaError error = Pa_OpenStream(&stream, nullptr, &parameters, kSampleRate, 512, paNoFlag,
                                &OneSecondStream::on_audio, &counter);
  ASSERT_EQ(error, paNoError) << Pa_GetErrorText(error);
  ASSERT_EQ(Pa_SetStreamFinishedCallback(stream, &OneSecondStream::on_finished), paNoError);

  counter.start = Clock::now();
  error = Pa_StartStream(stream);
  ASSERT_EQ(error, paNoError) << Pa_GetErrorText(error);
  const bool finished = counter.wait_finished(10s);
  Pa_StopStream(stream);
  Pa_CloseStream(stream);

  ASSERT_TRUE(finished) << "the stream did not end within 10 s";
  const std::uint64_t frames = counter.frames.load();
  RecordProperty("frames", std::to_string(frames));
  EXPECT_GE(frames, 40'000u);
  EXPECT_LE(frames, 56'000u);
}

}  // namespace
