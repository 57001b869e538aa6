/*
 * Runs a video export from its input to the final status text and keeps the threads that exports
 * run on. launch hands the job to the launcher if one is set, and otherwise starts a jthread that
 * encodes the video, has the outcome put into words and sends that text on the job's channel.
 * Cancelling goes through the job's atomic flag, which a stop request on the thread also sets. The
 * `done` flag, shared by a thread and its Running entry, lets the next launch clear away the
 * threads that have ended.
 */
#include "video/job.hpp"

#include <pthread.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "analytics/event/analytics_event.hpp"
#include "analytics/service/service.hpp"
#include "core/utf8.hpp"
#include "logging/log.hpp"
#include "platform/folders.hpp"
#include "video/crt.hpp"
#include "video/export.hpp"

namespace video {

namespace {

namespace fs = std::filesystem;

constexpr logging::Logger kLog{"velko_sampler::video"};
constexpr auto kVisibleWait = std::chrono::milliseconds(2000);
constexpr auto kVisibleLook = std::chrono::milliseconds(200);

// The path as the status line shows it: "~" for the home folder.
std::string shown_path(const fs::path& path) {
  const std::string text = core::from_utf8_lossy(path.native());
  const std::optional<fs::path> home = platform::home_dir();
  if (!home) return text;
  const std::string home_text = core::from_utf8_lossy(home->native());
  // An empty home text would be a prefix of every path and put "~" in front of it. With /home/u as
  // home, /home/u/a.mp4 becomes ~/a.mp4.
  if (home_text.empty() || !text.starts_with(home_text)) return text;
  return "~" + text.substr(home_text.size());
}

// A file just renamed into place can take a moment to show on some file
// systems; the export counts as done either way.
void wait_until_visible(const fs::path& path) {
  const auto deadline = std::chrono::steady_clock::now() + kVisibleWait;
  while (true) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    // On an error file_size returns the largest possible value, which passes the > 0 test, so
    // `error` is looked at again after the call.
    if (!error && fs::is_regular_file(status) && fs::file_size(path, error) > 0 && !error) return;
    if (std::chrono::steady_clock::now() >= deadline) {
      kLog.warn("Video file was not visible after {}ms: {}", kVisibleWait.count(), path.string());
      return;
    }
    std::this_thread::sleep_for(kVisibleLook);
  }
}

std::string report_failure(const VideoJob& job, const fs::path& partial, const core::Error& error,
                           std::string_view encoder) {
  std::error_code removal;
  // remove returns false without an error when there was no file, so that case is logged with a
  // text of its own.
  if (!fs::remove(partial, removal) || removal) {
    kLog.warn("Failed to remove broken output file: {}",
              removal ? core::os_error_text(removal) : core::os_error_text(std::make_error_code(std::errc::no_such_file_or_directory)));
  }
  // With the cancel flag set the failure is kept out of the analytics, but the result text is
  // returned all the same.
  if (!job.cancel->load()) {
    analytics::service::capture_error(error, "VisualizerVideoError", "bounce");
    analytics::service::track(analytics::event::AnalyticsEvent("visualizer_video_failed")
                                  .prop("error", error.message())
                                  .prop("encoder", encoder));
  }
  return fmt::format("Video failed: {}", error.message());
}

std::string report_success(const VideoJob& job, const fs::path& written, std::string_view encoder) {
  // The wait comes before the result is sent, so the text can arrive about two seconds after the
  // export is done.
  wait_until_visible(written);
  analytics::service::track(analytics::event::AnalyticsEvent("visualizer_video_completed")
                                .prop("duration_seconds", job.duration_seconds)
                                .prop("encoder", encoder));
  return fmt::format("Video exported: {}", shown_path(written));
}

}  // namespace

void run_video_job(VideoJob job, const ExportSeams& seams) {
  init_crt_thread_pool();
  // Worked out here because report_failure must delete the same file that encode_video was given.
  // `progress` and `cancel` are dereferenced below, so both must be set.
  const fs::path partial = partial_path_for(job.output_path);
  const ExportInput input{.channel_levels = job.channel_levels,
                          .channel_colours = job.channel_colours,
                          .duck_sources = job.duck_sources,
                          .master = job.master,
                          .sample_rate = job.sample_rate,
                          .progress = *job.progress,
                          .cancel = *job.cancel};
  core::Result<fs::path> written = encode_video(input, job.output_path, partial, seams);
  const std::string_view encoder = encoder_name(seams.encoder());
  const std::string result = written ? report_success(job, *written, encoder)
                                     : report_failure(job, partial, written.error(), encoder);
  if (!job.result.send(result)) kLog.warn("Failed to send video generation result: {}", "receiver dropped");
}

void video_generation_thread(VideoJob job) { run_video_job(std::move(job), ExportSeams{}); }

VideoExports& VideoExports::operator=(VideoExports&& other) noexcept {
  if (this != &other) {
    // Stopping first asks all the old threads at once; left to the vector's move, they would be
    // stopped and joined one by one. The self-check above keeps an assignment to itself from
    // cancelling its own jobs.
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
        // The callback has its own copy of the pointer, so it still works once `job` has been
        // moved away below. It runs on the thread that requests the stop.
        if (cancel) cancel->store(true);
      });
      video_generation_thread(std::move(job));
      done->store(true);
    });
    running_.push_back({std::move(thread), std::move(done)});
  } catch (const std::system_error& error) {
    // The job was already moved into the thread's function and is gone, so this error is the
    // caller's only word of the failure.
    return core::fail(core::Error::from_os("Failed to start the video-gen thread", error.code()));
  }
  return {};
}

void VideoExports::join_finished() {
  // Erasing an entry joins its thread. `done` is set as the last step of the thread's work, so the
  // join is short.
  std::erase_if(running_, [](const Running& running) { return running.done->load(); });
}

void VideoExports::stop_all() {
  // All are asked before the first join, so the jobs wind down side by side.
  for (Running& running : running_) running.thread.request_stop();
  running_.clear();  // each jthread joins as it goes
}

}  // namespace video
