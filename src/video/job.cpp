#include "video/job.hpp"

#include <pthread.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace video {

void video_generation_thread(VideoJob job) {
  // No encoder exists in this build; the result says so and nothing is
  // written. The job's buffers go with it.
  job.result.send("Video failed: not available in this build");
}

VideoExports& VideoExports::operator=(VideoExports&& other) noexcept {
  if (this != &other) {
    stop_all();
    launcher_ = std::move(other.launcher_);
    running_ = std::move(other.running_);
  }
  return *this;
}

core::Result<void> VideoExports::launch(VideoJob job) {
  if (launcher_) return launcher_(std::move(job));
  join_finished();
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    std::jthread thread([job = std::move(job), done](std::stop_token stop) mutable {
#ifdef __APPLE__
      ::pthread_setname_np("video-gen");
#else
      ::pthread_setname_np(::pthread_self(), "video-gen");
#endif
      // A stop request (the program is leaving) cancels the job as Esc would.
      std::stop_callback on_stop(stop, [cancel = job.cancel] {
        if (cancel) cancel->store(true);
      });
      video_generation_thread(std::move(job));
      done->store(true);
    });
    running_.push_back({std::move(thread), std::move(done)});
  } catch (const std::system_error& error) {
    return core::fail(core::Error::from_os("Failed to start the video-gen thread", error.code()));
  }
  return {};
}

void VideoExports::join_finished() {
  std::erase_if(running_, [](const Running& running) { return running.done->load(); });
}

void VideoExports::stop_all() {
  for (Running& running : running_) running.thread.request_stop();
  running_.clear();  // each jthread joins as it goes
}

}  // namespace video
