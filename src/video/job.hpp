#pragma once
// The video export of a finished bounce: what the bounce hands over
// (VideoJob), how it is started (a launcher), and the "video-gen" threads
// that run it (VideoExports). A job owns everything it needs, reports its
// percentage through `progress`, watches `cancel`, and sends one result text
// ("Video exported: {}" or "Video failed: {}") on `result`.
//
// The encoder paths, the MP4 and the frames are in export.hpp and the files
// it names; a job writes a hidden partial file that becomes the video only
// once it is complete (see encode_video).
// VideoExports lives on the main thread; each job runs on a thread of its
// own, which VideoExports stops and joins when it is released, so no thread
// outlives the program's state.

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/channel.hpp"
#include "core/error.hpp"

namespace video {

inline constexpr std::size_t kChannelCount = 10;

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

struct VideoJob {
  // One level envelope per channel, a value per 10 ms, normalised.
  std::array<std::vector<float>, kChannelCount> channel_levels;
  std::array<Rgb, kChannelCount> channel_colours{};
  // Each channel's ducking source, as the mixer had it when the bounce began.
  std::array<std::optional<std::uint8_t>, kChannelCount> duck_sources{};
  std::vector<float> master;  // interleaved stereo at sample_rate
  std::uint32_t sample_rate = 44'100;
  std::filesystem::path output_path;  // the MP4 to write
  double duration_seconds = 0.0;
  std::shared_ptr<std::atomic<std::uint32_t>> progress;  // 0 to 100
  std::shared_ptr<std::atomic<bool>> cancel;
  core::Sender<std::string> result;
};

// Starts a job; an error when it could not be started.
using VideoLauncher = std::function<core::Result<void>(VideoJob)>;

// The body of a "video-gen" thread: runs the job and sends its one result.
void video_generation_thread(VideoJob job);

// The program's video-gen threads.
class VideoExports {
 public:
  VideoExports() = default;
  ~VideoExports() { stop_all(); }
  VideoExports(VideoExports&&) noexcept = default;
  VideoExports& operator=(VideoExports&&) noexcept;
  VideoExports(const VideoExports&) = delete;
  VideoExports& operator=(const VideoExports&) = delete;

  // Runs `job` on a new "video-gen" thread (or through the launcher a test
  // put in place).
  [[nodiscard]] core::Result<void> launch(VideoJob job);
  // Tests: start jobs with `launcher` instead of threads.
  void set_launcher(VideoLauncher launcher) { launcher_ = std::move(launcher); }
  // Asks every running job to stop and waits for each.
  void stop_all();

 private:
  struct Running {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void join_finished();

  VideoLauncher launcher_;
  std::vector<Running> running_;
};

}  // namespace video
