/*
 * Encodes the video by piping raw pictures into an ffmpeg child process, with the sound passed as
 * a temporary WAV file. encode_video_ffmpeg writes the WAV first, because ffmpeg gets its path on
 * the command line, then starts the child and draws the pictures in order. PictureFeeder writes
 * each one from a second thread, sharing a single picture slot with the drawing thread under a
 * mutex. Once the last picture is through, the pipe is closed and the child's exit status decides
 * the result. Cancellation and the response limit are watched both while feeding and while waiting
 * for the exit.
 */
#include "video/ffmpeg_export.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

#include "audio/capture/wav.hpp"
#include "logging/log.hpp"
#include "platform/piped_child.hpp"

namespace video {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr logging::Logger kLog{"velko_sampler::video"};

// Removes the temporary WAV when the export ends, whatever the outcome.
class TempFileGuard {
 public:
  explicit TempFileGuard(fs::path path) : path_(std::move(path)) {}
  // The error_code overload reports failures without throwing from the destructor. When remove
  // returns false with no error, the file was already gone, and the path is logged in place of an
  // error text.
  ~TempFileGuard() {
    std::error_code error;
    if (!fs::remove(path_, error) || error) {
      kLog.warn("Failed to remove temp WAV: {}", error ? core::os_error_text(error) : path_.string());
    }
  }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;

 private:
  fs::path path_;
};

fs::path default_temporary_folder() {
  std::error_code error;
  fs::path folder = fs::temp_directory_path(error);
  return error || folder.empty() ? fs::path("/tmp") : folder;
}

core::Error no_response(std::chrono::milliseconds limit) {
  return core::Error(fmt::format("ffmpeg did not respond for {} s",
                                 std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
}

void log_child_errors(const platform::PipedChild& child) {
  if (!child.error_tail().empty()) kLog.warn("ffmpeg said: {}", child.error_tail());
}

// Writes the pictures into the child on a thread of its own, one at a time,
// so that the next picture is drawn while the last one goes through the
// pipe. The child is written only by that thread while the feeder lives.
class PictureFeeder {
 public:
  using Outcome = platform::PipedChild::WriteOutcome;

  PictureFeeder(platform::PipedChild& child, const std::atomic<bool>& cancel, std::chrono::milliseconds stall_limit)
      : child_(child), cancel_(cancel), stall_limit_(stall_limit) {}
  PictureFeeder(const PictureFeeder&) = delete;
  PictureFeeder& operator=(const PictureFeeder&) = delete;
  // Joining here lets the export return early while a write is still running. The stop request
  // only ends the wait in feed; a running write has to return by itself, for which it is given the
  // cancel flag and the stall limit. A feeder whose start failed has no thread to join.
  ~PictureFeeder() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
  }

  // Starts the feeding thread: "Failed to spawn video pipe thread" when the
  // system refuses one.
  core::Result<void> start(const core::ThreadStarter& start_thread) {
    core::Result<std::jthread> started = core::try_spawn_thread(
        {"video-pipe", "video pipe"}, [this](std::stop_token stop) { feed(stop); }, start_thread);
    if (!started) return core::fail(started.error());
    thread_ = std::move(*started);
    return {};
  }

  // Waits until the last picture is through and hands a copy of `picture`
  // over; the last write's outcome when it was not Written (then nothing is
  // handed over).
  Outcome send(std::span<const std::uint8_t> picture) {
    // Written from this method means only that the picture was accepted. If writing picture 7
    // fails, the caller learns it when sending picture 8, or from finish. A failed outcome_ stays,
    // because nothing is handed over after it.
    std::unique_lock lock(mutex_);
    through_.wait(lock, [this] { return !pending_; });
    if (outcome_ != Outcome::Written) return outcome_;
    // The copy lets the caller draw the next picture while this one is still being written.
    picture_.assign(picture.begin(), picture.end());
    pending_ = true;
    lock.unlock();
    handed_over_.notify_one();
    return Outcome::Written;
  }
  // Waits until the last picture is through: its outcome.
  Outcome finish() {
    std::unique_lock lock(mutex_);
    through_.wait(lock, [this] { return !pending_; });
    return outcome_;
  }

 private:
  void feed(std::stop_token stop) {
    std::unique_lock lock(mutex_);
    // After a stop request the wait returns the predicate's value, so a picture that is still
    // pending is written before the loop ends.
    while (handed_over_.wait(lock, stop, [this] { return pending_; })) {
      lock.unlock();
      const Outcome outcome = child_.write(picture_, cancel_, stall_limit_);  // picture_ is ours while pending_
      lock.lock();
      outcome_ = outcome;
      pending_ = false;
      through_.notify_all();
    }
  }

  platform::PipedChild& child_;
  const std::atomic<bool>& cancel_;
  const std::chrono::milliseconds stall_limit_;
  std::mutex mutex_;
  // This type is needed for the wait with a stop token, which std::condition_variable doesn't
  // offer.
  std::condition_variable_any handed_over_;
  std::condition_variable through_;
  std::vector<std::uint8_t> picture_;
  // True from the hand-over until the write has returned. It decides who may touch picture_: the
  // feeding thread while true, the sender while false.
  bool pending_ = false;
  Outcome outcome_ = Outcome::Written;
  std::jthread thread_;
};

}  // namespace

// The order matters to ffmpeg: options apply to the next file named. The first group describes the
// raw pictures on standard input, which carry no header of their own, so format, size and rate
// must be given. The options after the WAV input belong to the output, which is why -pix_fmt
// appears twice. With -y an existing output is overwritten without a question.
std::vector<std::string> ffmpeg_arguments(const fs::path& wav, const fs::path& output) {
  return {"-f",        "rawvideo",
          "-pix_fmt",  "rgb24",
          "-s",        fmt::format("{}x{}", kFrameSize, kFrameSize),
          "-r",        fmt::format("{}", kFramesPerSecond),
          "-i",        "pipe:0",
          "-i",        wav.string(),
          "-c:v",      "libx264",
          "-b:v",      fmt::format("{}k", kVideoBitRate / 1000),
          "-g",        fmt::format("{}", kKeyframeInterval),
          "-profile:v", "high",
          "-pix_fmt",  "yuv420p",
          "-preset",   "fast",
          "-c:a",      "aac",
          "-b:a",      fmt::format("{}k", kAudioBitRate / 1000),
          "-movflags", "+faststart",
          "-y",        output.string()};
}

// Reserves a name by creating an empty file, readable and writable by its owner only. O_EXCL makes
// the call fail if the name exists, so a file already there isn't reused. For process 42 the tries
// are velko_bounce_42.wav, velko_bounce_42_2.wav and so on up to 10,000; an error other than
// EEXIST ends the search at once.
core::Result<fs::path> create_temporary_wav(const fs::path& folder) {
  const std::string stem = fmt::format("velko_bounce_{}", ::getpid());
  for (unsigned n = 1;; ++n) {
    const fs::path candidate = folder / (n == 1 ? stem + ".wav" : fmt::format("{}_{}.wav", stem, n));
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return candidate;
    }
    if (errno != EEXIST || n == 10'000) {
      return core::fail(core::Error::from_errno(fmt::format("Failed to create {}", candidate.string()), errno));
    }
  }
}

