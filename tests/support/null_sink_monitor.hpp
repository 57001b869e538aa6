#pragma once
// Hearing what the program plays, for device tests on the PulseAudio server
// of scripts/test-services:
//   PrivateSink   a null sink of the test's own (48 kHz stereo), made the
//                 default sink and, through its monitor, the default source of
//                 this process while it lives, so that what other tests play
//                 at the same time does not reach the monitor;
//   MonitorInput  records the default input (that monitor) from construction
//                 on, up to 20 seconds (or as many as asked), into memory the
//                 test reads;
//   ScopedEnv     sets an environment variable for its life.
// Use from the test's thread; the recording callback runs on PortAudio's.

#include <portaudio.h>

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "audio/engine/portaudio_backend.hpp"
#include "core/error.hpp"

namespace test_support {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class MonitorInput {
 public:
  // Keeps up to `seconds` of the recording.
  explicit MonitorInput(std::size_t seconds = 20);
  ~MonitorInput();
  MonitorInput(const MonitorInput&) = delete;
  MonitorInput& operator=(const MonitorInput&) = delete;

  bool open() const { return stream_ != nullptr; }
  double rate() const { return rate_; }
  // Frames recorded so far.
  std::size_t frames() const { return written_.load() / 2; }
  // How often the recording fell behind and the sound server dropped input
  // it could not deliver: the recorded stream misses audio there.
  std::size_t overflows() const { return overflows_.load(); }
  // The louder channel's absolute value at `frame`. REQUIRES: frame < frames().
  float magnitude(std::size_t frame) const;
  // The absolute value of `channel` (0 left, 1 right) at `frame`.
  // REQUIRES: frame < frames(), channel < 2.
  float level(std::size_t frame, std::size_t channel) const;

  // The loudest RMS of any `window` frames within [from, to): the level of
  // a tone that lies somewhere in that span, wherever the output's latency
  // put it.
  double loudest_rms(std::size_t from, std::size_t to, std::size_t window) const;

 private:
  void close();
  static int on_input(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                      PaStreamCallbackFlags, void* user);

  core::Result<audio::engine::PortAudioLibrary> library_;
  PaStream* stream_ = nullptr;
  double rate_ = 44'100.0;
  std::vector<float> samples_;
  std::atomic<std::size_t> written_{0};
  std::atomic<std::size_t> overflows_{0};
};

class PrivateSink {
 public:
  PrivateSink();
  ~PrivateSink();
  PrivateSink(const PrivateSink&) = delete;
  PrivateSink& operator=(const PrivateSink&) = delete;

  // pactl loaded the sink.
  bool ready() const { return !module_.empty(); }

 private:
  std::string name_;
  std::string module_;
  std::optional<ScopedEnv> sink_;
  std::optional<ScopedEnv> source_;
};

}  // namespace test_support
