#pragma once
// The export through the system's ffmpeg: the master goes into a temporary
// WAV, ffmpeg reads the rendered frames as raw RGB on its standard input and
// writes an H.264 (High profile) + AAC MP4 itself. The export's thread only.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/thread.hpp"
#include "video/pipeline.hpp"

namespace video {

struct FfmpegOptions {
  // A child that takes no frame byte for this long, or has not ended this
  // long after its input closed, is killed: "ffmpeg did not respond for {} s".
  std::chrono::milliseconds response_limit{std::chrono::seconds(60)};
  // Where the temporary WAV goes; empty: TMPDIR, else /tmp.
  std::filesystem::path temporary_folder;
  std::string program = "ffmpeg";
  // Starts the thread that writes the pictures into ffmpeg.
  core::ThreadStarter start_thread = core::start_system_thread;
};

// ffmpeg's arguments for reading frames on standard input and the sound
// from `wav`, writing `output`.
std::vector<std::string> ffmpeg_arguments(const std::filesystem::path& wav, const std::filesystem::path& output);

// Creates a new, empty file for the temporary WAV in `folder`, never through
// a link and never over an existing file: "velko_bounce_{pid}.wav" when that
// name is free, else "velko_bounce_{pid}_2.wav", "_3", ...
core::Result<std::filesystem::path> create_temporary_wav(const std::filesystem::path& folder);

// Encodes the whole export into `output`. Removes its temporary WAV on
// every return, after the child has ended.
core::Result<void> encode_video_ffmpeg(const ExportInput& input, const std::filesystem::path& output,
                                       const FfmpegOptions& options = {});

}  // namespace video
