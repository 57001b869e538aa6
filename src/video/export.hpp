#pragma once
// The export driver: picks the encoder path the process detected, lets it
// write a hidden temporary file beside the video, checks what came out and
// only then moves it onto the video's name, so that a failed, cancelled or
// interrupted export never leaves a broken file under that name. The
// export's thread only; it blocks until the file is done.

#include <cstdint>
#include <filesystem>
#include <functional>

#include "core/error.hpp"
#include "video/encoder_choice.hpp"
#include "video/job.hpp"
#include "video/pipeline.hpp"

namespace video {

// The encoder path: writes the whole video into `file`.
using EncodePath = std::function<core::Result<void>(VideoEncoder, const ExportInput&, const std::filesystem::path& file)>;

struct ExportSeams {
  std::function<VideoEncoder()> encoder = [] { return detected_encoder(); };
  EncodePath encode;  // empty: the program's paths
};

// ".{name}.partial-{pid}-{n}.mp4" beside `output`, n counting this process's exports.
std::filesystem::path partial_path_for(const std::filesystem::path& output);

// The program's encoder paths.
core::Result<void> encode_with(VideoEncoder encoder, const ExportInput& input, const std::filesystem::path& file);

// Writes `partial` with the chosen path, checks its size (1,024 bytes at
// least), renames it onto `output` and returns `output`. On failure the
// partial file may remain; the caller removes it.
core::Result<std::filesystem::path> encode_video(const ExportInput& input, const std::filesystem::path& output,
                                                 const std::filesystem::path& partial, const ExportSeams& seams = {});

// The body of the "video-gen" thread (video_generation_thread) with the
// encoder choice and paths a test puts in place.
void run_video_job(VideoJob job, const ExportSeams& seams);

}  // namespace video