core::Result<void> encode_video_ffmpeg(const ExportInput& input, const fs::path& output, const FfmpegOptions& options) {
  const std::uint32_t frame_count = ffmpeg_frame_count(input.master.size(), input.sample_rate);

  const fs::path folder = options.temporary_folder.empty() ? default_temporary_folder() : options.temporary_folder;
  core::Result<fs::path> wav = create_temporary_wav(folder);
  if (!wav) return core::fail(wav.error().context("Failed to write temp WAV for ffmpeg"));
  // Declared before the child, so it is destroyed after it: the WAV is removed only once the
  // PipedChild object is gone. It also covers a failed write_wav below.
  const TempFileGuard wav_guard(*wav);
  if (core::Result<void> written = audio::capture::write_wav(*wav, input.master, input.sample_rate); !written) {
    return core::fail(written.error().context("Failed to write temp WAV for ffmpeg"));
  }

  platform::Command command;
  command.program = options.program;
  command.arguments = ffmpeg_arguments(*wav, output);
  core::Result<platform::PipedChild> started = platform::PipedChild::start(command);
  if (!started) return core::fail(started.error().context("Failed to spawn ffmpeg"));
  platform::PipedChild& child = *started;

  FramePipeline pipeline(input);
  {
    // The feeder lives in this inner block so that its thread has been joined before close_input
    // and wait use the child.
    PictureFeeder feeder(child, input.cancel, options.response_limit);
    if (core::Result<void> feeding = feeder.start(options.start_thread); !feeding) return core::fail(feeding.error());
    using Outcome = PictureFeeder::Outcome;
    Outcome written = Outcome::Written;
    for (std::uint32_t i = 0; i < frame_count && written == Outcome::Written; ++i) {
      if (input.cancel.load()) return core::fail("Video generation cancelled");
      input.progress.store(percent_of(i, frame_count));
      written = feeder.send(pipeline.render(i));
    }
    // The loop ends with the last picture merely handed over, so its outcome is still to come.
    // With no frames nothing is pending, and this returns Written at once.
    if (written == Outcome::Written) written = feeder.finish();
    if (written == Outcome::Cancelled) return core::fail("Video generation cancelled");
    if (written == Outcome::Stalled) {
      log_child_errors(child);
      return core::fail(no_response(options.response_limit));
    }
    // A child that closed its input (Closed) has ended or is ending: its exit
    // status tells what happened.
  }
  // End of input tells ffmpeg that no more pictures follow; with the pipe open it would keep
  // waiting and not complete the file.
  child.close_input();
  input.progress.store(100);
  pipeline.log_timings(frame_count);

  // The limit starts anew here, so the time spent drawing and feeding doesn't count against
  // finishing the file.
  const Clock::time_point deadline = Clock::now() + options.response_limit;
  std::optional<platform::ExitStatus> status;
  while (!status) {
    if (input.cancel.load()) return core::fail("Video generation cancelled");
    if (Clock::now() >= deadline) {
      log_child_errors(child);
      return core::fail(no_response(options.response_limit));
    }
    // Waiting one slice at a time brings the loop back to the cancel flag and the deadline. An
    // empty status means another round.
    core::Result<std::optional<platform::ExitStatus>> waited = child.wait(platform::PipedChild::kSlice);
    if (!waited) return core::fail(waited.error().context("Failed to wait for ffmpeg"));
    status = *waited;
  }
  if (!status->succeeded()) {
    log_child_errors(child);
    return core::fail(fmt::format("ffmpeg exited with status {}", platform::describe(*status)));
  }
  return {};
}

}  // namespace video
