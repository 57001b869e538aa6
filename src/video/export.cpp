/*
 * Runs one encoder on a partial file and gives the result its final name only after the checks
 * pass. encode_video asks the seams for an encoder and calls either the seam's own path or
 * encode_with. It then looks at the output folder, the encoder's result and the file's size, in
 * that order, before renaming.
 */
#include "video/export.hpp"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <system_error>

#include "logging/log.hpp"
#include "video/ffmpeg_export.hpp"
#include "video/h264_software.hpp"

namespace video {
namespace {

namespace fs = std::filesystem;

constexpr logging::Logger kLog{"velko_sampler::video"};

std::atomic<std::uint64_t> g_export_number{0};

std::string empty_file_text(VideoEncoder encoder, std::uintmax_t bytes) {
  if (encoder == VideoEncoder::Ffmpeg) return fmt::format("ffmpeg produced an empty file ({} bytes)", bytes);
  return fmt::format("Video encoding produced an empty file ({} bytes)", bytes);
}

}  // namespace

// The second call in process 42 for /v/a.mp4 gives /v/.a.mp4.partial-42-2.mp4. Staying in the
// output's folder lets the later rename work within one directory instead of across file systems.
fs::path partial_path_for(const fs::path& output) {
  const std::uint64_t n = g_export_number.fetch_add(1) + 1;
  return output.parent_path() /
         fmt::format(".{}.partial-{}-{}.mp4", output.filename().string(), ::getpid(), n);
}

core::Result<void> encode_with(VideoEncoder encoder, const ExportInput& input, const fs::path& file) {
  switch (encoder) {
    case VideoEncoder::Ffmpeg: return encode_video_ffmpeg(input, file);
    // No hardware encoder exists on this platform; detection never picks it.
    case VideoEncoder::VideoToolbox:
    case VideoEncoder::Software: break;
  }
  return encode_video_software(input, file);
}

core::Result<fs::path> encode_video(const ExportInput& input, const fs::path& output, const fs::path& partial,
                                    const ExportSeams& seams) {
  const VideoEncoder encoder = seams.encoder();
  kLog.info("Video encoding with {}", encoder_name(encoder));
  core::Result<void> encoded = seams.encode ? seams.encode(encoder, input, partial) : encode_with(encoder, input, partial);
  // A folder removed under the export makes the encoder fail in its own
  // words (ffmpeg only by its status); the user needs to hear which folder.
  const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
  std::error_code missing;
  // Tested before the encoder's own error is returned, and even after a reported success, so the
  // folder message comes first with the cause inside it. A cancelled export skips this test.
  if (!input.cancel.load() && !fs::is_directory(folder, missing)) {
    core::Error cause = encoded ? core::Error("the video could not be written") : encoded.error();
    return core::fail(std::move(cause).context(fmt::format("Folder not found: {}", folder.string())));
  }
  if (!encoded) return core::fail(std::move(encoded).error());

  std::error_code error;
  const std::uintmax_t size = fs::file_size(partial, error);
  // A size that can't be read counts as 0 bytes, so a file that was never created is reported as
  // empty.
  const std::uintmax_t bytes = error ? 0 : size;
  if (bytes < kSmallestOutput) return core::fail(empty_file_text(encoder, bytes));
  // On POSIX this replaces an existing video of that name in one step.
  fs::rename(partial, output, error);
  if (error) {
    return core::fail(core::Error::from_os(fmt::format("Failed to move video into place: {}", output.string()), error));
  }
  return output;
}

}  // namespace video
