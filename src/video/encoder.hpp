#pragma once
// Which H.264 encoder a video export would use, as the settings dialog shows
// it. The machine's system ffmpeg (found on PATH, answering `ffmpeg
// -version`) gives the better profile; otherwise the built-in software
// encoder serves. No hardware encoder is offered on this platform.
//
// The detection runs an outside program, so it never runs on the main
// thread: EncoderDetection does it once on a worker of its own and holds the
// answer, which the main thread reads without waiting.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "platform/process.hpp"

namespace video {

enum class VideoEncoder : std::uint8_t { VideoToolbox, Ffmpeg, Software };

// "VideoToolbox (hardware)", "ffmpeg (High profile)", "Software (Baseline)".
std::string_view encoder_name(VideoEncoder encoder);
// "Hardware accelerated", "Using system ffmpeg", "Install ffmpeg for better
// quality".
std::string_view encoder_description(VideoEncoder encoder);

// How long `ffmpeg -version` may take before the answer is Software.
inline constexpr std::chrono::milliseconds kProbeTimeLimit{5000};

// Runs `ffmpeg -version` through `runner` and waits for it: Ffmpeg when it
// exits with status 0 within the limit, Software otherwise (missing
// program, failure, time limit). Blocks the calling thread.
VideoEncoder detect_encoder(platform::ProcessRunner& runner);

// One detection on a worker thread, started by the constructor. The
// destructor waits for the worker (at most the probe's time limit).
class EncoderDetection {
 public:
  explicit EncoderDetection(std::shared_ptr<platform::ProcessRunner> runner);
  ~EncoderDetection();
  EncoderDetection(const EncoderDetection&) = delete;
  EncoderDetection& operator=(const EncoderDetection&) = delete;

  // The answer once the worker has it; none before.
  std::optional<VideoEncoder> result() const;

 private:
  static constexpr int kUnknown = -1;
  std::shared_ptr<platform::ProcessRunner> runner_;
  std::atomic<int> result_{kUnknown};
  std::jthread worker_;
};

}  // namespace video
