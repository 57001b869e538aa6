#include "video/encoder.hpp"

#include <array>
#include <utility>

namespace video {
namespace {

constexpr std::array<std::string_view, 3> kNames{"VideoToolbox (hardware)", "ffmpeg (High profile)",
                                                 "Software (Baseline)"};
constexpr std::array<std::string_view, 3> kDescriptions{"Hardware accelerated", "Using system ffmpeg",
                                                        "Install ffmpeg for better quality"};

}  // namespace

std::string_view encoder_name(VideoEncoder encoder) { return kNames[static_cast<std::size_t>(encoder)]; }

std::string_view encoder_description(VideoEncoder encoder) {
  return kDescriptions[static_cast<std::size_t>(encoder)];
}

VideoEncoder detect_encoder(platform::ProcessRunner& runner) {
  platform::Command command;
  command.program = "ffmpeg";
  command.arguments = {"-version"};
  command.time_limit = kProbeTimeLimit;
  const core::Result<platform::ProcessOutput> output = runner.run(command);
  return output && output->succeeded() ? VideoEncoder::Ffmpeg : VideoEncoder::Software;
}

EncoderDetection::EncoderDetection(std::shared_ptr<platform::ProcessRunner> runner) : runner_(std::move(runner)) {
  // Started last, once every member it reads exists.
  worker_ = std::jthread([this] { result_.store(static_cast<int>(detect_encoder(*runner_)), std::memory_order_release); });
}

EncoderDetection::~EncoderDetection() {
  if (worker_.joinable()) worker_.join();
}

std::optional<VideoEncoder> EncoderDetection::result() const {
  const int value = result_.load(std::memory_order_acquire);
  if (value == kUnknown) return std::nullopt;
  return static_cast<VideoEncoder>(value);
}

}  // namespace video
