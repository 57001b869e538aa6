/*
 * Gives a test a sound sink of its own and records what is played into it. PrivateSink loads the
 * sink through pactl and points this process's PulseAudio variables at it, so it has to exist
 * before the MonitorInput that should hear it. PortAudio's thread then appends stereo samples to a
 * buffer of fixed size and publishes their count in written_, which bounds what the test may read.
 */
#include "support/null_sink_monitor.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "platform/process.hpp"

namespace test_support {
namespace {

platform::Command pactl(std::vector<std::string> arguments) {
  platform::Command command;
  command.program = "pactl";
  command.arguments = std::move(arguments);
  return command;
}

}  // namespace

// Keeps the pointer to the name, not a copy, so the name must outlive the object, as a literal
// does. The old value is copied, because setenv may invalidate what getenv returned.
ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (const char* old = std::getenv(name)) old_ = old;
  setenv(name, value, 1);
}

ScopedEnv::~ScopedEnv() {
  if (old_) {
    setenv(name_, old_->c_str(), 1);
  } else {
    unsetenv(name_);
  }
}

// A failure at any step leaves stream_ null, which open() reports; nothing is thrown here for it.
MonitorInput::MonitorInput(std::size_t seconds) : library_(audio::engine::PortAudioLibrary::acquire()) {
  if (!library_) return;
  const PaDeviceIndex device = Pa_GetDefaultInputDevice();
  const PaDeviceInfo* info = device == paNoDevice ? nullptr : Pa_GetDeviceInfo(device);
  if (info == nullptr) return;
  rate_ = info->defaultSampleRate;
  // Sized once before the stream starts, so the callback never allocates or moves the samples:
  // 48000 Hz for 20 seconds makes 1,920,000 floats.
  samples_.resize(static_cast<std::size_t>(rate_) * 2 * seconds);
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

MonitorInput::~MonitorInput() { close(); }

float MonitorInput::magnitude(std::size_t frame) const { return std::max(level(frame, 0), level(frame, 1)); }

float MonitorInput::level(std::size_t frame, std::size_t channel) const {
  return std::fabs(samples_[2 * frame + channel]);
}

// Slides the window one frame at a time, adding the frame that enters and subtracting the one that
// leaves, so the cost does not grow with the window. Returns 0 when the recorded part of the span
// is shorter than the window, which must itself be above 0.
double MonitorInput::loudest_rms(std::size_t from, std::size_t to, std::size_t window) const {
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
  // Two samples per frame, hence the 2: a steady 0.5 on both channels over 4 frames sums to 2.0,
  // and 2.0 / 8 has the root 0.5.
  return std::sqrt(std::max(loudest, 0.0) / (2.0 * static_cast<double>(window)));
}

// May be called repeatedly. The destructor calls it before the members go, so the callback has
// stopped by the time samples_ and library_ are released.
void MonitorInput::close() {
  if (stream_ == nullptr) return;
  Pa_AbortStream(stream_);
  Pa_CloseStream(stream_);
  stream_ = nullptr;
}

int MonitorInput::on_input(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                           PaStreamCallbackFlags flags, void* user) {
  auto* self = static_cast<MonitorInput*>(user);
  if ((flags & paInputOverflow) != 0) self->overflows_.fetch_add(1);
  const std::size_t written = self->written_.load();
  // Once the buffer is full this is 0: the stream runs on and further input is dropped.
  const std::size_t count = std::min<std::size_t>(frames * 2, self->samples_.size() - written);
  if (input != nullptr) {
    const float* in = static_cast<const float*>(input);
    std::copy(in, in + count, self->samples_.begin() + static_cast<std::ptrdiff_t>(written));
  }
  // Stored after the copy, so a reader who sees the new count also sees the samples. A null input
  // still advances it, leaving the zeros of the resize as silence and keeping later frames at
  // their place in time.
  self->written_.store(written + count);
  return paContinue;
}

// The process id in the name keeps test programs running at the same time off each other's sinks.
PrivateSink::PrivateSink() : name_(fmt::format("velko_monitor_{}", getpid())) {
  auto loaded = platform::run_process(
      pactl({"load-module", "module-null-sink", "sink_name=" + name_, "rate=48000", "channels=2"}));
  if (!loaded || !loaded->succeeded()) return;
  // pactl prints the module's index, needed to unload it later; while it is empty, ready() is
  // false and the destructor unloads nothing.
  module_ = loaded->standard_output;
  while (!module_.empty() && (module_.back() == '\n' || module_.back() == ' ')) module_.pop_back();
  sink_.emplace("PULSE_SINK", name_.c_str());
  source_.emplace("PULSE_SOURCE", (name_ + ".monitor").c_str());
}

PrivateSink::~PrivateSink() {
  // The variables go back before the sink they name is unloaded.
  source_.reset();
  sink_.reset();
  if (!module_.empty()) static_cast<void>(platform::run_process(pactl({"unload-module", module_})));
}

}  // namespace test_support
