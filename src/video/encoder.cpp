/*
 * Settles whether ffmpeg can be run and shares that answer between threads. detected_encoder is
 * the gate: the first caller moves the stage from Empty to Probing, runs detect_encoder and
 * publishes the result, while callers arriving meanwhile sleep on the condition variable.
 * known_encoder reads the same atomic without the mutex, so a running probe can't hold it up.
 * EncoderDetection does one lookup on a worker thread and keeps its own copy of the answer for
 * polling.
 */
#include "video/encoder.hpp"

#include <array>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "video/encoder_choice.hpp"

namespace video {
namespace {

// Indexed by the enumerator's value, so the order here and in kDescriptions must follow
// VideoEncoder: Ffmpeg is 1 and picks the second entry.
constexpr std::array<std::string_view, 3> kNames{"VideoToolbox (hardware)", "ffmpeg (High profile)",
                                                 "Software (Baseline)"};
constexpr std::array<std::string_view, 3> kDescriptions{"Hardware accelerated", "Using system ffmpeg",
                                                        "Install ffmpeg for better quality"};

// The process's choice: Empty until a probe starts, Probing while one runs.
enum class Stage : std::uint8_t { Empty, Probing, Known };
std::mutex g_choice_mutex;
std::condition_variable g_choice_known;
Stage g_choice_stage = Stage::Empty;
// -1 means no answer yet. Writes happen under the mutex, but the value is atomic so that
// known_encoder can read it without locking.
std::atomic<int> g_choice{-1};

}  // namespace

VideoEncoder detected_encoder(platform::ProcessRunner& runner) {
  std::unique_lock lock(g_choice_mutex);
  g_choice_known.wait(lock, [] { return g_choice_stage != Stage::Probing; });
  if (g_choice_stage == Stage::Empty) {
    g_choice_stage = Stage::Probing;
    // The probe may take seconds, so it runs unlocked; the Probing stage keeps a second caller
    // from starting another.
    lock.unlock();
    const VideoEncoder found = detect_encoder(runner);
    lock.lock();
    g_choice.store(static_cast<int>(found), std::memory_order_release);
    g_choice_stage = Stage::Known;
    g_choice_known.notify_all();
  }
  return static_cast<VideoEncoder>(g_choice.load(std::memory_order_acquire));
}

VideoEncoder detected_encoder() {
  platform::SystemProcessRunner runner;
  return detected_encoder(runner);
}

std::optional<VideoEncoder> known_encoder() {
  const int value = g_choice.load(std::memory_order_acquire);
  if (value < 0) return std::nullopt;
  return static_cast<VideoEncoder>(value);
}

std::string_view detected_encoder_display_name() { return encoder_name(detected_encoder()); }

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
  // A runner error and a failed exit both become Software, so callers get a usable choice and no
  // error to handle.
  return output && output->succeeded() ? VideoEncoder::Ffmpeg : VideoEncoder::Software;
}

EncoderDetection::EncoderDetection(std::shared_ptr<platform::ProcessRunner> runner) : runner_(std::move(runner)) {
  // Started last, once every member it reads exists.
  // The program's own runner shares the process's one probe with the video
  // export; a test's scripted runner answers for this detection alone.
  const bool system_runner = dynamic_cast<platform::SystemProcessRunner*>(runner_.get()) != nullptr;
  worker_ = std::jthread([this, system_runner] {
    const VideoEncoder found = system_runner ? detected_encoder(*runner_) : detect_encoder(*runner_);
    result_.store(static_cast<int>(found), std::memory_order_release);
  });
}

// The worker uses runner_ and result_, so it must end before they are destroyed. No stop is
// requested; the lookup runs to its end.
EncoderDetection::~EncoderDetection() {
  if (worker_.joinable()) worker_.join();
}

std::optional<VideoEncoder> EncoderDetection::result() const {
  const int value = result_.load(std::memory_order_acquire);
  if (value == kUnknown) return std::nullopt;
  return static_cast<VideoEncoder>(value);
}

}  // namespace video
